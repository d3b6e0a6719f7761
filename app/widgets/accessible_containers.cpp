/*
 * Replaces what Qt reports to assistive technology for stacked widgets, dialogs and progress bars,
 * and takes scroll areas without a name out of the Tab order. A factory chooses the interface by
 * class name when Qt asks for one, while an event filter on the application handles the scroll
 * areas as they are polished. Both are put in place by one call that has an effect the first time.
 */
#include "widgets/accessible_containers.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>

#include <cmath>
#include <memory>

#include "widgets/scroll_area_accessible.h"

namespace fenwa {
namespace {

// The current page only.
class StackedAccessible : public QAccessibleWidget {
public:
    // The overrides below all go through shown(), so count, child, index and hit test agree on a
    // single child at index 0, or on none when the stack is empty.
    explicit StackedAccessible(QStackedWidget* stack) : QAccessibleWidget(stack, QAccessible::LayeredPane) {}

    int childCount() const override { return shown() ? 1 : 0; }
    QAccessibleInterface* child(int index) const override {
        QWidget* page = shown();
        return index == 0 && page ? QAccessible::queryAccessibleInterface(page) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* page = shown();
        return page && child && child->object() == page ? 0 : -1;
    }
    // The point is in screen coordinates, so the page's rectangle is mapped to the screen before
    // the test.
    QAccessibleInterface* childAt(int x, int y) const override {
        QWidget* page = shown();
        if (!page || !page->isVisible() || !QRect(page->mapToGlobal(QPoint(0, 0)), page->size()).contains(x, y))
            return nullptr;
        return QAccessible::queryAccessibleInterface(page);
    }

private:
    QWidget* shown() const {
        auto* stack = static_cast<QStackedWidget*>(widget());
        return stack ? stack->currentWidget() : nullptr;
    }
};

// Qt's dialog, with nothing in it while it is hidden.
class DialogAccessible : public QAccessibleWidget {
public:
    explicit DialogAccessible(QDialog* dialog) : QAccessibleWidget(dialog, QAccessible::Dialog) {}

    int childCount() const override { return closed() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int index) const override { return closed() ? nullptr : QAccessibleWidget::child(index); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return closed() ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return closed() ? nullptr : QAccessibleWidget::childAt(x, y);
    }

private:
    // Asked afresh on each query, so a dialog that is shown again has its children back without
    // any notice.
    bool closed() const { return !widget()->isVisible(); }
};

// A bar that shows progress: its percentage is its description, and it has no actions and no
// value to set.
class ProgressAccessible : public QAccessibleWidget {
public:
    explicit ProgressAccessible(QProgressBar* bar) : QAccessibleWidget(bar, QAccessible::ProgressBar) {}

    // With a range of 0 to 200, a value of 50 is a share of 0.25 and gives "25%". The text is
    // empty for a bar without a span (a busy indicator) and for a value below the minimum, which
    // is where QProgressBar::reset() puts it.
    static QString percentText(const QProgressBar* bar) {
        const int span = bar->maximum() - bar->minimum();
        if (span <= 0 || bar->value() < bar->minimum()) return {};
        const double share = double(bar->value() - bar->minimum()) / span;
        return QString::number(std::lround(share * 100)) + QStringLiteral("%");
    }
    QString text(QAccessible::Text t) const override {
        auto* bar = static_cast<QProgressBar*>(widget());
        // A description set on the bar itself wins over the percentage.
        if (t == QAccessible::Description && bar->accessibleDescription().isEmpty()) return percentText(bar);
        if (t == QAccessible::Value) return percentText(bar);
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {}; }
};

// Qt asks with the object's own class name first and then with those of its base classes, so
// subclasses are matched here too. Returning null lets Qt carry on looking.
QAccessibleInterface* containerFactory(const QString& className, QObject* object) {
    if (className == QLatin1String("QStackedWidget")) return new StackedAccessible(static_cast<QStackedWidget*>(object));
    if (className == QLatin1String("QDialog")) return new DialogAccessible(static_cast<QDialog*>(object));
    if (className == QLatin1String("QProgressBar")) {
        auto* bar = static_cast<QProgressBar*>(object);
        // The description follows the value; Qt's value events say nothing without a value.
        auto shown = std::make_shared<QString>(ProgressAccessible::percentText(bar));
        // The last text is shared with the lambda and lives as long as the connection, which ends
        // with the bar. Comparing texts instead of values drops steps nobody would hear: going
        // from 1 to 2 out of 1000 stays at "0%".
        QObject::connect(bar, &QProgressBar::valueChanged, bar, [bar, shown] {
            const QString now = ProgressAccessible::percentText(bar);
            if (now == *shown) return;
            *shown = now;
            // Tested after the stored text is updated, so it stays current while no assistive
            // technology is listening.
            if (!QAccessible::isActive()) return;
            QAccessibleEvent event(bar, QAccessible::DescriptionChanged);
            QAccessible::updateAccessibility(&event);
        });
        return new ProgressAccessible(bar);
    }
    return nullptr;
}

// A scroll area without a name gives its Tab stop to what it holds.
class ScrollAreaFocus : public QObject {
public:
    using QObject::QObject;

protected:
    // Polish comes before a widget is first shown, so an accessible name has to be set by then to
    // keep the Tab stop. The filter returns false throughout, leaving the event to its receiver.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish) {
            auto* area = qobject_cast<QScrollArea*>(watched);
            if (area && area->accessibleName().isEmpty() && area->focusPolicy() != Qt::NoFocus)
                area->setFocusPolicy(Qt::NoFocus);
        }
        return false;
    }
};

}  // namespace

void installAccessibleContainers() {
    // The initialiser of a static runs once, so further calls add no second factory or filter.
    static const bool installed = [] {
        installScrollAreaAccessible();
        QAccessible::installFactory(containerFactory);
        qApp->installEventFilter(new ScrollAreaFocus(qApp));
        return true;
    }();
    (void)installed;
}

}  // namespace fenwa
