/*
 * Reads photos through GDAL into RGBA8888 images in two ways: a fractional window resampled by
 * GDAL to the size asked for, or a reduced copy of the whole photo averaged by averageCopy. Both
 * set their memory aside with DecodeReservation first and pass the cancel flag down, to GDAL's
 * progress callback or to averageCopy between strips. A read counts as failed when GDAL returns an
 * error or QuietGdal saw one, and then gives a null image.
 */
#include "gis/photo_gdal_read.h"

#include "gis/photo_memory.h"
#include "gis/photo_resample.h"
#include "gis/photo_source.h"

#include <algorithm>
#include <cmath>

namespace gisphoto {

namespace {

// GDAL's progress callback: returning FALSE makes GDAL abandon the read with an error, so a set
// flag ends the read at its next progress report, while a null flag lets it go on.
int CPL_STDCALL stopWhenCancelled(double, const char*, void* flag) {
    return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? FALSE : TRUE;
}

} // namespace

QImage readRgba(GDALDatasetH ds, double x0, double y0, double x1, double y1, int w, int h,
                GDALRIOResampleAlg resampling, qint64 decoderBytes,
                const std::atomic<bool>* cancel) {
    const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
    // The whole pixels the fractional window touches, kept inside the raster and at least one
    // pixel each way: x0 = 10.4, x1 = 20.2 and width 100 give xoff 10 and xsize min(90, 21 - 10) =
    // 11.
    const int xoff = std::clamp(static_cast<int>(std::floor(x0)), 0, width - 1);
    const int yoff = std::clamp(static_cast<int>(std::floor(y0)), 0, height - 1);
    const int xsize = std::max(1, std::min(width - xoff, static_cast<int>(std::ceil(x1)) - xoff));
    const int ysize = std::max(1, std::min(height - yoff, static_cast<int>(std::ceil(y1)) - yoff));
    const BandLayout layout(ds);
    // GDAL's strip of the window (the window's width, a block high) and the
    // blocks being decoded: what the file makes the read hold. The picture
    // itself is the size the caller asks for (a view, a printed map).
    int blockW = 0, blockH = 0;
    GDALGetBlockSize(GDALGetRasterBand(ds, 1), &blockW, &blockH);
    const double need = double(xsize) * std::max(1, blockH) * 4 + decoderBytes;
    if (need > double(DecodeBudgetBytes))
        throw DecodeTooLarge();
    const DecodeReservation reserved(static_cast<qint64>(need), cancel);
    if (!reserved.granted())
        return {};
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    image.fill(Qt::white); // alpha 255 where only colour bands are read
    int bandMap[4] = {1, 2, 3, 4};
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = resampling;
    // GDAL reads from the fractional window set here, and the whole-pixel window above only bounds
    // it; the 1e-9 floor keeps a zero-width window from giving GDAL a zero size.
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = x0;
    extra.dfYOff = y0;
    extra.dfXSize = std::max(x1 - x0, 1e-9);
    extra.dfYSize = std::max(y1 - y0, 1e-9);
    extra.pfnProgress = cancel ? stopWhenCancelled : nullptr;
    extra.pProgressData = const_cast<std::atomic<bool>*>(cancel);
    QuietGdal quiet;
    const CPLErr err =
        GDALDatasetRasterIOEx(ds, GF_Read, xoff, yoff, xsize, ysize, image.bits(), w, h, GDT_Byte,
                              layout.bands, bandMap, 4, image.bytesPerLine(), 1, &extra);
    // A decoder's complaint (libjpeg's corrupt data) is a failed read even
    // where GDAL goes on with the rest.
    if (err != CE_None || quiet.failed())
        return {};
    // A one-band read left its value in red. A palette index becomes its entry's four components,
    // or 0 where the table has no entry, and grey is copied to green and blue, with alpha kept at
    // 255 from the fill.
    if (layout.bands == 1) {
        for (int y = 0; y < h; ++y) {
            uint8_t* p = image.scanLine(y);
            for (int x = 0; x < w; ++x, p += 4) {
                if (layout.palette) {
                    const GDALColorEntry* c = GDALGetColorEntry(layout.palette, p[0]);
                    p[0] = c ? uint8_t(c->c1) : 0;
                    p[1] = c ? uint8_t(c->c2) : 0;
                    p[2] = c ? uint8_t(c->c3) : 0;
                    p[3] = c ? uint8_t(c->c4) : 0;
                } else {
                    p[1] = p[2] = p[0];
                }
            }
        }
    }
    return image;
}

QImage decodeCopy(GDALDatasetH ds, int factor, qint64 decoderBytes,
                  const std::atomic<bool>* cancel) {
    const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
    GDALRasterBandH first = GDALGetRasterBand(ds, 1);
    int level = 1;
    for (int i = 0; i < GDALGetOverviewCount(first); ++i) {
        GDALRasterBandH overview = GDALGetOverview(first, i);
        const int ow = overview ? GDALGetRasterBandXSize(overview) : 0;
        if (ow <= 0)
            continue;
        const int reduction = static_cast<int>(std::lround(double(width) / ow));
        // Only reductions that divide the factor keep copy pixels on whole
        // overview pixels.
        if (reduction > level && reduction <= factor && factor % reduction == 0)
            level = reduction;
    }
    // Past MaxSamplesPerCopyPixel read pixels per copy pixel, GDAL samples every step-th overview
    // pixel instead: factor 32 over an overview of 2 gives step 4, sample 8 and k 4, so each copy
    // pixel averages 4 x 4 read pixels.
    const int step = std::max(1, factor / level / MaxSamplesPerCopyPixel);
    const int sample = level * step; // full-size pixels per read pixel
    const int k = factor / sample;   // read pixels per copy pixel, each way
    const BandLayout layout(ds);
    int blockW = 0, blockH = 0;
    GDALGetBlockSize(first, &blockW, &blockH);
    // Strips follow the file's blocks when full-size pixels are read and cover about 256 full-size
    // rows otherwise. They are rounded up to a multiple of k so that no copy pixel's rows are
    // split between two strips.
    const int blockRows = sample == 1 ? std::max(1, blockH) : std::max(1, 256 / sample);
    const int stripRows = std::max(k, (blockRows + k - 1) / k * k);
    int bandMap[4] = {1, 2, 3, 4};
    QuietGdal quiet;
    const auto read = [&](int y0, int y1, uint8_t* strip, int lw, int rows) {
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        // lw is width / sample rounded up, so lw * sample may pass the right edge; the columns
        // read stop at the photo's width.
        const int columns = int(std::min<qint64>(width, qint64(lw) * sample));
        return GDALDatasetRasterIOEx(ds, GF_Read, 0, y0, columns, y1 - y0, strip, lw, rows,
                                     GDT_Byte, layout.bands, bandMap, 4, 4 * lw, 1,
                                     &extra) == CE_None &&
               !quiet.failed();
    };
    return averageCopy(width, height, sample, k, stripRows, layout.bands == 1, decoderBytes, read,
                       cancel);
}

} // namespace gisphoto
