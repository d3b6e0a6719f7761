/*
 * Paints a check box as a sliding switch, while QCheckBox keeps the state, the keyboard and the
 * signals.
 */
#include "widgets/switch_control.h"

#include <QPainter>

#include "theme/app_theme.h"

namespace fenwa {

SwitchControl::SwitchControl(const QString& accessibleName, QWidget* parent) : QCheckBox(parent) {
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void SwitchControl::paintEvent(QPaintEvent*) {
    const ColorScheme& s = currentTheme().scheme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 42 x 26 the track is 38 x 22 with a radius of 11. The thumb is 16 wide at x = 29 when on,
    // and 12 wide at x = 13 when off.
    const QRectF track = QRectF(rect()).adjusted(2, 2, -2, -2);
    const double r = track.height() / 2;
    const bool on = isChecked();
    const double dim = isEnabled() ? 1.0 : 0.38;
    p.setPen(on ? Qt::NoPen : QPen(withAlpha(s.outline, dim), 1.5));
    p.setBrush(on ? withAlpha(s.primary, dim) : withAlpha(s.surfaceContainerHighest, dim));
    p.drawRoundedRect(track, r, r);
    const double thumb = on ? track.height() - 6 : track.height() - 10;
    const double cx = on ? track.right() - r : track.left() + r;
    p.setPen(Qt::NoPen);
    p.setBrush(on ? s.onPrimary : withAlpha(s.outline, dim));
    p.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);
    if (hasFocus()) {
        p.setPen(QPen(s.primary, 2));
        p.setBrush(Qt::NoBrush);
        // The ring runs in the 2 pixel margin left around the track, its radius one larger to stay
        // parallel to it.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r + 1, r + 1);
    }
}

}  // namespace fenwa
