#pragma once

namespace fenwa {

// What assistive technology is told about the application's containers and bars, for every
// screen at once:
// - a stacked widget shows only its current page; the pages it hides are not in the tree (Qt's
//   own lists them all, and the rows of a list on a hidden page report themselves as showing);
// - a dialog that is closed and kept for the next use has nothing in the tree;
// - a progress bar is read by its name and its percentage, and offers no actions (Qt's offers to
//   increase and decrease it);
// - a scroll area is no Tab stop unless it has an accessible name (a text to read, with nothing
//   in it to operate): its controls are.
// Call once, after the application object exists and before the first window shows; it installs
// the scroll areas' interface too (installScrollAreaAccessible).
void installAccessibleContainers();

}  // namespace fenwa
