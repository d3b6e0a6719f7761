#include "widgets/tab_order.h"

#include <QLayout>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace fenwa {
namespace {

void layoutWidgets(const QLayout* layout, QWidgetList& out) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* w = item->widget()) out << w;
        else if (const QLayout* inner = item->layout()) layoutWidgets(inner, out);
    }
}

// The children in the order of the layout; after them those it does not place, top to bottom
// and left to right, the one on top first where they start at the same place (a bar laid over
// the top of a page).
QWidgetList readingChildren(const QWidget* parent) {
    QWidgetList laidOut, placed;
    if (const QLayout* layout = parent->layout()) layoutWidgets(layout, laidOut);
    const QObjectList& children = parent->children();
    for (qsizetype i = children.size() - 1; i >= 0; --i) {  // top of the stack first
        auto* w = qobject_cast<QWidget*>(children[i]);
        if (w && !w->isWindow() && !laidOut.contains(w)) placed << w;
    }
    std::stable_sort(placed.begin(), placed.end(), [](const QWidget* a, const QWidget* b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    QWidgetList ordered;
    for (QWidget* w : laidOut)
        if (w->parentWidget() == parent && !w->isWindow()) ordered << w;
    return ordered + placed;
}

void collectStops(const QWidget* parent, QWidgetList& stops) {
    for (QWidget* child : readingChildren(parent)) {
        if (child->focusPolicy() & Qt::TabFocus) stops << child;
        collectStops(child, stops);
    }
}

}  // namespace

void orderTabChain(QWidget* root) {
    QWidgetList stops;
    collectStops(root, stops);
    for (qsizetype i = 1; i < stops.size(); ++i) QWidget::setTabOrder(stops[i - 1], stops[i]);
}

bool moveFocusFrom(QWidget* root, QWidget* gone) {
    QWidgetList stops;
    collectStops(root, stops);
    const qsizetype at = stops.indexOf(gone);
    if (at < 0) return false;
    auto usable = [root](const QWidget* w) {
        return w->isVisibleTo(root) && w->isEnabled() && !w->focusProxy() && w->window() == root->window();
    };
    QWidget* neighbour = nullptr;
    for (qsizetype i = at + 1; i < stops.size() && !neighbour; ++i)
        if (usable(stops[i])) neighbour = stops[i];
    for (qsizetype i = at - 1; i >= 0 && !neighbour; --i)
        if (usable(stops[i])) neighbour = stops[i];
    if (!neighbour) return false;
    neighbour->setFocus(Qt::TabFocusReason);
    return true;
}

}  // namespace fenwa
