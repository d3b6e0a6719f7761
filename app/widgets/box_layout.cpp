/*
 * Turns nested lists of items into Qt box layouts. The helpers return items that record what to
 * add, and append() carries them out on a real layout, which a Box creates as soon as it is
 * constructed. A Box doesn't delete its layout: ownership passes to the host widget or to the
 * layout it is nested in.
 */
#include "widgets/box_layout.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWidget>

namespace fenwa {

LayoutItem::LayoutItem(const Box& box) : layout_(box.layout()) {}

LayoutItem gap(int px) {
    LayoutItem item;
    item.gap_ = px;
    return item;
}

// The flag is needed because a factor of 0 is also what a plain item has.
LayoutItem stretch(int factor) {
    LayoutItem item;
    item.isStretch_ = true;
    item.stretch_ = factor;
    return item;
}

// Works on a copy, so calls can be nested, as in align(grow(w), a).
LayoutItem grow(LayoutItem item, int factor) {
    item.stretch_ = factor;
    return item;
}

LayoutItem align(LayoutItem item, Qt::Alignment alignment) {
    item.alignment_ = alignment;
    return item;
}

// A null widget matches no branch and adds nothing, while gap(0) still counts because an unset gap
// is -1.
void append(QBoxLayout* layout, std::initializer_list<LayoutItem> items) {
    for (const LayoutItem& item : items) {
        if (item.widget_) {
            layout->addWidget(item.widget_, item.stretch_, item.alignment_);
        } else if (item.layout_) {
            layout->addLayout(item.layout_, item.stretch_);
            if (item.alignment_) layout->setAlignment(item.layout_, item.alignment_);
        } else if (item.isStretch_) {
            layout->addStretch(item.stretch_);
        } else if (item.gap_ >= 0) {
            layout->addSpacing(item.gap_);
        }
    }
}

Box::Box(Qt::Orientation orientation, std::initializer_list<LayoutItem> items)
    : layout_(orientation == Qt::Horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                            : static_cast<QBoxLayout*>(new QVBoxLayout)) {
    append(layout_, items);
}

Box& Box::spacing(int px) {
    layout_->setSpacing(px);
    return *this;
}

Box& Box::margins(int px) { return margins(px, px, px, px); }

Box& Box::margins(int left, int top, int right, int bottom) {
    layout_->setContentsMargins(left, top, right, bottom);
    return *this;
}

QBoxLayout* Box::on(QWidget* host) const {
    host->setLayout(layout_);
    return layout_;
}

// A layout belongs to one widget, so call either this or on(), once.
QWidget* Box::widget() const {
    auto* holder = new QWidget;
    on(holder);
    return holder;
}

Box row(std::initializer_list<LayoutItem> items) { return Box(Qt::Horizontal, items); }

Box column(std::initializer_list<LayoutItem> items) { return Box(Qt::Vertical, items); }

}  // namespace fenwa
