#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace fenwa {

// A glyph of the bundled icon font: solid (weight 900) or regular (weight 400).
struct IconGlyph {
    char32_t code = 0;
    bool solid = true;
};

namespace icons {
constexpr IconGlyph solid(char32_t code) { return {code, true}; }
constexpr IconGlyph regular(char32_t code) { return {code, false}; }
}  // namespace icons

QFont iconFont(bool solid, double pixelSize);
QString iconText(IconGlyph glyph);
// The glyph drawn centred in a size x size square.
QPixmap iconPixmap(IconGlyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
QIcon makeIcon(IconGlyph glyph, int size, const QColor& color);

}  // namespace fenwa
