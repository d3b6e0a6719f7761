#include "widgets/scroll_area_accessible.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QApplication>
#include <QScrollBar>

namespace fenwa {
namespace {

// The same tree as Qt's scroll area: the viewport, then the containers of the visible scroll bars
// and the visible corner widget.
class ScrollAreaAccessible : public QAccessibleWidget {
public:
    explicit ScrollAreaAccessible(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

    bool isValid() const override { return QAccessibleWidget::isValid() && area() && area()->viewport(); }
    int childCount() const override { return static_cast<int>(parts().size()); }
    QAccessibleInterface* child(int index) const override {
        const QWidgetList kids = parts();
        return index >= 0 && index < kids.size() ? QAccessible::queryAccessibleInterface(kids.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        if (!child || !child->object()) return -1;
        return static_cast<int>(parts().indexOf(qobject_cast<QWidget*>(child->object())));
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        if (!area() || !area()->isVisible()) return nullptr;
        for (QWidget* part : parts()) {
            if (QRect(part->mapToGlobal(QPoint(0, 0)), part->size()).contains(x, y))
                return QAccessible::queryAccessibleInterface(part);
        }
        return nullptr;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }
    QWidgetList parts() const {
        QWidgetList kids;
        QAbstractScrollArea* a = area();
        if (!a) return kids;
        if (QWidget* viewport = a->viewport()) kids << viewport;
        for (QScrollBar* bar : {a->horizontalScrollBar(), a->verticalScrollBar()}) {
            if (bar && bar->isVisible() && bar->parentWidget()) kids << bar->parentWidget();
        }
        if (QWidget* corner = a->cornerWidget(); corner && corner->isVisible()) kids << corner;
        return kids;
    }
};

// A scroll area's viewport: Qt's widget, not focused itself when the area that it passes its focus
// to has it, so the focus is reported once, on the area.
class ViewportAccessible : public QAccessibleWidget {
public:
    explicit ViewportAccessible(QWidget* viewport) : QAccessibleWidget(viewport, QAccessible::Client) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (widget()->focusProxy() && QApplication::focusWidget() != widget()) s.focused = false;
        return s;
    }
};

bool isViewport(QObject* object) {
    auto* area = qobject_cast<QAbstractScrollArea*>(object->parent());
    return area && area->viewport() == object;
}

// Only the class names Qt gives its scroll area interface to: a view, a text editor and every other
// subclass Qt knows keeps its own interface.
QAccessibleInterface* scrollAreaFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QWidget") && isViewport(object))
        return new ViewportAccessible(static_cast<QWidget*>(object));
    if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea")) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(object);
    return area ? new ScrollAreaAccessible(area) : nullptr;
}

}  // namespace

void installScrollAreaAccessible() {
    static const bool installed = (QAccessible::installFactory(scrollAreaFactory), true);
    (void)installed;
}

}  // namespace fenwa
