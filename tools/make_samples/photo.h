#pragma once

#include "town.h"

#include <cstdint>
#include <vector>

namespace samples {

constexpr double kPixelSize = 0.5; // metres per photo pixel

// The whole town as one aerial image, north up, interleaved RGB bytes.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;
};

// Draws the town as an aerial photo of its survey year: land cover, water,
// roads, building shadows and roofs, with a little deterministic texture.
Image renderTown(const Town& town);

// The pixels of one map sheet cut out of the town image (left, top in pixels).
Image cutSheet(const Image& town, int left, int top, int width, int height);

} // namespace samples
