#pragma once

#include <QString>

namespace platform {

// Number texts as the system shows them: fixed decimals with the user's
// locale decimal separator and no group separators.

// "%.2f px | %.2f twp | %s": zoom (pixels per map unit), zoomEx (twips) and
// the scale text, for the zoom panel of a map window's status bar.
QString formatZoomInfo(double zoom, double zoomEx, const QString& scaleText);

// "X : %.4f | Y : %.4f": a map position in map units.
QString formatMapPosition(double x, double y);

// value with the given number of decimals ("%.3f" is decimals = 3); a NaN or
// infinite value gives "NAN" / "INF" / "-INF".
QString formatFixed(double value, int decimals);

// A whole number read from text: optional blanks before it, an optional sign,
// then decimal digits, or hexadecimal digits after "$" or "0x". Anything else,
// an empty text or a value outside 32 bits throws platform::Error
// "'<text>' は整数ではありません".
int StrToInt(const QString& text);

} // namespace platform
