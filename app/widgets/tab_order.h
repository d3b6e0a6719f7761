#pragma once

class QWidget;

namespace fenwa {

// Puts the Tab stops inside `root` in the order they read: depth first, the children of each
// widget in the order of its layout (nested layouts where they stand), then those outside any
// layout by where they are, top to bottom and left to right. Qt's own chain is the order in which widgets joined the
// window, so a part built or filled later (a page made on first use, a body given to its card)
// would come after everything else.
void orderTabChain(QWidget* root);

// Gives the focus that `gone` held, now that it is hidden or turned off, to the Tab stop after it
// inside `root` in the reading order, or to the one before it where none follows: the focus stays
// beside the control instead of going round to the top of the window. False when there is none.
bool moveFocusFrom(QWidget* root, QWidget* gone);

}  // namespace fenwa
