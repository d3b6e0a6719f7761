#pragma once

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

namespace fenwa {

// The colour roles of a theme. Generated from one seed colour by the tonal-spot scheme.
struct ColorScheme {
    bool dark = false;
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceDim, surfaceBright;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor onSurfaceVariant, outline, outlineVariant, shadow, scrim;
    QColor inverseSurface, onInverseSurface, inversePrimary, surfaceTint;

    // Role names (as the reference scheme names them, camel case) with their colours, in a fixed order.
    std::vector<std::pair<QString, QColor>> roles() const;
    static ColorScheme lerp(const ColorScheme& a, const ColorScheme& b, double t);
};

// The tonal-spot scheme at standard contrast for the seed colour.
ColorScheme tonalSpotScheme(QRgb seed, bool dark);

}  // namespace fenwa
