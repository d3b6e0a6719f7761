#pragma once

#include <QtGlobal>

#include <map>

// Hue, chroma and tone (CAM16 hue and chroma, L* tone) and the tonal palettes built on them.
namespace fenwa::hct {

double lstarFromArgb(quint32 argb);
double yFromLstar(double lstar);
double lstarFromY(double y);
quint32 argbFromLstar(double lstar);

struct Cam16 {
    double hue = 0;
    double chroma = 0;
    double j = 0;
    static Cam16 fromArgb(quint32 argb);
};

// Closest sRGB colour to the given hue, chroma and tone (the chroma is reduced until it fits).
quint32 solveToArgb(double hueDegrees, double chroma, double lstar);

class Hct {
public:
    explicit Hct(quint32 argb = 0xff000000);
    static Hct from(double hue, double chroma, double tone) { return Hct(solveToArgb(hue, chroma, tone)); }
    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    quint32 argb() const { return argb_; }

private:
    quint32 argb_;
    double hue_;
    double chroma_;
    double tone_;
};

class TonalPalette {
public:
    TonalPalette() = default;
    // Palette of one hue and chroma; its key colour is the tone nearest 50 that reaches the chroma.
    static TonalPalette fromHueAndChroma(double hue, double chroma);
    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    const Hct& keyColor() const { return key_; }
    quint32 tone(double tone) const;
    Hct hctAt(double t) const { return Hct(tone(t)); }

private:
    double hue_ = 0;
    double chroma_ = 0;
    Hct key_;
    mutable std::map<double, quint32> cache_;
};

namespace contrast {
double ratioOfTones(double toneA, double toneB);
double lighter(double tone, double ratio);
double darker(double tone, double ratio);
double lighterUnsafe(double tone, double ratio);
double darkerUnsafe(double tone, double ratio);
}  // namespace contrast

}  // namespace fenwa::hct
