#pragma once

#include <QImage>
#include <atomic>

#include <gdal.h>

namespace gisphoto {

// Which bands make the colours of a dataset.
struct BandLayout {
    int bands = 1; // bands read: 1 (grey or palette), 3 or 4
    bool alpha = false;
    GDALColorTableH palette = nullptr;

    explicit BandLayout(GDALDatasetH ds) {
        const int count = GDALGetRasterCount(ds);
        GDALRasterBandH first = GDALGetRasterBand(ds, 1);
        if (GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex)
            palette = GDALGetRasterColorTable(first);
        if (!palette && count >= 3) {
            bands = 3;
            if (count >= 4 &&
                GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, 4)) == GCI_AlphaBand) {
                bands = 4;
                alpha = true;
            }
        }
    }
};

// Reads the fractional source window into an RGBA8888 image of size w x h;
// a null image when the read failed (GDAL or its decoder reported an error)
// or was cancelled. GDAL's work, with `decoderBytes` for the blocks being
// decoded, is set aside from the decode budget first.
QImage readRgba(GDALDatasetH ds, double x0, double y0, double x1, double y1, int w, int h,
                GDALRIOResampleAlg resampling, qint64 decoderBytes,
                const std::atomic<bool>* cancel);

// The whole photo reduced `factor` times (a power of two), each copy pixel the
// mean of the pixels under it. Read from the coarsest overview that is at most
// that much reduced (JPEG's reduced decoding counts as one), in strips of
// whole blocks. `decoderBytes`: as for readRgba.
QImage decodeCopy(GDALDatasetH ds, int factor, qint64 decoderBytes,
                  const std::atomic<bool>* cancel);

} // namespace gisphoto
