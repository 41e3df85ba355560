#pragma once

#include "theme.h"

#include <QColor>

// Colour schemes grown from one seed colour by tonal palettes: a palette is a
// hue and a chroma in CIE LCh(ab), and its tone t is the colour of that hue
// and chroma at lightness L* = t.
namespace TonalPalette {

struct Lch
{
    double lightness = 0; // L*, 0 (black) to 100 (white)
    double chroma = 0;
    double hue = 0; // degrees, 0 <= hue < 360
};

Lch toLch(const QColor &color);

// The colour of the given hue and chroma at lightness `tone`. Where that
// colour lies outside sRGB, the chroma is reduced (hue and lightness kept)
// to the largest one that fits.
QColor tone(double hue, double chroma, double tone);

// Primary palette: the seed's hue at at least chroma 48; secondary: the same
// hue at 16; tertiary: hue + 60 at 24; neutral 4 and neutral variant 8; error:
// hue 25 at 84. Roles take the usual light or dark tones of these palettes.
ColorScheme schemeFromSeed(const QColor &seed, bool dark);

} // namespace TonalPalette
