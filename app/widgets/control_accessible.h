#pragma once

#include <QAccessible>
#include <QString>

#include <functional>

class QWidget;

namespace fenwa {

// What assistive technology sees of a painted control: its role, the press action and the
// states and value, read from the widget whenever they are asked for.
struct AccessibleControl {
    std::function<QAccessible::Role()> role;
    std::function<void()> press;
    std::function<bool()> selected;  // PageTab and ListItem: selected; other roles: checked
    std::function<bool()> expanded;  // a control that opens a list or shows a body
    // Whether it can be operated now; without, it can whenever the widget is enabled. A control
    // that cannot is reported unavailable and offers no press.
    std::function<bool()> enabled;
    std::function<QString()> value;  // the value it shows (a select field's choice)
    // An open list window (a popup, which the tree does not list among the application's
    // windows), shown as the control's last child while it is open.
    std::function<QWidget*()> popup;
    // Without an accessible name it is no control but a plain container (a backdrop to tap).
    bool onlyWhenNamed = false;
    // Its name says all that its child widgets show: they are not read on their own.
    bool leaf = false;
};

// Makes `widget` such a control. Call it before the widget's accessible name is set: the tree
// keeps the first interface it made for a widget.
void setAccessibleControl(QWidget* widget, AccessibleControl control);

// Tells assistive technology that a control's expanded state or its other states changed.
void notifyAccessibleState(QWidget* widget, QAccessible::State changed);

}  // namespace fenwa
