/*
 * Builds the theme's colour sets in layers. base() fills every token for light or dark,
 * withPalette() lays a palette's own colours over a copy, and forPalette() joins the two by
 * looking the name up in a constant table. lerp() blends two finished sets token by token through
 * lerpColor(). All of it works on values, with no shared mutable state, so the calls may come in
 * any order.
 */
#include "theme/app_colors.h"

#include <cmath>

namespace fenwa {
namespace {

// fromRgb ignores the top byte and gives an opaque colour, which is why the constants can be
// written as 0xRRGGBB. fromRgba would read their zero top byte as fully transparent.
QColor hex(QRgb rgb) { return QColor::fromRgb(rgb); }
// Replaces the alpha instead of multiplying it; 0.2 becomes 51 of 255 when read as an integer.
QColor soft(const QColor& c) {
    QColor s = c;
    s.setAlphaF(0.2f);
    return s;
}

// In each pair index 0 is the light value and index 1 the dark one. The convert pair counts only
// when hasConvert is true; otherwise its zeros are filler and not black.
struct PaletteRow {
    const char* name;
    QRgb accent[2], secondary[2], tertiary[2];
    bool hasConvert;
    QRgb convert[2];
};

// Light / dark values per palette; indigo is the base set itself.
constexpr PaletteRow kPalettes[] = {
    {"indigo", {0x6366F1, 0x818CF8}, {0x06B6D4, 0x22D3EE}, {0x10B981, 0x34D399}, false, {0, 0}},
    {"ocean", {0x0EA5E9, 0x38BDF8}, {0x14B8A6, 0x2DD4BF}, {0x6366F1, 0x818CF8}, false, {0, 0}},
    {"forest", {0x16A34A, 0x4ADE80}, {0x0D9488, 0x14B8A6}, {0x0EA5E9, 0x38BDF8}, false, {0, 0}},
    {"flame", {0xF97316, 0xF97316}, {0xEA580C, 0xFB923C}, {0xA855F7, 0xC084FC}, true, {0x3B82F6, 0x60A5FA}},
    {"violet", {0x9333EA, 0xC084FC}, {0xEC4899, 0xF472B6}, {0x0EA5E9, 0x38BDF8}, false, {0, 0}},
    {"silverFox", {0x697485, 0x9CA3AF}, {0xB44446, 0xF87171}, {0x64242F, 0xF87171}, false, {0, 0}},
    {"darkWaters", {0x628699, 0x93C5D0}, {0xB9D9EB, 0xCBEAF5}, {0x353E43, 0x6B7280}, false, {0, 0}},
    {"emeraldSpring", {0x135E4B, 0x34D399}, {0xEC849A, 0xF9A8C4}, {0x34542C, 0x4D7A3F}, false, {0, 0}},
};

}  // namespace

// Rounds to the nearest step: 100 to 200 at 0.25 gives 125, and 10 to 13 at 0.5 gives 11.5 and so
// 12. Keep t within 0 to 1, since it is not clamped and QColor becomes invalid when a channel
// leaves 0 to 255.
QColor lerpColor(const QColor& a, const QColor& b, double t) {
    auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}

// Each token must get a value here, in both branches or in the common part below, because a
// default QColor is invalid.
AppColors AppColors::base(bool dark) {
    AppColors c;
    if (!dark) {
        c.accent = hex(0x6366F1);
        c.secondary = hex(0x06B6D4);
        c.border = hex(0xD1D5DB);
        c.borderSubtle = hex(0xE5E7EB);
        c.divider = hex(0xD1D5DB);
        c.success = hex(0x22C55E);
        c.warning = hex(0xF59E0B);
        c.info = hex(0x3B82F6);
        c.tertiary = hex(0x10B981);
        c.warningStrong = hex(0xB45309);
        c.purple = hex(0x9333EA);
        c.neutral = hex(0x6B7280);
        c.teal = hex(0x0D9488);
    } else {
        c.accent = hex(0x818CF8);
        c.secondary = hex(0x22D3EE);
        c.border = hex(0x374151);
        c.borderSubtle = hex(0x4B5563);
        c.divider = hex(0x374151);
        c.success = hex(0x4ADE80);
        c.warning = hex(0xFBBF24);
        c.info = hex(0x60A5FA);
        c.tertiary = hex(0x34D399);
        c.warningStrong = hex(0xFBBF24);
        c.purple = hex(0xC084FC);
        c.neutral = hex(0x9CA3AF);
        c.teal = hex(0x2DD4BF);
    }
    c.convert = hex(0xF59E0B);
    // These follow the accent and so must come after the branches that set it.
    c.highlight = c.accent;
    c.ratio = c.accent;
    c.accentSoft = soft(c.accent);
    return c;
}

AppColors AppColors::withPalette(const QColor& accentColor, const QColor& secondaryColor, const QColor& tertiaryColor,
                                 std::optional<QColor> convertColor) const {
    AppColors c = *this;
    c.accent = accentColor;
    // The tokens derived from the accent are set again here; the copy would otherwise keep those
    // of the old accent.
    c.highlight = accentColor;
    c.ratio = accentColor;
    c.accentSoft = soft(accentColor);
    c.secondary = secondaryColor;
    c.tertiary = tertiaryColor;
    // Without an override the copied convert colour stays; in the table only flame brings its own.
    if (convertColor) c.convert = *convertColor;
    return c;
}

// For example, "flame" in dark takes index 1: accent 0xF97316 and convert 0x60A5FA, with borders
// and status colours left as in the dark base.
AppColors AppColors::forPalette(const QString& palette, bool dark) {
    const AppColors b = base(dark);
    if (palette == QLatin1String("indigo")) return b;
    const int i = dark ? 1 : 0;
    for (const PaletteRow& row : kPalettes) {
        // The comparison is exact and case-sensitive, so "silverfox" matches no row and ends at
        // the base set.
        if (palette != QLatin1String(row.name)) continue;
        return b.withPalette(hex(row.accent[i]), hex(row.secondary[i]), hex(row.tertiary[i]),
                             row.hasConvert ? std::optional<QColor>(hex(row.convert[i])) : std::nullopt);
    }
    return b;
}

QStringList AppColors::paletteNames() {
    QStringList names;
    for (const PaletteRow& row : kPalettes) names << QString::fromLatin1(row.name);
    return names;
}

AppColors AppColors::lerp(const AppColors* other, double t) const {
    if (other == nullptr) return *this;
    AppColors c;
    // A new token must be added to this list too: c starts with invalid colours, and only the
    // members named here are filled.
    QColor AppColors::* const tokens[] = {&AppColors::accent,   &AppColors::secondary, &AppColors::accentSoft,
                                         &AppColors::highlight, &AppColors::border,   &AppColors::borderSubtle,
                                         &AppColors::divider,  &AppColors::ratio,     &AppColors::success,
                                         &AppColors::warning,  &AppColors::info,      &AppColors::tertiary,
                                         &AppColors::warningStrong, &AppColors::purple, &AppColors::neutral,
                                         &AppColors::teal,     &AppColors::convert};
    for (auto token : tokens) c.*token = lerpColor(this->*token, other->*token, t);
    return c;
}

}  // namespace fenwa
