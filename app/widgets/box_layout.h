#pragma once

// Box layouts written as the tree they make:
//
//   column({row({icon, grow(text)}), gap(8), align(button, Qt::AlignLeft), stretch()}).spacing(4).on(host);
//
// builds a QVBoxLayout holding a QHBoxLayout (the icon, then the text taking the free width), a fixed
// 8 px space, the button on the left and a stretch, and installs it on `host`. A row or a column is
// made at once; spacing and margins can be set after and default to Qt's (a layout installed on a
// widget then has the style's margins, a nested one none). Widgets are parented when their layout
// reaches a widget: on(), widget(), or as an item of a layout that is installed.

#include <Qt>

#include <initializer_list>

class QBoxLayout;
class QLayout;
class QWidget;

namespace fenwa {

class Box;
class LayoutItem;

// A fixed space along the row or column.
LayoutItem gap(int px);
// An empty space that takes the free room; with a factor, its share beside items that grow.
LayoutItem stretch(int factor = 0);
// The widget or nested box with a stretch factor: it takes that share of the free room.
LayoutItem grow(LayoutItem item, int factor = 1);
// The widget (or nested box) placed within its cell instead of filling it.
LayoutItem align(LayoutItem item, Qt::Alignment alignment);
// Adds the items at the end of a layout that exists already.
void append(QBoxLayout* layout, std::initializer_list<LayoutItem> items);

// One entry of a row or column: a widget, a nested row or column, a fixed space or a stretch. A
// null widget is left out, so that an entry can be conditional (`running ? ring : nullptr`).
class LayoutItem {
public:
    LayoutItem(QWidget* widget) : widget_(widget) {}
    LayoutItem(const Box& box);

private:
    friend LayoutItem gap(int px);
    friend LayoutItem stretch(int factor);
    friend LayoutItem grow(LayoutItem item, int factor);
    friend LayoutItem align(LayoutItem item, Qt::Alignment alignment);
    friend void append(QBoxLayout* layout, std::initializer_list<LayoutItem> items);
    LayoutItem() = default;

    QWidget* widget_ = nullptr;
    QLayout* layout_ = nullptr;
    int gap_ = -1;      // a fixed space of this many pixels
    int stretch_ = 0;   // the item's stretch factor, or a stretch's own
    bool isStretch_ = false;
    Qt::Alignment alignment_;
};

// A handle on one QHBoxLayout or QVBoxLayout; copies share it.
class Box {
public:
    Box(Qt::Orientation orientation, std::initializer_list<LayoutItem> items);
    Box& spacing(int px);
    Box& margins(int px);
    Box& margins(int left, int top, int right, int bottom);
    QBoxLayout* layout() const { return layout_; }
    // Installs the layout on `host`, which has none yet, and returns it.
    QBoxLayout* on(QWidget* host) const;
    // A new widget holding the layout.
    QWidget* widget() const;

private:
    QBoxLayout* layout_;
};

Box row(std::initializer_list<LayoutItem> items);
Box column(std::initializer_list<LayoutItem> items);

}  // namespace fenwa
