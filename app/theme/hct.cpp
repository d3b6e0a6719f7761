/*
 * Converts between ARGB and hue, chroma and tone, where hue and chroma come from the CAM16 colour
 * model and tone is CIE L*. Cam16::fromArgb is the forward path. solveToArgb goes back: it first
 * iterates towards an exact colour, and if sRGB has none it searches the surface of the RGB cube
 * for the right hue and luminance. TonalPalette caches those results per tone, and the contrast
 * functions work on tones alone. Linear components and luminance run from 0 to 100 throughout, and
 * both directions share one set of viewing conditions.
 */
#include "theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace fenwa::hct {
namespace {

#include "theme/hct_tables.inc"

using Vec3 = std::array<double, 3>;
constexpr double kPi = 3.14159265358979323846;
constexpr double kWhiteD65[3] = {95.047, 100.0, 108.883};
// The weights add up to 1, so linear white at 100 in each channel has luminance 100.
constexpr double kYFromLinrgb[3] = {0.2126, 0.7152, 0.0722};

// Rounds like the reference implementation: halves go up.
double roundHalfUp(double x) { return std::floor(x + 0.5); }
double signum(double x) { return x < 0 ? -1.0 : (x == 0 ? 0.0 : 1.0); }
double lerp(double a, double b, double t) { return (1.0 - t) * a + t * b; }
// fmod keeps the sign of its argument, hence the correction: -30 becomes 330.
double sanitizeDegrees(double d) {
    d = std::fmod(d, 360.0);
    return d < 0 ? d + 360.0 : d;
}
// Each result is the dot product of the vector with one row of m, so m is applied from the left.
Vec3 multiply(const Vec3& row, const double m[3][3]) {
    return {row[0] * m[0][0] + row[1] * m[0][1] + row[2] * m[0][2],
            row[0] * m[1][0] + row[1] * m[1][1] + row[2] * m[1][2],
            row[0] * m[2][0] + row[1] * m[2][1] + row[2] * m[2][2]};
}

// Cube root with a straight line near black, where the root would be too steep. Takes a fraction
// of white, not the 0 to 100 scale, and the two branches meet at e.
double labF(double t) {
    const double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    return t > e ? std::pow(t, 1.0 / 3.0) : (kappa * t + 16) / 116;
}
// Undoes labF. The cubed value is compared with e so that the same branch is chosen as on the way
// in.
double labInvf(double ft) {
    const double e = 216.0 / 24389.0, kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116 * ft - 16) / kappa;
}
// Decodes an sRGB channel from 0 to 255 into linear light from 0 to 100.
double linearized(int component) {
    const double n = component / 255.0;
    return n <= 0.040449936 ? n / 12.92 * 100.0 : std::pow((n + 0.055) / 1.055, 2.4) * 100.0;
}
// The inverse of linearized, rounded and clamped, so slightly out-of-range input still gives a
// valid channel.
int delinearized(double component) {
    const double n = component / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(roundHalfUp(d * 255.0)), 0, 255);
}
// Leaves out the rounding and clamping, because bisectToLimit needs to know where between two
// channel values a point lies.
double trueDelinearized(double component) {
    const double n = component / 100.0;
    const double d = n <= 0.0031308 ? n * 12.92 : 1.055 * std::pow(n, 1.0 / 2.4) - 0.055;
    return d * 255.0;
}
// Alpha is always 255, so a real colour is never 0. findResultByJ relies on that to use 0 for
// failure.
quint32 argbFromRgb(int r, int g, int b) {
    return 0xff000000u | (quint32(r & 255) << 16) | (quint32(g & 255) << 8) | quint32(b & 255);
}
quint32 argbFromLinrgb(const Vec3& lin) { return argbFromRgb(delinearized(lin[0]), delinearized(lin[1]), delinearized(lin[2])); }

// Constants of the CAM16 model that depend only on the viewing environment and not on the colour
// being converted.
struct ViewingConditions {
    double n, aw, nbb, ncb, c, nc, fl, fLRoot, z;
    double rgbD[3];
};

// Derives the constants for a D65 white, a mid-grey background of L* 50 and an average surround.
// Cam16::fromArgb and findResultByJ must use the same set, or a colour would not survive the round
// trip.
ViewingConditions makeDefault() {
    const double* xyz = kWhiteD65;
    // L* 50 is a luminance of about 18.4, which makes this about 11.7.
    const double adaptingLuminance = (200.0 / kPi) * yFromLstar(50.0) / 100.0;
    const double backgroundLstar = 50.0, surround = 2.0;
    // The coefficients must match those Cam16::fromArgb applies to a colour, since white is the
    // reference it is measured against.
    const double rW = xyz[0] * 0.401288 + xyz[1] * 0.650173 + xyz[2] * -0.051461;
    const double gW = xyz[0] * -0.250268 + xyz[1] * 1.204414 + xyz[2] * 0.045854;
    const double bW = xyz[0] * -0.002079 + xyz[1] * 0.048952 + xyz[2] * 0.953127;
    // With surround 2.0, f is 1.0 and c comes out as 0.69; the second branch serves darker
    // surrounds.
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    // The degree to which the eye adapts to the white, here about 0.85. At 1 the factors below
    // would scale white to 100 in each channel, at 0 they would change nothing.
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    ViewingConditions vc{};
    vc.nc = f;
    vc.c = c;
    vc.rgbD[0] = d * (100.0 / rW) + 1.0 - d;
    vc.rgbD[1] = d * (100.0 / gW) + 1.0 - d;
    vc.rgbD[2] = d * (100.0 / bW) + 1.0 - d;
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    vc.fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    vc.n = yFromLstar(backgroundLstar) / xyz[1];
    vc.z = 1.48 + std::sqrt(vc.n);
    vc.nbb = 0.725 / std::pow(vc.n, 0.2);
    vc.ncb = vc.nbb;
    double rgbAF[3] = {std::pow((vc.fl * vc.rgbD[0] * rW) / 100.0, 0.42), std::pow((vc.fl * vc.rgbD[1] * gW) / 100.0, 0.42),
                       std::pow((vc.fl * vc.rgbD[2] * bW) / 100.0, 0.42)};
    double rgbA[3];
    for (int i = 0; i < 3; ++i) rgbA[i] = (400.0 * rgbAF[i]) / (rgbAF[i] + 27.13);
    // The response of white itself. fromArgb divides by it, so white gets a j of 100.
    vc.aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * vc.nbb;
    vc.fLRoot = std::pow(vc.fl, 0.25);
    return vc;
}

// Computed on the first call and constant afterwards.
const ViewingConditions& vcDefault() {
    static const ViewingConditions vc = makeDefault();
    return vc;
}

// --- solver --------------------------------------------------------------------------------

double sanitizeRadians(double a) { return std::fmod(a + kPi * 8, kPi * 2); }
// Compresses one channel and keeps its sign. Unlike fromArgb it applies no rgbD or fl factor, so
// the input must already be scaled by them.
double chromaticAdaptation(double component) {
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}
// The hue angle in radians, from -pi to pi, by the same a and b formulas as in fromArgb. It skips
// the rest of the model, as the bisection needs only the hue.
double hueOf(const Vec3& linrgb) {
    const Vec3 sd = multiply(linrgb, kScaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(sd[0]), gA = chromaticAdaptation(sd[1]), bA = chromaticAdaptation(sd[2]);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}
// Tells whether b comes before c when going upwards from a, across the wrap too. In degrees, 350,
// 10, 20 is in order because 20 is less than 30; 350, 30, 20 is not.
bool areInCyclicOrder(double a, double b, double c) { return sanitizeRadians(b - a) < sanitizeRadians(c - a); }
Vec3 lerpPoint(const Vec3& s, double t, const Vec3& e) {
    return {s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t, s[2] + (e[2] - s[2]) * t};
}
// The point on the line from s to e where one axis has the given value. The ends must differ on
// that axis, or the division fails.
Vec3 setCoordinate(const Vec3& s, double coordinate, const Vec3& e, int axis) {
    const double t = (coordinate - s[axis]) / (e[axis] - s[axis]);
    return lerpPoint(s, t, e);
}
bool isBounded(double x) { return 0.0 <= x && x <= 100.0; }
// The colours of luminance y form a plane that cuts the RGB cube along its edges. Each n from 0 to
// 11 names an edge: two channels are fixed at 0 or 100 and the third follows from y. A result
// outside the cube is marked with -1. For n = 0 and y = 18.4, red is about 86.6 and valid; for y =
// 50 it would be 235 and is rejected.
Vec3 nthVertex(double y, int n) {
    const double kR = kYFromLinrgb[0], kG = kYFromLinrgb[1], kB = kYFromLinrgb[2];
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA, b = coordB, r = (y - g * kG - b * kB) / kR;
        return isBounded(r) ? Vec3{r, g, b} : Vec3{-1, -1, -1};
    }
    if (n < 8) {
        const double b = coordA, r = coordB, g = (y - r * kR - b * kB) / kG;
        return isBounded(g) ? Vec3{r, g, b} : Vec3{-1, -1, -1};
    }
    const double r = coordA, g = coordB, b = (y - r * kR - g * kG) / kB;
    return isBounded(b) ? Vec3{r, g, b} : Vec3{-1, -1, -1};
}
// Finds two corners of that cut whose hues enclose the target, by narrowing the range with one
// corner after another.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue) {
    Vec3 left{-1, -1, -1}, right = left;
    double leftHue = 0, rightHue = 0;
    bool initialized = false, uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0) continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = right = mid;
            leftHue = rightHue = midHue;
            initialized = true;
            continue;
        }
        // While left and right are still the same corner, no hue counts as between them, so the
        // second corner has to be let through by uncut.
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            // Keeps the part of the range that contains the target hue.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return {left, right};
}
double criticalPlaneBelow(double x) { return std::floor(x - 0.5); }
double criticalPlaneAbove(double x) { return std::ceil(x - 0.5); }
// Narrows the segment axis by axis until its ends lie between neighbouring planes, so that a finer
// split would hardly change the rounded channels.
Vec3 bisectToLimit(double y, double targetHue) {
    auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0], right = segment[1];
    double leftHue = hueOf(left);
    for (int axis = 0; axis < 3; ++axis) {
        // There is nothing to narrow on this axis, and setCoordinate would divide by zero.
        if (left[axis] == right[axis]) continue;
        int lPlane, rPlane;
        // The planes are chosen just outside the segment, so the direction decides which end
        // rounds down and which up.
        if (left[axis] < right[axis]) {
            lPlane = static_cast<int>(criticalPlaneBelow(trueDelinearized(left[axis])));
            rPlane = static_cast<int>(criticalPlaneAbove(trueDelinearized(right[axis])));
        } else {
            lPlane = static_cast<int>(criticalPlaneAbove(trueDelinearized(left[axis])));
            rPlane = static_cast<int>(criticalPlaneBelow(trueDelinearized(right[axis])));
        }
        // The planes are at most 256 apart, from -1 to 255, and eight halvings bring that down to
        // 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1) break;
            // mPlane lies strictly between the two, so the index stays within 0 to 254 even when
            // lPlane or rPlane is -1 or 255.
            const int mPlane = static_cast<int>(std::floor((lPlane + rPlane) / 2.0));
            const Vec3 mid = setCoordinate(left, kCriticalPlanes[mPlane], right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return {(left[0] + right[0]) / 2, (left[1] + right[1]) / 2, (left[2] + right[2]) / 2};
}
double inverseChromaticAdaptation(double adapted) {
    const double abs = std::abs(adapted);
    // The response approaches 400 but can't pass it; for larger input the negative quotient is cut
    // to 0, as pow with a fractional exponent would give NaN.
    const double base = std::max(0.0, 27.13 * abs / (400.0 - abs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}
// Looks for the j at which hue and chroma give luminance y, using Newton steps. Returns 0 if the
// colour lies outside sRGB, which sends solveToArgb to the bisection.
quint32 findResultByJ(double hueRadians, double chroma, double y) {
    // A starting guess: y = 18.4 gives a j of about 47.
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions& vc = vcDefault();
    const double tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians), hCos = std::cos(hueRadians);
    for (int round = 0; round < 5; ++round) {
        const double jn = j / 100.0;
        // Avoids dividing by zero at j = 0 and makes greys come out without chroma.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jn);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jn, 1.0 / vc.c / vc.z);
        const double p2 = ac / vc.nbb;
        // Runs the chroma formula of fromArgb backwards to get a and b; the next lines then
        // recover the three channel responses.
        const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos, b = gamma * hSin;
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 lin = multiply({inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA)},
                                  kLinrgbFromScaledDiscount);
        // Negative light can't be shown, so the colour is out of gamut.
        if (lin[0] < 0 || lin[1] < 0 || lin[2] < 0) return 0;
        const double fnj = kYFromLinrgb[0] * lin[0] + kYFromLinrgb[1] * lin[1] + kYFromLinrgb[2] * lin[2];
        if (fnj <= 0) return 0;
        // Accepts a luminance error below 0.002, or whatever the fifth round has reached.
        if (round == 4 || std::abs(fnj - y) < 0.002) {
            // The small margin over 100 absorbs numerical error; argbFromLinrgb clamps the excess.
            if (lin[0] > 100.01 || lin[1] > 100.01 || lin[2] > 100.01) return 0;
            return argbFromLinrgb(lin);
        }
        // Luminance grows roughly with the square of j, so its slope is about 2 * fnj / j. With j
        // = 50, fnj = 20 and y = 18 the next j is 47.5.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

}  // namespace

double yFromLstar(double lstar) { return 100.0 * labInvf((lstar + 16.0) / 116.0); }
double lstarFromY(double y) { return labF(y / 100.0) * 116.0 - 16.0; }

// Ignores alpha, and goes through luminance only, so it needs no viewing conditions.
double lstarFromArgb(quint32 argb) {
    const double r = linearized((argb >> 16) & 255), g = linearized((argb >> 8) & 255), b = linearized(argb & 255);
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    return 116.0 * labF(y / 100.0) - 16.0;
}

// Tone 50 gives a grey with 119 in each channel. Tones outside 0 to 100 end as black or white
// through the clamp in delinearized.
quint32 argbFromLstar(double lstar) {
    const int c = delinearized(yFromLstar(lstar));
    return argbFromRgb(c, c, c);
}

Cam16 Cam16::fromArgb(quint32 argb) {
    const ViewingConditions& vc = vcDefault();
    const double redL = linearized((argb >> 16) & 255), greenL = linearized((argb >> 8) & 255), blueL = linearized(argb & 255);
    const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
    const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
    const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    const double rD = vc.rgbD[0] * rC, gD = vc.rgbD[1] * gC, bD = vc.rgbD[2] * bC;
    // The power is taken of the absolute value and the sign put back afterwards, because a
    // negative base with a fractional exponent gives NaN.
    const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
    const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
    const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);
    const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
    const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
    const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atanDegrees = std::atan2(b, a) * 180.0 / kPi;
    // atan2 returns -180 to 180, so negative angles are moved up by a full turn.
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos((huePrime * kPi) / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // For black, a, b and u are all 0; the 0.305 keeps the division defined and the chroma comes
    // out as 0.
    const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    Cam16 cam;
    cam.hue = hue;
    cam.chroma = alpha * std::sqrt(j / 100.0);
    cam.j = j;
    return cam;
}

// Keeps hue and tone and gives up chroma when sRGB can't supply all of it.
quint32 solveToArgb(double hueDegrees, double chroma, double lstar) {
    // Greys, black and white have no usable hue, and the solver would divide by values near zero
    // there.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999) return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * kPi;
    const double y = yFromLstar(lstar);
    const quint32 exact = findResultByJ(hueRadians, chroma, y);
    if (exact != 0) return exact;
    // The requested chroma is no longer passed on: the result lies on the surface of the cube,
    // where chroma is as high as this hue and tone allow.
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

// Hue, chroma and tone are measured from the colour, so they can differ slightly from the values
// it was made for.
Hct::Hct(quint32 argb) : argb_(argb) {
    const Cam16 cam = Cam16::fromArgb(argb);
    hue_ = cam.hue;
    chroma_ = cam.chroma;
    tone_ = lstarFromArgb(argb);
}

// tone() works from the stored hue and chroma; the key colour found here does not affect it.
TonalPalette TonalPalette::fromHueAndChroma(double hue, double chroma) {
    TonalPalette p;
    p.hue_ = hue;
    p.chroma_ = chroma;
    // Key colour: a binary search for the tone nearest 50 whose maximum chroma reaches the request.
    std::map<int, double> maxChromaCache;
    // The search asks for the same tones several times, and each answer costs a full solve.
    auto maxChroma = [&](int tone) {
        auto it = maxChromaCache.find(tone);
        if (it != maxChromaCache.end()) return it->second;
        // Chroma 200 is more than sRGB can show, so what comes back is the limit for this tone.
        const double c = Hct::from(hue, 200.0, tone).chroma();
        maxChromaCache.emplace(tone, c);
        return c;
    };
    const int pivot = 50;
    const double epsilon = 0.01;
    int lower = 0, upper = 100;
    bool found = false;
    while (lower < upper) {
        const int mid = (lower + upper) / 2;
        // The chroma limit rises to a peak and then falls with tone, so comparing neighbours shows
        // on which side of the peak mid lies. mid is below upper, so mid + 1 stays within 100.
        const bool ascending = maxChroma(mid) < maxChroma(mid + 1);
        const bool sufficient = maxChroma(mid) >= chroma - epsilon;
        if (sufficient) {
            // mid is good enough, so the bound farther from 50 is moved. For a low chroma, lower
            // jumps to 50 in the first round and upper then closes in until both are 50.
            if (std::abs(lower - pivot) < std::abs(upper - pivot)) {
                upper = mid;
            } else {
                // With upper just one above, mid equals lower and the assignment below would
                // repeat forever.
                if (lower == mid) {
                    found = true;
                    break;
                }
                lower = mid;
            }
        } else if (ascending) {
            // Not enough chroma at mid: move towards the peak, upwards here and downwards in the
            // last branch.
            lower = mid + 1;
        } else {
            upper = mid;
        }
    }
    (void)found;
    p.key_ = Hct::from(hue, chroma, lower);
    return p;
}

// Solves each tone once and then serves it from the cache, keyed by the exact double. The cache is
// written although the method is const, so one palette must not be used by several threads without
// a lock.
quint32 TonalPalette::tone(double t) const {
    auto it = cache_.find(t);
    if (it != cache_.end()) return it->second;
    const quint32 argb = solveToArgb(hue_, chroma_, t);
    cache_.emplace(t, argb);
    return argb;
}

namespace contrast {

namespace {
// The contrast ratio on a 0 to 100 scale; the order of the arguments doesn't matter. White on
// black is 105 / 5 = 21, the maximum.
double ratioOfYs(double y1, double y2) {
    const double lighterY = y1 > y2 ? y1 : y2;
    const double darkerY = lighterY == y2 ? y1 : y2;
    return (lighterY + 5.0) / (darkerY + 5.0);
}
}  // namespace

double ratioOfTones(double a, double b) {
    a = std::clamp(a, 0.0, 100.0);
    b = std::clamp(b, 0.0, 100.0);
    return ratioOfYs(yFromLstar(a), yFromLstar(b));
}

// Solves the ratio formula for the lighter luminance, or returns -1 if no tone up to 100 reaches
// it. For tone 40 and ratio 3 the luminance is about 43.8, tone 72.1, and the result is 72.5 with
// the extra 0.4 that leaves a margin above the ratio.
double lighter(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) return -1.0;
    const double darkY = yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
    const double value = lstarFromY(lightY) + 0.4;
    return value < 0 || value > 100 ? -1 : value;
}

// The mirror image of lighter, with the margin taken downwards. For tone 50 and ratio 7 the
// luminance would be about -1.7, so the result is -1.
double darker(double tone, double ratio) {
    if (tone < 0.0 || tone > 100.0) return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double real = ratioOfYs(lightY, darkY);
    if (real < ratio && std::abs(real - ratio) > 0.04) return -1;
    const double value = lstarFromY(darkY) - 0.4;
    return value < 0 || value > 100 ? -1 : value;
}

// Falls back to white, so the ratio may be missed; callers that depend on it must measure again,
// as foregroundTone does.
double lighterUnsafe(double tone, double ratio) {
    const double v = lighter(tone, ratio);
    return v < 0.0 ? 100.0 : v;
}
// Falls back to black under the same condition.
double darkerUnsafe(double tone, double ratio) {
    const double v = darker(tone, ratio);
    return v < 0.0 ? 0.0 : v;
}

}  // namespace contrast
}  // namespace fenwa::hct
