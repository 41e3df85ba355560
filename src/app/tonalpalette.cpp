/*
 * Turns one seed colour into a full colour scheme by way of LCh, the polar form of CIE Lab, in
 * which lightness can change while hue stays put. The seed runs from gamma-encoded sRGB through
 * linear RGB, XYZ and Lab to a hue and chroma; each role then pairs a palette with a tone and
 * takes the same path backwards. Where a colour does not fit into sRGB, its chroma gives way, not
 * its hue or tone. The functions share only constants, so calls do not affect one another.
 */
#include "tonalpalette.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace TonalPalette {

namespace {

using Vector = std::array<double, 3>;
using Matrix = std::array<Vector, 3>;

// Linear sRGB to CIE XYZ (D65), and back.
constexpr Matrix rgbToXyz{{{0.4124564, 0.3575761, 0.1804375},
                           {0.2126729, 0.7151522, 0.0721750},
                           {0.0193339, 0.1191920, 0.9503041}}};
// Must stay the inverse of rgbToXyz: change one matrix and the other has to follow, or colours
// drift on the way there and back.
constexpr Matrix xyzToRgb{{{3.2404542, -1.5371385, -0.4985314},
                           {-0.9692660, 1.8760108, 0.0415560},
                           {0.0556434, -0.2040259, 1.0572252}}};

// The reference white is sRGB white itself, so that a grey of any lightness
// maps back to equal channels.
constexpr Vector whitePoint{rgbToXyz[0][0] + rgbToXyz[0][1] + rgbToXyz[0][2],
                            rgbToXyz[1][0] + rgbToXyz[1][1] + rgbToXyz[1][2],
                            rgbToXyz[2][0] + rgbToXyz[2][1] + rgbToXyz[2][2]};

// Lab replaces its cube root by a straight line near black. The two pieces meet at this ratio,
// where both give 6/29, so the curve has no jump.
constexpr double labEpsilon = 216.0 / 24389.0;
constexpr double labKappa = 24389.0 / 27.0;
// Linear channels may stray this far outside [0, 1] from rounding alone.
constexpr double gamutTolerance = 1e-7;

Vector multiply(const Matrix &m, const Vector &v)
{
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2],
            m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// Undoes the sRGB gamma, since the matrices hold for linear light only: 0.5 becomes about 0.214.
double linearized(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double gammaEncoded(double linear)
{
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
}

double labF(double t)
{
    return t > labEpsilon ? std::cbrt(t) : (labKappa * t + 16) / 116;
}

// Compares the cube with labEpsilon, so it switches branch at the same point as labF and stays its
// exact counterpart.
double labFInverse(double f)
{
    const double cube = f * f * f;
    return cube > labEpsilon ? cube : (116 * f - 16) / labKappa;
}

// The result is unclamped: channels outside [0, 1] are how inGamut recognises a colour that sRGB
// cannot show.
Vector linearRgbOf(double hue, double chroma, double lightness)
{
    const double radians = hue * std::numbers::pi / 180;
    const double a = chroma * std::cos(radians);
    const double b = chroma * std::sin(radians);
    // Reverses L = 116 * fy - 16: lightness 50 gives fy of about 0.569 and a relative luminance of
    // about 0.184.
    const double fy = (lightness + 16) / 116;
    const Vector xyz{whitePoint[0] * labFInverse(fy + a / 500),
                     whitePoint[1] * labFInverse(fy),
                     whitePoint[2] * labFInverse(fy - b / 200)};
    return multiply(xyzToRgb, xyz);
}

bool inGamut(const Vector &linear)
{
    return std::all_of(linear.begin(), linear.end(), [](double c) {
        return c >= -gamutTolerance && c <= 1 + gamutTolerance;
    });
}

QColor fromLinear(const Vector &linear)
{
    // Clamping removes the overshoot that gamutTolerance lets through, keeping the rounded channel
    // within 0 to 255.
    const auto channel = [](double c) {
        return int(std::lround(gammaEncoded(std::clamp(c, 0.0, 1.0)) * 255));
    };
    return QColor(channel(linear[0]), channel(linear[1]), channel(linear[2]));
}

// A fixed hue and chroma; calling it with a tone yields that shade.
struct Palette
{
    double hue;
    double chroma;

    QColor operator()(double t) const { return tone(hue, chroma, t); }
};

} // namespace

Lch toLch(const QColor &color)
{
    const QColor rgb = color.toRgb();
    const Vector linear{linearized(rgb.redF()), linearized(rgb.greenF()), linearized(rgb.blueF())};
    const Vector xyz = multiply(rgbToXyz, linear);
    const double fx = labF(xyz[0] / whitePoint[0]);
    const double fy = labF(xyz[1] / whitePoint[1]);
    const double fz = labF(xyz[2] / whitePoint[2]);
    const double a = 500 * (fx - fy);
    const double b = 200 * (fy - fz);
    // atan2 yields -180 to 180 degrees; negative angles are shifted up a turn, so -90 becomes 270.
    double hue = std::atan2(b, a) * 180 / std::numbers::pi;
    if (hue < 0)
        hue += 360;
    return {116 * fy - 16, std::hypot(a, b), hue};
}

QColor tone(double hue, double chroma, double tone)
{
    const double lightness = std::clamp(tone, 0.0, 100.0);
    Vector linear = linearRgbOf(hue, chroma, lightness);
    if (!inGamut(linear)) {
        // Greys are always inside sRGB, so the largest fitting chroma lies in
        // [0, chroma); bisect for it.
        double inside = 0;
        double outside = chroma;
        // Starts from the grey, so that linear holds a displayable colour matching inside from the
        // first round on.
        linear = linearRgbOf(hue, 0, lightness);
        // Each round halves the interval: a chroma of 48 takes 19 rounds to get below 1e-4.
        while (outside - inside > 1e-4) {
            const double middle = (inside + outside) / 2;
            const Vector candidate = linearRgbOf(hue, middle, lightness);
            if (inGamut(candidate)) {
                inside = middle;
                linear = candidate;
            } else {
                outside = middle;
            }
        }
    }
    return fromLinear(linear);
}

ColorScheme schemeFromSeed(const QColor &seed, bool dark)
{
    const Lch source = toLch(seed);
    // The floor of 48 keeps the accents colourful even when the seed is pale or nearly grey.
    const Palette primary{source.hue, std::max(source.chroma, 48.0)};
    const Palette secondary{source.hue, 16};
    // The hue wraps round the circle: 330 + 60 gives 30.
    const Palette tertiary{std::fmod(source.hue + 60, 360), 24};
    const Palette neutral{source.hue, 4};
    const Palette neutralVariant{source.hue, 8};
    // The error colours do not depend on the seed.
    const Palette error{25, 84};

    // Light schemes put the accents at tone 40 on white, dark schemes at 80
    // on tone 20; containers sit at 90 (light) or 30 (dark).
    const double accent = dark ? 80 : 40;
    // Tone 100 is white whatever the palette, because the bisection in tone() squeezes the chroma
    // to almost nothing there.
    const double onAccent = dark ? 20 : 100;
    const double container = dark ? 30 : 90;
    const double onContainer = dark ? 90 : 10;

    ColorScheme scheme;
    scheme.primary = primary(accent);
    scheme.onPrimary = primary(onAccent);
    scheme.primaryContainer = primary(container);
    scheme.onPrimaryContainer = primary(onContainer);
    scheme.secondary = secondary(accent);
    scheme.onSecondary = secondary(onAccent);
    scheme.secondaryContainer = secondary(container);
    scheme.onSecondaryContainer = secondary(onContainer);
    scheme.tertiary = tertiary(accent);
    scheme.onTertiary = tertiary(onAccent);
    scheme.tertiaryContainer = tertiary(container);
    scheme.onTertiaryContainer = tertiary(onContainer);
    scheme.error = error(accent);
    scheme.onError = error(onAccent);
    scheme.background = neutral(dark ? 10 : 99);
    scheme.onBackground = neutral(dark ? 90 : 10);
    scheme.surface = scheme.background;
    scheme.onSurface = scheme.onBackground;
    scheme.surfaceVariant = neutralVariant(dark ? 30 : 90);
    scheme.onSurfaceVariant = neutralVariant(dark ? 80 : 30);
    scheme.outline = neutralVariant(dark ? 60 : 50);
    // The inverse roles swap light for dark, and inversePrimary takes the accent tone of the
    // opposite mode.
    scheme.inverseSurface = neutral(dark ? 90 : 20);
    scheme.onInverseSurface = neutral(dark ? 20 : 95);
    scheme.inversePrimary = primary(dark ? 40 : 80);
    return scheme;
}

} // namespace TonalPalette
