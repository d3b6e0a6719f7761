#pragma once

#include <QMargins>
#include <QScrollArea>

class QAbstractScrollArea;
class QVBoxLayout;

namespace fenwa {

// Home and End scroll the area to its top and bottom, wherever the focus is inside it.
void scrollWithHomeEnd(QAbstractScrollArea* area);

// A vertically scrolling page whose column is centred and at most `maxWidth` wide, inside the
// given padding. Home and End scroll it.
class ScrollPage : public QScrollArea {
public:
    ScrollPage(int maxWidth, QMargins padding, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }
    QWidget* content() const { return content_; }

private:
    QWidget* content_;
    QVBoxLayout* column_;
};

}  // namespace fenwa
