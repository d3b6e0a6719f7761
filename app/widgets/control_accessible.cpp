/*
 * Keeps a table from widgets to their AccessibleControl and answers Qt's accessibility queries
 * from it. setAccessibleControl() fills the table and installs the factory once; when Qt asks for
 * an interface, the factory looks the widget up and wraps it in an adapter that calls the stored
 * functions at each query. An adapter shares ownership of the control it was made with, so
 * replacing the table's entry does not change an adapter already handed out.
 */
#include "widgets/control_accessible.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

#include <memory>

namespace fenwa {
namespace {

using ControlPtr = std::shared_ptr<const AccessibleControl>;

QHash<const QObject*, ControlPtr>& controls() {
    static QHash<const QObject*, ControlPtr> map;
    return map;
}

class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* widget, ControlPtr control) : QAccessibleWidget(widget), control_(std::move(control)) {}

    QAccessible::Role role() const override { return control_->role ? control_->role() : QAccessible::Button; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QAccessible::Role r = role();
        if (control_->selected) {
            if (r == QAccessible::PageTab || r == QAccessible::ListItem) {
                s.selectable = true;
                s.selected = control_->selected();
            } else if (r == QAccessible::CheckBox || r == QAccessible::RadioButton) {
                s.checkable = true;
                s.checked = control_->selected();
            } else if (control_->selected()) {
                // Other roles count as checkable just while checked: a plain button whose
                // selected() is false keeps the states of an ordinary button.
                s.checkable = true;
                s.checked = true;
            }
        }
        if (!operable()) s.disabled = true;
        if (control_->expanded) {
            s.expandable = true;
            s.expanded = control_->expanded();
            s.collapsed = !s.expanded;
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value && control_->value) return control_->value();
        // A tooltip that only repeats the name is no description.
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty() &&
            widget()->toolTip() == widget()->accessibleName())
            return QString();
        return QAccessibleWidget::text(t);
    }
    // The popup comes after the widget's own children: with 3 of those, an open popup is child 3
    // and the count is 4; in a leaf it is child 0.
    int childCount() const override { return ownChildren() + (popupWidget() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override {
        const int own = ownChildren();
        if (index < own) return QAccessibleWidget::child(index);
        QWidget* popup = popupWidget();
        return index == own && popup ? QAccessible::queryAccessibleInterface(popup) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        QWidget* popup = popupWidget();
        // The popup is matched first, as a leaf hides its child widgets but still has its popup as
        // a child.
        if (popup && child && child->object() == popup) return ownChildren();
        return control_->leaf ? -1 : QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return control_->leaf ? nullptr : QAccessibleWidget::childAt(x, y);
    }
    QStringList actionNames() const override {
        QStringList names;
        if (operable() && control_->press) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            // Checked again here, since the control may have become inoperable after its actions
            // were listed.
            if (operable() && control_->press) control_->press();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    bool operable() const { return widget()->isEnabled() && (!control_->enabled || control_->enabled()); }
    int ownChildren() const { return control_->leaf ? 0 : QAccessibleWidget::childCount(); }
    QWidget* popupWidget() const { return control_->popup ? control_->popup() : nullptr; }
    ControlPtr control_;
};

QAccessibleInterface* controlFactory(const QString&, QObject* object) {
    // A null answer leaves the object to Qt's other factories, so widgets that were not registered
    // keep their usual interface.
    auto it = controls().constFind(object);
    if (it == controls().constEnd()) return nullptr;
    // The table's keys come from setAccessibleControl(), which takes a QWidget, so the cast holds
    // for whatever was found.
    auto* widget = static_cast<QWidget*>(object);
    if ((*it)->onlyWhenNamed && widget->accessibleName().isEmpty()) return nullptr;
    return new ControlAccessible(widget, *it);
}

}  // namespace

void notifyAccessibleState(QWidget* widget, QAccessible::State changed) {
    if (!QAccessible::isActive()) return;
    QAccessibleStateChangeEvent event(widget, changed);
    QAccessible::updateAccessibility(&event);
}

void setAccessibleControl(QWidget* widget, AccessibleControl control) {
    static const bool installed = (QAccessible::installFactory(controlFactory), true);
    (void)installed;
    const bool known = controls().contains(widget);
    controls().insert(widget, std::make_shared<const AccessibleControl>(std::move(control)));
    // Connected for the first registration alone; the removal keeps a later object at the same
    // address from inheriting this entry.
    if (!known) QObject::connect(widget, &QObject::destroyed, [widget] { controls().remove(widget); });
}

}  // namespace fenwa
