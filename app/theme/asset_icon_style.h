#pragma once

#include <QProxyStyle>

#include <optional>

#include "theme/icons.h"

namespace fenwa {

// The application's style: the standard icons of files, folders, drives and dialog buttons (all
// that Qt's own file dialog shows) are glyphs of the bundled icon font, drawn in the palette's text
// colour when they are painted. Qt would look each one up in the icon theme instead, probing every
// folder of the theme and of the themes it inherits when it has no usable cache (thousands of file
// lookups, 10-20 ms an icon); every other icon comes from the style underneath.
class AssetIconStyle : public QProxyStyle {
    Q_OBJECT
public:
    explicit AssetIconStyle(QStyle* base);
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;
    // The glyph drawn for a standard icon, or none when the style underneath makes it.
    static std::optional<IconGlyph> glyphFor(StandardPixmap icon);
};

// Wraps the application's style in an AssetIconStyle (once).
void installAssetIconStyle();

}  // namespace fenwa
