#pragma once

#include <QImage>

namespace gisphoto {

struct PixelStyle;

// The drawn pixels of an RGBA8888 image: the style's transparent zones made
// transparent, its colour adjustments applied, premultiplied (ARGB32).
QImage applyStyle(const QImage& rgba, const PixelStyle& style);

} // namespace gisphoto
