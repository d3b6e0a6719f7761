#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>

namespace fenwa {

// The theme's colour tokens: screens ask for colours by role instead of by value.
struct AppColors {
    QColor accent, secondary, accentSoft, highlight, border, borderSubtle, divider, ratio, success, warning, info,
        tertiary, warningStrong, purple, neutral, teal, convert;

    // The base set (palette indigo).
    static AppColors base(bool dark);
    // The set of a palette by its stored name ("indigo", "silverFox", ...); an unknown name gives the base set.
    static AppColors forPalette(const QString& palette, bool dark);
    // Names of the eight palettes in their declared order.
    static QStringList paletteNames();

    // A copy of the base set with the palette's own colours; highlight and ratio take the accent, accentSoft
    // the accent at 20 %.
    AppColors withPalette(const QColor& accentColor, const QColor& secondaryColor, const QColor& tertiaryColor,
                          std::optional<QColor> convertColor = std::nullopt) const;

    // Per-channel interpolation (opacity included) of every token; no other set leaves the tokens unchanged.
    AppColors lerp(const AppColors* other, double t) const;

    bool operator==(const AppColors&) const = default;
};

// Linear interpolation of two colours per channel, alpha included.
QColor lerpColor(const QColor& a, const QColor& b, double t);

}  // namespace fenwa
