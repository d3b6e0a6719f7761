#include "widgets/tap_control.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/app_theme.h"

namespace fenwa {
namespace {

class TapControlAccessible : public QAccessibleWidget {
public:
    explicit TapControlAccessible(TapControl* control) : QAccessibleWidget(control) {}

    QAccessible::Role role() const override { return control()->role(); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (control()->role() == QAccessible::PageTab) {
            s.selectable = true;
            s.selected = control()->isSelected();
        } else if (control()->isSelected()) {
            s.checkable = true;
            s.checked = true;
        }
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description && control()->toolTip() == control()->accessibleName()) return QString();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override {
        QStringList names;
        if (control()->isEnabled()) names << pressAction();
        return names + QAccessibleWidget::actionNames();
    }
    void doAction(const QString& name) override {
        if (name == pressAction()) {
            if (control()->isEnabled()) control()->tap();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    TapControl* control() const { return static_cast<TapControl*>(widget()); }
};

QAccessibleInterface* tapControlFactory(const QString&, QObject* object) {
    auto* control = dynamic_cast<TapControl*>(object);
    if (!control || control->accessibleName().isEmpty()) return nullptr;
    return new TapControlAccessible(control);
}

}  // namespace

TapControl::TapControl(QWidget* parent) : QWidget(parent) {
    static const bool installed = (QAccessible::installFactory(tapControlFactory), true);
    (void)installed;
}

void TapControl::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
    if (!accessibleName().isEmpty() && QAccessible::isActive()) {
        QAccessible::State changed;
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
    if (e->type() == QEvent::Polish) setFocusPolicy(accessibleName().isEmpty() ? Qt::NoFocus : Qt::TabFocus);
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

void TapControl::paintFocusRing(QPainter& p, const QRectF& r, double radius) const {
    if (!hasFocus()) return;
    p.save();
    p.setPen(QPen(withAlpha(currentTheme().scheme.primary, 0.8), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
    p.restore();
}

void TapControl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (painter) painter(p, QRectF(rect()));
    paintFocusRing(p, QRectF(rect()).adjusted(2, 2, -2, -2));
}

void TapControl::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && onTap && rect().contains(e->position().toPoint())) tap();
    else QWidget::mouseReleaseEvent(e);
}

}  // namespace fenwa
