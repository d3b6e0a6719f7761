/*
 * Paints a faint full ring and a stronger arc over it; a timer turns the arc while the widget is
 * shown, unless motion is reduced.
 */
#include "widgets/busy_spinner.h"

#include <QPainter>

#include <algorithm>

#include "theme/app_theme.h"

namespace fenwa {

BusySpinner::BusySpinner(int size, QColor color, const QString& label, QWidget* parent)
    : QWidget(parent), size_(size), color_(std::move(color)) {
    setFixedSize(size, size);
    setAccessibleName(label);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, [this] {
        // 8 degrees per 16 ms tick makes 45 ticks, about 0.7 s, for a full turn.
        angle_ = (angle_ + 8) % 360;
        update();
    });
}

void BusySpinner::showEvent(QShowEvent*) {
    if (!reducedMotion()) timer_.start();
}

void BusySpinner::hideEvent(QHideEvent*) { timer_.stop(); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, size_ / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    QColor track = color_;
    track.setAlphaF(0.20);
    p.setPen(QPen(track, pen));
    p.drawEllipse(ring);
    p.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree, anticlockwise from three o'clock: 90 is the top, and the
    // minus signs turn clockwise.
    p.drawArc(ring, (90 - angle_) * 16, -100 * 16);
}

}  // namespace fenwa
