/*
 * Supplies a provider's accent colour and renders its SVG mark as a pixmap in one flat colour. The
 * mark is drawn first and then recoloured through its own alpha, so the colours inside the SVG
 * file do not matter.
 */
#include "cloud/ui/provider_icons.h"

#include <QPainter>
#include <QSvgRenderer>

#include "theme/app_fonts.h"

namespace fenwa {

QColor providerAccentColor(CloudProviderType provider) {
    switch (provider) {
    case CloudProviderType::s3: return QColor(0xFF, 0x99, 0x00);
    case CloudProviderType::gcs: return QColor(0x42, 0x85, 0xF4);
    case CloudProviderType::azure: return QColor(0x00, 0x78, 0xD4);
    case CloudProviderType::sftp: return QColor(0x22, 0xC5, 0x5E);
    case CloudProviderType::gdrive: return QColor(0x0F, 0x9D, 0x58);
    }
    // Reached only for a value outside the listed ones; the result is an invalid QColor.
    return {};
}

QPixmap providerBrandIcon(CloudProviderType provider, int size, const QColor& color, qreal devicePixelRatio) {
    // Allocated in device pixels but painted in logical ones: size 16 at ratio 2 gives 32 x 32
    // pixels, while the painter below still works in a 16 x 16 square.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // The recolouring depends on alpha, so everything outside the mark has to start transparent.
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(assetPath(QStringLiteral("icons/providers/") + storageKey(provider) + QStringLiteral(".svg")));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the square with its own proportions (the marks are wider than high).
    const QSizeF box = renderer.viewBoxF().size().scaled(QSizeF(size, size), Qt::KeepAspectRatio);
    // A 24 x 12 view box scales to 16 x 8 in a 16 px square and is drawn at (0, 4).
    renderer.render(&painter, QRectF(QPointF((size - box.width()) / 2, (size - box.height()) / 2), box));
    // Keep the marks' shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn multiplies the fill by the alpha already there, so empty pixels stay empty and
    // smoothed edges stay smooth.
    painter.fillRect(QRectF(0, 0, size, size), color);
    return pixmap;
}

}  // namespace fenwa
