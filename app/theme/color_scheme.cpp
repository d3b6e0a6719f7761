/*
 * Turns one seed colour into the colours of a theme. Roles are rules: a palette, a usual tone for
 * dark and light and, for many, a background role with the contrast needed on it. tonalSpotScheme
 * builds the palettes and resolves the rules of the shared Roles table against them; getTone
 * settles the background's tone before the role's own, and the palette turns the tone into ARGB. A
 * new colour needs a field in ColorScheme, a rule in Roles, an assignment in tonalSpotScheme and
 * an entry in FENWA_SCHEME_ROLES.
 */
#include "theme/color_scheme.h"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <algorithm>
#include <cmath>
#include <functional>

#include "theme/hct.h"

namespace fenwa {
namespace {

using hct::Hct;
using hct::TonalPalette;
namespace contrast = hct::contrast;

// The input against which a role is resolved. The fields are filled by position in
// tonalSpotScheme, so reordering the palettes here would silently swap colours.
struct Scheme {
    bool isDark;
    double contrastLevel;
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

// Four values for the contrast levels -1, 0, 0.5 and 1, with straight lines between them and flat
// ends outside. Most curves hold contrast ratios, but curveTone and some surfaces store tones in
// them. For {3, 4.5, 7, 11}, level 0.25 lies halfway between 4.5 and 7 and gives 5.75.
struct ContrastCurve {
    double low, normal, medium, high;
    double get(double level) const {
        auto lerp = [](double a, double b, double t) { return (1.0 - t) * a + t * b; };
        if (level <= -1.0) return low;
        if (level < 0.0) return lerp(low, normal, (level + 1) / 1);
        if (level < 0.5) return lerp(normal, medium, level / 0.5);
        if (level < 1.0) return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
};

// Says which role of a pair lies nearer to the surface: nearer means roleA in both themes, lighter
// means roleA in a light theme and roleB in a dark one, darker the reverse.
enum class Polarity { nearer, lighter, darker };
struct DynamicColor;
// Asks that two roles stay at least delta tones apart. With stayTogether both must also end on the
// same side of the 50 to 59 band that getTone avoids.
struct ToneDeltaPair {
    const DynamicColor* roleA;
    const DynamicColor* roleB;
    double delta;
    Polarity polarity;
    bool stayTogether;
};

// One rule, built by positional initialisation, so the field order is part of every definition in
// Roles. An empty function means the feature is absent. A role with a background must also have a
// curve, and one with a toneDeltaPair must have a background, since getTone uses them without a
// check.
struct DynamicColor {
    const char* name;
    std::function<const TonalPalette&(const Scheme&)> palette;
    std::function<double(const Scheme&)> tone;
    bool isBackground = false;
    std::function<const DynamicColor*(const Scheme&)> background;
    std::function<const DynamicColor*(const Scheme&)> secondBackground;
    // The contrast wanted against the background, looked up at the scheme's contrast level.
    std::optional<ContrastCurve> curve;
    std::function<ToneDeltaPair(const Scheme&)> toneDeltaPair;

    double getTone(const Scheme& s) const;
    quint32 argb(const Scheme& s) const { return palette(s).tone(getTone(s)); }
};

bool tonePrefersLightForeground(double tone) { return std::floor(tone + 0.5) < 60.0; }

// Finds a tone that reaches the ratio on bgTone. Both candidates are clipped to 100 or 0 when the
// ratio is out of reach, so the contrast they really give is measured again before choosing.
double foregroundTone(double bgTone, double ratio) {
    const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
    const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // A light foreground wins when it reaches the ratio, does at least as well as the dark
        // one, or loses by less than 0.1 while both fall short. For bgTone 50 and ratio 21 the
        // candidates are 100 and 0, with ratios of about 4.48 and 4.68; that gap is too large to
        // ignore, so the dark one is returned.
        const bool negligible = std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligible ? lighterTone : darkerTone;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

// Resolves the role in one of two ways: paired roles are solved together, the others alone against
// their background. It recurses through the backgrounds, for example from onPrimary to primary to
// a surface, so these links must never form a loop; the surfaces end the chain because they have
// no background.
double DynamicColor::getTone(const Scheme& s) const {
    const bool decreasing = s.contrastLevel < 0;
    if (toneDeltaPair) {
        const ToneDeltaPair pair = toneDeltaPair(s);
        const double bgTone = background(s)->getTone(s);
        const bool aIsNearer = pair.polarity == Polarity::nearer || (pair.polarity == Polarity::lighter && !s.isDark) ||
                               (pair.polarity == Polarity::darker && s.isDark);
        // Both members of a pair run this same calculation with the same inputs and differ only in
        // which result they return, which keeps their tones consistent without storing anything.
        const DynamicColor* nearer = aIsNearer ? pair.roleA : pair.roleB;
        const DynamicColor* farther = aIsNearer ? pair.roleB : pair.roleA;
        // Roles are told apart by name and not by address, so the two names of a pair must differ.
        const bool amNearer = std::string_view(name) == nearer->name;
        // The direction away from the surface: lighter in a dark theme, darker in a light one.
        // Multiplying by it lets the same comparisons serve both themes.
        const double dir = s.isDark ? 1 : -1;
        const double delta = pair.delta;
        const double nContrast = nearer->curve->get(s.contrastLevel);
        const double fContrast = farther->curve->get(s.contrastLevel);
        const double nInitial = nearer->tone(s);
        // The usual tone is kept if it already has enough contrast, and is replaced only when it
        // falls short.
        double nTone = contrast::ratioOfTones(bgTone, nInitial) >= nContrast ? nInitial : foregroundTone(bgTone, nContrast);
        const double fInitial = farther->tone(s);
        double fTone = contrast::ratioOfTones(bgTone, fInitial) >= fContrast ? fInitial : foregroundTone(bgTone, fContrast);
        // Below standard contrast the usual tones may stand out more than wanted, so both are
        // recomputed from the lower ratio.
        if (decreasing) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }
        // The farther role gives way first. If it hits the end of the scale, the nearer one is
        // pulled back instead: in a dark theme with nTone 95 and delta 10, fTone is clamped from
        // 105 to 100 and nTone then becomes 90.
        if ((fTone - nTone) * dir < delta) {
            fTone = std::clamp(nTone + delta * dir, 0.0, 100.0);
            if ((fTone - nTone) * dir < delta) nTone = std::clamp(fTone - delta * dir, 0.0, 100.0);
        }
        // Tones from 50 up to 60 are avoided. The nearer role leaves the band away from the
        // surface and pushes the farther one along if needed: in a light theme nTone 55 becomes 49
        // and fTone is at most 39.
        if (50 <= nTone && nTone < 60) {
            if (dir > 0) {
                nTone = 60;
                fTone = std::max(fTone, nTone + delta * dir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + delta * dir);
            }
        } else if (50 <= fTone && fTone < 60) {
            // Here only the farther role is in the band. A pair that stays together moves as a
            // whole, so in a dark theme 45 and 55 become 60 and 70.
            if (pair.stayTogether) {
                if (dir > 0) {
                    nTone = 60;
                    fTone = std::max(fTone, nTone + delta * dir);
                } else {
                    nTone = 49;
                    fTone = std::min(fTone, nTone + delta * dir);
                }
            } else {
                // Moving the farther role alone takes it further from the nearer one, so the gap
                // enforced above still holds.
                fTone = dir > 0 ? 60 : 49;
            }
        }
        return amNearer ? nTone : fTone;
    }
    double answer = tone(s);
    // Without a background there is nothing to contrast with, and the tone rule is final.
    if (!background) return answer;
    const double bgTone = background(s)->getTone(s);
    const double desired = curve->get(s.contrastLevel);
    if (contrast::ratioOfTones(bgTone, answer) < desired) answer = foregroundTone(bgTone, desired);
    if (decreasing) answer = foregroundTone(bgTone, desired);
    // A role that carries text itself also leaves the 50 to 59 band. 49 is preferred if it still
    // has the desired contrast with its own background, otherwise 60 is taken.
    if (isBackground && 50 <= answer && answer < 60) answer = contrast::ratioOfTones(49, bgTone) >= desired ? 49 : 60;
    // The role has to be readable on two backgrounds, as onFixed is on fixedDim and fixed, so the
    // tone found for the first is checked against both.
    if (secondBackground) {
        const double t1 = background(s)->getTone(s), t2 = secondBackground(s)->getTone(s);
        const double upper = std::max(t1, t2), lower = std::min(t1, t2);
        if (contrast::ratioOfTones(upper, answer) >= desired && contrast::ratioOfTones(lower, answer) >= desired) return answer;
        // A tone lighter than the lighter background, or darker than the darker one, clears both
        // at once. These variants return -1 when the ratio can't be reached, which lets the choice
        // below see which options exist.
        const double lightOption = contrast::lighter(upper, desired);
        const double darkOption = contrast::darker(lower, desired);
        int available = (lightOption != -1) + (darkOption != -1);
        // One background that prefers light text is enough to choose the light option, with white
        // as the fallback when the ratio is out of reach.
        if (tonePrefersLightForeground(t1) || tonePrefersLightForeground(t2)) return lightOption < 0 ? 100 : lightOption;
        if (available == 1) return lightOption != -1 ? lightOption : darkOption;
        return darkOption < 0 ? 0 : darkOption;
    }
    return answer;
}

// The roles of the scheme; the tonal-spot variant is neither fidelity nor monochrome.
struct Roles {
    using P = std::function<const TonalPalette&(const Scheme&)>;
    // The explicit return type is needed: without it the lambda would return a copy, and the
    // std::function would hand out a reference to a dead temporary. These members must also stay
    // above the roles, whose initialisers copy them.
    P primaryP = [](const Scheme& s) -> const TonalPalette& { return s.primary; };
    P secondaryP = [](const Scheme& s) -> const TonalPalette& { return s.secondary; };
    P tertiaryP = [](const Scheme& s) -> const TonalPalette& { return s.tertiary; };
    P neutralP = [](const Scheme& s) -> const TonalPalette& { return s.neutral; };
    P neutralVariantP = [](const Scheme& s) -> const TonalPalette& { return s.neutralVariant; };
    P errorP = [](const Scheme& s) -> const TonalPalette& { return s.error; };

    // The dark value comes first: by(80, 40) means tone 80 in a dark theme and 40 in a light one.
    static std::function<double(const Scheme&)> by(double dark, double light) {
        return [dark, light](const Scheme& s) { return s.isDark ? dark : light; };
    }
    static std::function<double(const Scheme&)> fixed(double t) {
        return [t](const Scheme&) { return t; };
    }
    // Captures the address of the role and not its value, so the role must stay where it is for as
    // long as the table is used.
    std::function<const DynamicColor*(const Scheme&)> ref(const DynamicColor& c) {
        const DynamicColor* p = &c;
        return [p](const Scheme&) { return p; };
    }
    // The surface on which foregrounds have the hardest time: the lightest one in a dark theme,
    // the darkest in a light one. At standard contrast these have tones 24 and 87, against 22 and
    // 90 for surfaceContainerHighest.
    std::function<const DynamicColor*(const Scheme&)> highest() {
        return [this](const Scheme& s) { return s.isDark ? &surfaceBright : &surfaceDim; };
    }
    std::function<ToneDeltaPair(const Scheme&)> pair(const DynamicColor& a, const DynamicColor& b, Polarity pol,
                                                     bool together) {
        const DynamicColor* pa = &a;
        const DynamicColor* pb = &b;
        return [pa, pb, pol, together](const Scheme&) { return ToneDeltaPair{pa, pb, 10, pol, together}; };
    }
    // Reads the curve values as tones, not as ratios. A surface can thus shift with the contrast
    // level without having a background of its own.
    static std::function<double(const Scheme&)> curveTone(ContrastCurve dark, ContrastCurve light) {
        return [dark, light](const Scheme& s) { return s.isDark ? dark.get(s.contrastLevel) : light.get(s.contrastLevel); };
    }

    DynamicColor surface{"surface", neutralP, by(6, 98), true};
    DynamicColor surfaceDim{"surfaceDim", neutralP,
                            [](const Scheme& s) { return s.isDark ? 6 : ContrastCurve{87, 87, 80, 75}.get(s.contrastLevel); },
                            true};
    DynamicColor surfaceBright{"surfaceBright", neutralP,
                               [](const Scheme& s) { return s.isDark ? ContrastCurve{24, 24, 29, 34}.get(s.contrastLevel) : 98; },
                               true};
    DynamicColor surfaceContainerLowest{
        "surfaceContainerLowest", neutralP,
        [](const Scheme& s) { return s.isDark ? ContrastCurve{4, 4, 2, 0}.get(s.contrastLevel) : 100; }, true};
    DynamicColor surfaceContainerLow{"surfaceContainerLow", neutralP, curveTone({10, 10, 11, 12}, {96, 96, 96, 95}), true};
    DynamicColor surfaceContainer{"surfaceContainer", neutralP, curveTone({12, 12, 16, 20}, {94, 94, 92, 90}), true};
    DynamicColor surfaceContainerHigh{"surfaceContainerHigh", neutralP, curveTone({17, 17, 21, 25}, {92, 92, 88, 85}), true};
    DynamicColor surfaceContainerHighest{"surfaceContainerHighest", neutralP, curveTone({22, 22, 26, 30}, {90, 90, 84, 80}),
                                         true};
    // The empty braces skip secondBackground so that the curve lands in its own field. In a light
    // theme tone 10 on surfaceDim, tone 87, gives a ratio of about 12, above the 7 asked for, and
    // is kept.
    DynamicColor onSurface{"onSurface", neutralP, by(90, 10), false, highest(), {}, ContrastCurve{4.5, 7, 11, 21}};
    DynamicColor onSurfaceVariant{"onSurfaceVariant", neutralVariantP, by(80, 30), false, highest(), {},
                                  ContrastCurve{3, 4.5, 7, 11}};
    DynamicColor inverseSurface{"inverseSurface", neutralP, by(90, 20)};
    DynamicColor onInverseSurface{"inverseOnSurface", neutralP, by(20, 95), false, ref(inverseSurface), {},
                                  ContrastCurve{4.5, 7, 11, 21}};
    // Outlines need less contrast than text. The light tone 50 reaches about 3.2 on surfaceDim,
    // just over the 3 required.
    DynamicColor outline{"outline", neutralVariantP, by(60, 50), false, highest(), {}, ContrastCurve{1.5, 3, 4.5, 7}};
    DynamicColor outlineVariant{"outlineVariant", neutralVariantP, by(30, 80), false, highest(), {},
                                ContrastCurve{1, 1, 3, 4.5}};
    // Tone 0 gives black whatever the palette's hue, so the choice of neutralP has no visible
    // effect.
    DynamicColor shadow{"shadow", neutralP, fixed(0)};
    DynamicColor scrim{"scrim", neutralP, fixed(0)};
    DynamicColor surfaceTint{"surfaceTint", primaryP, by(80, 40), true};

    // Accent groups: main, on-main, container, on-container, fixed, fixed dim, on fixed, on fixed variant.
    struct Group {
        DynamicColor main, onMain, container, onContainer, fixed, fixedDim, onFixed, onFixedVariant;
    };
    // Builds only the four roles that serve as backgrounds. Pairs and on-colours wait for link(),
    // because they store addresses of Group members and those must be taken from the final object,
    // not from this local one.
    Group group(const char* const names[8], P palette) {
        Group g;
        // In a light theme tone 40 on surfaceDim has a ratio of about 4.6, barely above the 4.5
        // needed at standard contrast.
        g.main = DynamicColor{names[0], palette, by(80, 40), true, highest(), {}, ContrastCurve{3, 4.5, 7, 7}};
        g.container = DynamicColor{names[2], palette, by(30, 90), true, highest(), {}, ContrastCurve{1, 1, 3, 4.5}};
        g.fixed = DynamicColor{names[4], palette, fixed(90), true, highest(), {}, ContrastCurve{1, 1, 3, 4.5}};
        g.fixedDim = DynamicColor{names[5], palette, fixed(80), true, highest(), {}, ContrastCurve{1, 1, 3, 4.5}};
        return g;
    }
    // Completes a group that already sits in its Roles member. The names and palette must be the
    // ones passed to group(), or the on-colours would be taken from another palette.
    void link(Group& g, const char* const names[8], P palette) {
        g.main.toneDeltaPair = pair(g.container, g.main, Polarity::nearer, false);
        g.container.toneDeltaPair = pair(g.container, g.main, Polarity::nearer, false);
        // fixed stays the lighter of the two in both themes, so it is nearer to the surface in a
        // light theme and farther from it in a dark one.
        g.fixed.toneDeltaPair = pair(g.fixed, g.fixedDim, Polarity::lighter, true);
        g.fixedDim.toneDeltaPair = pair(g.fixed, g.fixedDim, Polarity::lighter, true);
        g.onMain = DynamicColor{names[1], palette, by(20, 100), false, ref(g.main), {}, ContrastCurve{4.5, 7, 11, 21}};
        g.onContainer = DynamicColor{names[3], palette, by(90, 30), false, ref(g.container), {}, ContrastCurve{3, 4.5, 7, 11}};
        // Dark text for both fixed tones. On fixedDim, the darker and so harder one, tone 10
        // against 80 gives a ratio of about 10, over the 7 required.
        g.onFixed = DynamicColor{names[6], palette, fixed(10), false, ref(g.fixedDim), ref(g.fixed), ContrastCurve{4.5, 7, 11, 21}};
        g.onFixedVariant =
            DynamicColor{names[7], palette, fixed(30), false, ref(g.fixedDim), ref(g.fixed), ContrastCurve{3, 4.5, 7, 11}};
    }

    // group() and link() pick these names by index, so the order is fixed: main, on-main,
    // container, on-container, fixed, fixed dim, on fixed, on fixed variant.
    static constexpr const char* kPrimary[8] = {"primary", "onPrimary", "primaryContainer", "onPrimaryContainer",
                                                "primaryFixed", "primaryFixedDim", "onPrimaryFixed", "onPrimaryFixedVariant"};
    static constexpr const char* kSecondary[8] = {"secondary", "onSecondary", "secondaryContainer", "onSecondaryContainer",
                                                  "secondaryFixed", "secondaryFixedDim", "onSecondaryFixed",
                                                  "onSecondaryFixedVariant"};
    static constexpr const char* kTertiary[8] = {"tertiary", "onTertiary", "tertiaryContainer", "onTertiaryContainer",
                                                 "tertiaryFixed", "tertiaryFixedDim", "onTertiaryFixed",
                                                 "onTertiaryFixedVariant"};
    static constexpr const char* kError[8] = {"error", "onError", "errorContainer", "onErrorContainer", "", "", "", ""};

    Group primary = group(kPrimary, primaryP);
    Group secondary = group(kSecondary, secondaryP);
    Group tertiary = group(kTertiary, tertiaryP);
    Group error = group(kError, errorP);
    DynamicColor inversePrimary{"inversePrimary", primaryP, by(40, 80), false, ref(inverseSurface), {},
                                ContrastCurve{3, 4.5, 7, 7}};

    // By now the members exist at their final addresses, which is what link() needs.
    Roles() {
        link(primary, kPrimary, primaryP);
        link(secondary, kSecondary, secondaryP);
        link(tertiary, kTertiary, tertiaryP);
        link(error, kError, errorP);
    }
    // A copy would keep pointers, and the captured this of highest(), that refer to the original
    // table.
    Roles(const Roles&) = delete;
    Roles& operator=(const Roles&) = delete;
};

// The table is built on the first call and shared from then on; it depends on neither seed nor
// theme, which arrive with the Scheme.
const Roles& roles() {
    static const Roles r;
    return r;
}

}  // namespace

// Only the hue of the seed is used. The chroma of each palette is fixed, so a pale and a vivid
// seed of the same hue give the same scheme.
ColorScheme tonalSpotScheme(QRgb seed, bool dark) {
    const Hct source(seed | 0xff000000u);
    const double hue = source.hue();
    // A third of a half turn further round the colour circle, wrapped at 360: hue 330 gives 30.
    double tertiaryHue = std::fmod(hue + 60.0, 360.0);
    if (tertiaryHue < 0) tertiaryHue += 360.0;
    // At contrast level 0.0 each curve returns its second value. The error palette has a fixed hue
    // and ignores the seed.
    const Scheme s{dark,
                   0.0,
                   TonalPalette::fromHueAndChroma(hue, 36.0),
                   TonalPalette::fromHueAndChroma(hue, 16.0),
                   TonalPalette::fromHueAndChroma(tertiaryHue, 24.0),
                   TonalPalette::fromHueAndChroma(hue, 6.0),
                   TonalPalette::fromHueAndChroma(hue, 8.0),
                   TonalPalette::fromHueAndChroma(25.0, 84.0)};
    const Roles& r = roles();
    // Roles often ask for the same tone of a palette; the palettes in s cache their results, so
    // each distinct tone is solved once per scheme.
    auto c = [&s](const DynamicColor& d) { return QColor::fromRgba(d.argb(s)); };
    ColorScheme out;
    out.dark = dark;
    out.primary = c(r.primary.main);
    out.onPrimary = c(r.primary.onMain);
    out.primaryContainer = c(r.primary.container);
    out.onPrimaryContainer = c(r.primary.onContainer);
    out.primaryFixed = c(r.primary.fixed);
    out.primaryFixedDim = c(r.primary.fixedDim);
    out.onPrimaryFixed = c(r.primary.onFixed);
    out.onPrimaryFixedVariant = c(r.primary.onFixedVariant);
    out.secondary = c(r.secondary.main);
    out.onSecondary = c(r.secondary.onMain);
    out.secondaryContainer = c(r.secondary.container);
    out.onSecondaryContainer = c(r.secondary.onContainer);
    out.secondaryFixed = c(r.secondary.fixed);
    out.secondaryFixedDim = c(r.secondary.fixedDim);
    out.onSecondaryFixed = c(r.secondary.onFixed);
    out.onSecondaryFixedVariant = c(r.secondary.onFixedVariant);
    out.tertiary = c(r.tertiary.main);
    out.onTertiary = c(r.tertiary.onMain);
    out.tertiaryContainer = c(r.tertiary.container);
    out.onTertiaryContainer = c(r.tertiary.onContainer);
    out.tertiaryFixed = c(r.tertiary.fixed);
    out.tertiaryFixedDim = c(r.tertiary.fixedDim);
    out.onTertiaryFixed = c(r.tertiary.onFixed);
    out.onTertiaryFixedVariant = c(r.tertiary.onFixedVariant);
    out.error = c(r.error.main);
    out.onError = c(r.error.onMain);
    out.errorContainer = c(r.error.container);
    out.onErrorContainer = c(r.error.onContainer);
    out.surface = c(r.surface);
    out.onSurface = c(r.onSurface);
    out.surfaceDim = c(r.surfaceDim);
    out.surfaceBright = c(r.surfaceBright);
    out.surfaceContainerLowest = c(r.surfaceContainerLowest);
    out.surfaceContainerLow = c(r.surfaceContainerLow);
    out.surfaceContainer = c(r.surfaceContainer);
    out.surfaceContainerHigh = c(r.surfaceContainerHigh);
    out.surfaceContainerHighest = c(r.surfaceContainerHighest);
    out.onSurfaceVariant = c(r.onSurfaceVariant);
    out.outline = c(r.outline);
    out.outlineVariant = c(r.outlineVariant);
    out.shadow = c(r.shadow);
    out.scrim = c(r.scrim);
    out.inverseSurface = c(r.inverseSurface);
    out.onInverseSurface = c(r.onInverseSurface);
    out.inversePrimary = c(r.inversePrimary);
    out.surfaceTint = c(r.surfaceTint);
    return out;
}

// Drives both roles() and lerp(). A colour left out here would be missing from the list and stay
// an invalid QColor in an interpolated scheme.
#define FENWA_SCHEME_ROLES(X)                                                                                          \
    X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) X(primaryFixed) X(primaryFixedDim)                \
    X(onPrimaryFixed) X(onPrimaryFixedVariant) X(secondary) X(onSecondary) X(secondaryContainer)                       \
    X(onSecondaryContainer) X(secondaryFixed) X(secondaryFixedDim) X(onSecondaryFixed) X(onSecondaryFixedVariant)      \
    X(tertiary) X(onTertiary) X(tertiaryContainer) X(onTertiaryContainer) X(tertiaryFixed) X(tertiaryFixedDim)         \
    X(onTertiaryFixed) X(onTertiaryFixedVariant) X(error) X(onError) X(errorContainer) X(onErrorContainer) X(surface)  \
    X(onSurface) X(surfaceDim) X(surfaceBright) X(surfaceContainerLowest) X(surfaceContainerLow) X(surfaceContainer)   \
    X(surfaceContainerHigh) X(surfaceContainerHighest) X(onSurfaceVariant) X(outline) X(outlineVariant) X(shadow)      \
    X(scrim) X(inverseSurface) X(onInverseSurface) X(inversePrimary) X(surfaceTint)

std::vector<std::pair<QString, QColor>> ColorScheme::roles() const {
    std::vector<std::pair<QString, QColor>> out;
// The key is the field's own spelling, so renaming a field changes what callers see.
#define X(name) out.emplace_back(QStringLiteral(#name), name);
    FENWA_SCHEME_ROLES(X)
#undef X
    return out;
}

namespace {
// Mixes the 8-bit channels, alpha included, and rounds: 10 to 20 at 0.25 is 12.5 and gives 13. t
// should lie in 0 to 1, since beyond it a channel can leave 0 to 255 and make the colour invalid.
QColor mix(const QColor& a, const QColor& b, double t) {
    auto ch = [t](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return QColor(ch(a.red(), b.red()), ch(a.green(), b.green()), ch(a.blue(), b.blue()), ch(a.alpha(), b.alpha()));
}
}  // namespace

ColorScheme ColorScheme::lerp(const ColorScheme& a, const ColorScheme& b, double t) {
    ColorScheme out;
    // A flag can't be blended, so it switches at the midpoint; exactly 0.5 already counts as b.
    out.dark = t < 0.5 ? a.dark : b.dark;
#define X(name) out.name = mix(a.name, b.name, t);
    FENWA_SCHEME_ROLES(X)
#undef X
    return out;
}

}  // namespace fenwa
