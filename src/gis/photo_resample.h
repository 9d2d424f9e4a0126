#pragma once

#include <QImage>
#include <atomic>
#include <cstdint>
#include <functional>

namespace gisphoto {

// Read pixels averaged into one copy pixel along each axis, at most: beyond
// this the file is sampled (nearest) first. 8 x 8 samples per copy pixel keep
// a photo free of aliasing, and reading every full-size pixel of a tiled TIFF
// costs GDAL three times its decoding.
constexpr int MaxSamplesPerCopyPixel = 4;

// Fills `rows` read pixels (each `sample` full-size pixels square) from
// full-size row y0 up to y1, `lw` RGBA pixels a row; false when it failed.
using StripReader = std::function<bool(int y0, int y1, uint8_t* strip, int lw, int rows)>;

// A photo of width x height full-size pixels reduced `factor` times (a power
// of two), each copy pixel the mean of the k x k read pixels under it, read
// in strips of `stripRows` read pixels (a multiple of k): a cancel stops it at
// the next strip. The strip and the copy, with `decoderBytes` that the
// reader holds besides, are set aside from the decode budget first (waiting
// for it; DecodeTooLarge when they exceed it).
QImage averageCopy(int width, int height, int sample, int k, int stripRows, bool grey,
                   qint64 decoderBytes, const StripReader& read, const std::atomic<bool>* cancel);

// Area-weighted resampling of a window of `copy` (fractional copy pixels) to w x h.
QImage resample(const QImage& copy, double u0, double v0, double u1, double v1, int w, int h);

} // namespace gisphoto
