/*
 * Draws glyphs of the icon font as text into transparent pixmaps, and pairs two of them as an icon
 * for normal and double-density screens.
 */
#include "theme/icons.h"

#include <QPainter>

#include "theme/app_fonts.h"

namespace fenwa {

QFont iconFont(bool solid, double pixelSize) {
    QFont f(iconFontFamily());
    // Qt rejects pixel sizes of zero or less, hence the floor of 1.
    f.setPixelSize(qMax(1, qRound(pixelSize)));
    f.setWeight(solid ? QFont::Black : QFont::Normal);
    // Keeps Qt from taking a missing glyph from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString iconText(IconGlyph glyph) {
    const char32_t code = glyph.code;
    return QString::fromUcs4(&code, 1);
}

QPixmap iconPixmap(IconGlyph glyph, int size, const QColor& color, qreal dpr) {
    // Size 20 at ratio 2 gives 40 x 40 device pixels, still painted in 20 x 20 coordinates.
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(color);
    p.setFont(iconFont(glyph.solid, size * 0.86));
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, iconText(glyph));
    return pm;
}

QIcon makeIcon(IconGlyph glyph, int size, const QColor& color) {
    QIcon icon;
    icon.addPixmap(iconPixmap(glyph, size, color, 1.0));
    icon.addPixmap(iconPixmap(glyph, size, color, 2.0));
    return icon;
}

}  // namespace fenwa
