/*
 * Turns a painted widget into a control: a left click, the activation keys and the accessible
 * press action all go through tap() to onTap. What it looks like comes from the painter callback,
 * with the focus ring drawn last.
 */
#include "widgets/tap_control.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/app_theme.h"
#include "widgets/control_accessible.h"

namespace fenwa {

TapControl::TapControl(QWidget* parent) : QWidget(parent) {
    // The callbacks read the members when asked, so a later setRole or setSelected needs no new
    // registration.
    setAccessibleControl(this, {.role = [this] { return role_; },
                                .press = [this] { tap(); },
                                .selected = [this] { return selected_; },
                                .onlyWhenNamed = true});
}

void TapControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
    if (!accessibleName().isEmpty() && QAccessible::isActive()) {
        QAccessible::State changed;
        // These flags say which states changed, not their new values; a listener reads those from
        // the control.
        changed.selected = true;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        QAccessible::updateAccessibility(&event);
    }
}

void TapControl::tap() {
    if (onTap) onTap();
}

bool TapControl::event(QEvent* e) {
    // Decided at polish, not in the constructor, where the name is not yet set and a subclass's
    // takesFocus would not be reached. A name given after polish does not change the focus policy.
    if (e->type() == QEvent::Polish) setFocusPolicy(takesFocus() ? Qt::TabFocus : Qt::NoFocus);
    return QWidget::event(e);
}

void TapControl::keyPressEvent(QKeyEvent* e) {
    if (onTap && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)) {
        tap();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TapControl::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void TapControl::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

void drawFocusRing(QPainter& p, const QRectF& r, double radius) {
    p.save();
    p.setPen(QPen(withAlpha(currentTheme().scheme.primary, 0.8), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void TapControl::paintFocusRing(QPainter& p, const QRectF& r, double radius) const {
    if (hasFocus()) drawFocusRing(p, r, radius);
}

void TapControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (painter) painter(p, QRectF(rect()));
    paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2));
}

void TapControl::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the control does not count, so a press can be called off by dragging away.
    if (e->button() == Qt::LeftButton && onTap && rect().contains(e->position().toPoint())) tap();
    else QWidget::mouseReleaseEvent(e);
}

}  // namespace fenwa
