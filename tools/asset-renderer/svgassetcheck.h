#pragma once

#include <QString>

// Checks that an asset SVG only uses what the asset set is drawn with: plain
// shapes, groups and gradients under a root <svg> that has a viewBox.
// Text, fonts, bitmaps, masks, clip paths and filters are refused: text and
// bitmaps do not belong in the icon set, and Qt SVG silently skips the rest,
// which would ship an asset that looks different from its source.
// Returns an empty string when the file passes, otherwise what is wrong.
QString svgAssetProblem(const QString &svgPath);
