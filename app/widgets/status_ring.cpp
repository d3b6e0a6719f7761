/*
 * Draws a turning arc computed from the clock at each paint, not from a count of ticks, so late or
 * dropped frames do not slow it. The timer only asks for repaints, and runs only between show and
 * hide.
 */
#include "widgets/status_ring.h"

#include <QDateTime>
#include <QPainter>

#include <cmath>

#include "theme/app_theme.h"

namespace fenwa {

StatusRing::StatusRing(int size, double strokeWidth, QColor color, QWidget* parent)
    : QWidget(parent), size_(size), stroke_(strokeWidth), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(16);
    connect(&timer_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    startMs_ = QDateTime::currentMSecsSinceEpoch();
}

void StatusRing::setColor(const QColor& color) {
    color_ = color;
    update();
}

void StatusRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double t = (QDateTime::currentMSecsSinceEpoch() - startMs_) / 1000.0;
    // One turn every 1.4 s; the arc grows and shrinks between 60 and 270 degrees.
    const double rotation = std::fmod(t / 1.4, 1.0) * 360.0;
    const double phase = std::fmod(t / 1.333, 1.0);
    // The cosine eases the sweep: phase 0 gives 60 degrees, 0.5 gives 270, and 1 is back at 60.
    const double sweep = 60 + 210 * (0.5 - 0.5 * std::cos(phase * 2 * M_PI));
    QPen pen(color_.isValid() ? color_ : currentTheme().scheme.primary, stroke_);
    pen.setCapStyle(Qt::SquareCap);
    p.setPen(pen);
    const QRectF r = QRectF(rect()).adjusted(stroke_ / 2, stroke_ / 2, -stroke_ / 2, -stroke_ / 2);
    // Qt counts sixteenths of a degree counter-clockwise from three o'clock; 90 starts at the top
    // and the minus signs turn it clockwise.
    p.drawArc(r, qRound((90 - rotation) * 16), qRound(-sweep * 16));
}

}  // namespace fenwa
