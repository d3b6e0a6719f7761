/*
 * Loads an SVG asset once and paints it into a widget of fixed size.
 */
#include "widgets/svg_picture.h"

#include <QPainter>

#include "theme/app_fonts.h"

namespace fenwa {

SvgPicture::SvgPicture(const QString& relative, QSize size, QWidget* parent)
    : QWidget(parent), renderer_(assetPath(relative)), size_(size) {
    setFixedSize(size);
    renderer_.setAspectRatioMode(Qt::KeepAspectRatio);
    // An animated picture asks for each new frame through this signal; without it the first would
    // stay.
    connect(&renderer_, &QSvgRenderer::repaintNeeded, this, qOverload<>(&QWidget::update));
}

void SvgPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer_.render(&p, QRectF(rect()));
}

}  // namespace fenwa
