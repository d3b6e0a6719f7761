#pragma once

namespace fenwa {

// Gives every scroll area an accessible interface that answers a child index past its current
// children with no child. Qt's own reads past the end of its list then, and a screen reader asks
// for such an index whenever a scroll bar hides between its count and its request. Call once, after
// the application object exists and before the first window shows.
void installScrollAreaAccessible();

}  // namespace fenwa
