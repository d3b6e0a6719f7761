#pragma once

#include <QAccessible>
#include <QWidget>

#include <functional>

class QPainter;

namespace fenwa {

// The keyboard focus ring that painted controls draw over themselves while they have focus.
void drawFocusRing(QPainter& p, const QRectF& r, double radius = 8);

// A painted control. With an accessible name it takes Tab focus, answers Return, Enter and Space
// like a click, and is a control in the accessibility tree: its role (a button unless set), its
// name, its selected state and a press action. Without a name it is only a pointer target (a
// backdrop, an empty area to tap) and the tree shows it as a plain container.
class TapControl : public QWidget {
    Q_OBJECT
public:
    explicit TapControl(QWidget* parent = nullptr);

    std::function<void()> onTap;
    // Paints the control; a focus ring is drawn over it while it has keyboard focus.
    std::function<void(QPainter&, const QRectF&)> painter;

    void setRole(QAccessible::Role role) { role_ = role; }
    QAccessible::Role role() const { return role_; }
    // Selected: the current one among its siblings (a section, a tab).
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void tap();

protected:
    // Whether it is a Tab stop: when it has a name, unless a control says otherwise.
    virtual bool takesFocus() const { return !accessibleName().isEmpty(); }
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    // Draws the keyboard focus ring when the control has focus.
    void paintFocusRing(QPainter& p, const QRectF& r, double radius = 8) const;

private:
    QAccessible::Role role_ = QAccessible::Button;
    bool selected_ = false;
};

}  // namespace fenwa
