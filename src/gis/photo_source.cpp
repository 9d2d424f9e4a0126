#include "gis/photo_source.h"

#include "gis/layer.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <numeric>
#include <optional>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace gisphoto {

namespace {

std::atomic<qint64> decodeCount{0};
std::atomic<qint64> copyHitCount{0};
std::atomic<qint64> cancelCount{0};

// Files with an open handle, the most recently read first, and the file
// descriptors they hold together.
class FilePool {
public:
    void touch(Source* source) {
        std::lock_guard lock(m_mutex);
        if (!remove(source))
            m_descriptors += source->descriptors();
        m_open.push_front(source);
        // Busy files are passed over; the pool can run over the bound by the
        // reads running at this moment, never by idle files.
        for (auto it = m_open.end(); m_descriptors > MaxOpenFiles && it != m_open.begin();) {
            --it;
            if (*it != source && (*it)->tryClose()) {
                m_descriptors -= (*it)->descriptors();
                it = m_open.erase(it);
            }
        }
    }
    void forget(Source* source) {
        std::lock_guard lock(m_mutex);
        if (remove(source))
            m_descriptors -= source->descriptors();
    }
    int count() {
        std::lock_guard lock(m_mutex);
        return m_descriptors;
    }

private:
    bool remove(Source* source) {
        const auto it = std::find(m_open.begin(), m_open.end(), source);
        if (it == m_open.end())
            return false;
        m_open.erase(it);
        return true;
    }

    std::mutex m_mutex;
    std::list<Source*> m_open;
    int m_descriptors = 0;
};

// The pool and the cache below live until the process ends: decoder threads
// may still use them while static objects are destroyed.
FilePool& filePool() {
    static FilePool* pool = new FilePool;
    return *pool;
}

// Downsampled copies of whole photos (RGBA8888), by file and reduction
// factor, the least recently used dropped beyond the budget.
class CopyCache {
public:
    // The coarsest copy at most `factor` times reduced, with its factor.
    QImage find(const Source* source, int factor, int& found) {
        std::lock_guard lock(m_mutex);
        auto it = m_copies.upper_bound({source, factor});
        if (it == m_copies.begin())
            return {};
        --it;
        if (it->first.first != source)
            return {};
        it->second.lastUse = ++m_clock;
        found = it->first.second;
        return it->second.image;
    }
    void insert(const Source* source, int factor, const QImage& image) {
        std::lock_guard lock(m_mutex);
        auto& entry = m_copies[{source, factor}];
        m_bytes -= entry.image.sizeInBytes();
        entry.image = image;
        entry.lastUse = ++m_clock;
        m_bytes += image.sizeInBytes();
        while (m_bytes > CopyBudgetBytes && !m_copies.empty()) {
            auto oldest = std::min_element(m_copies.begin(), m_copies.end(), [](auto& a, auto& b) {
                return a.second.lastUse < b.second.lastUse;
            });
            m_bytes -= oldest->second.image.sizeInBytes();
            m_copies.erase(oldest);
        }
    }
    // The most detailed copy of the photo, whatever its factor.
    QImage finest(const Source* source) {
        std::lock_guard lock(m_mutex);
        const auto it = m_copies.lower_bound({source, 0});
        return it != m_copies.end() && it->first.first == source ? it->second.image : QImage();
    }
    void clear() {
        std::lock_guard lock(m_mutex);
        m_copies.clear();
        m_bytes = 0;
    }
    void forget(const Source* source) {
        std::lock_guard lock(m_mutex);
        auto it = m_copies.lower_bound({source, 0});
        while (it != m_copies.end() && it->first.first == source) {
            m_bytes -= it->second.image.sizeInBytes();
            it = m_copies.erase(it);
        }
    }
    qint64 bytes() {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }

private:
    struct Entry {
        QImage image;
        quint64 lastUse = 0;
    };
    std::mutex m_mutex;
    std::map<std::pair<const Source*, int>, Entry> m_copies;
    qint64 m_bytes = 0;
    quint64 m_clock = 0;
};

CopyCache& copyCache() {
    static CopyCache* cache = new CopyCache;
    return *cache;
}

int CPL_STDCALL stopWhenCancelled(double, const char*, void* flag) {
    return flag && static_cast<const std::atomic<bool>*>(flag)->load() ? FALSE : TRUE;
}

bool cancelled(const std::atomic<bool>* cancel) {
    if (cancel && cancel->load()) {
        ++cancelCount;
        return true;
    }
    return false;
}

// A colour of a transparent zone: "$AARRGGBB" (Delphi hex), "0x..", "#RRGGBB" or decimal.
bool parseZoneColour(QString text, QRgb& out) {
    text = text.trimmed();
    bool ok = false;
    qulonglong v = 0;
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('#')))
        v = text.mid(1).toULongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else
        v = text.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<QRgb>(v);
    return true;
}

struct Zone {
    int rMin, rMax, gMin, gMax, bMin, bMax;
    bool contains(int r, int g, int b) const {
        return r >= rMin && r <= rMax && g >= gMin && g <= gMax && b >= bMin && b <= bMax;
    }
};

std::vector<Zone> parseZones(const QStringList& entries) {
    std::vector<Zone> zones;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(','));
        if (parts.size() != 2)
            continue;
        QRgb a, b;
        if (!parseZoneColour(parts[0], a) || !parseZoneColour(parts[1], b))
            continue;
        zones.push_back({std::min(qRed(a), qRed(b)), std::max(qRed(a), qRed(b)),
                         std::min(qGreen(a), qGreen(b)), std::max(qGreen(a), qGreen(b)),
                         std::min(qBlue(a), qBlue(b)), std::max(qBlue(a), qBlue(b))});
    }
    return zones;
}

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
// a null image when the read failed or was cancelled.
QImage readRgba(GDALDatasetH ds, double x0, double y0, double x1, double y1, int w, int h,
                GDALRIOResampleAlg resampling, const std::atomic<bool>* cancel) {
    const int width = GDALGetRasterXSize(ds), height = GDALGetRasterYSize(ds);
    const int xoff = std::clamp(static_cast<int>(std::floor(x0)), 0, width - 1);
    const int yoff = std::clamp(static_cast<int>(std::floor(y0)), 0, height - 1);
    const int xsize = std::max(1, std::min(width - xoff, static_cast<int>(std::ceil(x1)) - xoff));
    const int ysize = std::max(1, std::min(height - yoff, static_cast<int>(std::ceil(y1)) - yoff));
    const BandLayout layout(ds);
    QImage image(w, h, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    image.fill(Qt::white); // alpha 255 where only colour bands are read
    int bandMap[4] = {1, 2, 3, 4};
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = resampling;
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
    if (err != CE_None)
        return {};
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
// the next strip.
QImage averageCopy(int width, int height, int sample, int k, int stripRows, bool grey,
                   const StripReader& read, const std::atomic<bool>* cancel) {
    const int shift = std::countr_zero(static_cast<unsigned>(k));
    const int lw = (width + sample - 1) / sample, lh = (height + sample - 1) / sample;
    const int cw = (lw + k - 1) / k, ch = (lh + k - 1) / k;
    QImage copy(cw, ch, QImage::Format_RGBA8888);
    if (copy.isNull())
        return {};
    std::vector<uint8_t> strip(static_cast<size_t>(lw) * stripRows * 4, 255);
    std::vector<uint32_t> sums(static_cast<size_t>(cw) * 4);
    for (int top = 0; top < lh; top += stripRows) {
        if (cancel && cancel->load())
            return {};
        const int rows = std::min(stripRows, lh - top);
        if (!read(top * sample, std::min(height, (top + rows) * sample), strip.data(), lw, rows))
            return {};
        for (int r0 = 0; r0 < rows; r0 += k) {
            const int cy = (top + r0) >> shift;
            const int cellRows = std::min(k, rows - r0);
            std::fill(sums.begin(), sums.end(), 0u);
            for (int r = r0; r < r0 + cellRows; ++r) {
                const uint8_t* src = strip.data() + static_cast<size_t>(r) * lw * 4;
                for (int cx = 0; cx < cw; ++cx) {
                    uint32_t* sum = sums.data() + static_cast<size_t>(cx) * 4;
                    const int n = std::min(k, lw - (cx << shift));
                    uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
                    for (int j = 0; j < n; ++j, src += 4) {
                        s0 += src[0];
                        s1 += src[1];
                        s2 += src[2];
                        s3 += src[3];
                    }
                    sum[0] += s0;
                    sum[1] += s1;
                    sum[2] += s2;
                    sum[3] += s3;
                }
            }
            uint8_t* out = copy.scanLine(cy);
            for (int cx = 0; cx < cw; ++cx, out += 4) {
                const uint32_t cells = uint32_t(std::min(k, lw - (cx << shift))) * cellRows;
                const uint32_t* sum = sums.data() + static_cast<size_t>(cx) * 4;
                for (int c = 0; c < 4; ++c)
                    out[c] = static_cast<uint8_t>((sum[c] + cells / 2) / cells);
                if (grey)
                    out[1] = out[2] = out[0];
            }
        }
    }
    return copy;
}

// The whole photo reduced `factor` times (a power of two), each copy pixel the
// mean of the pixels under it. Read from the coarsest overview that is at most
// that much reduced (JPEG's reduced decoding counts as one), in strips of
// whole blocks.
QImage decodeCopy(GDALDatasetH ds, int factor, const std::atomic<bool>* cancel) {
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
    const int step = std::max(1, factor / level / MaxSamplesPerCopyPixel);
    const int sample = level * step; // full-size pixels per read pixel
    const int k = factor / sample;   // read pixels per copy pixel, each way
    const BandLayout layout(ds);
    int blockW = 0, blockH = 0;
    GDALGetBlockSize(first, &blockW, &blockH);
    const int blockRows = sample == 1 ? std::max(1, blockH) : std::max(1, 256 / sample);
    const int stripRows = std::max(k, (blockRows + k - 1) / k * k);
    int bandMap[4] = {1, 2, 3, 4};
    QuietGdal quiet;
    const auto read = [&](int y0, int y1, uint8_t* strip, int lw, int rows) {
        GDALRasterIOExtraArg extra;
        INIT_RASTERIO_EXTRA_ARG(extra);
        return GDALDatasetRasterIOEx(ds, GF_Read, 0, y0, std::min(width, lw * sample), y1 - y0,
                                     strip, lw, rows, GDT_Byte, layout.bands, bandMap, 4, 4 * lw, 1,
                                     &extra) == CE_None;
    };
    return averageCopy(width, height, sample, k, stripRows, layout.bands == 1, read, cancel);
}

// A tiled TIFF of YCbCr JPEG tiles, read tile by tile through the JPEG
// decoder at 1/2, 1/4 or 1/8 of the size. GDAL decodes such tiles reduced as
// well, but opens a JPEG dataset for every tile under process-wide locks, so
// that eight threads decode hardly three times as many photos as one.
class JpegTiles {
public:
    // The tiles of the file `ds` was opened from; none when the file is
    // another kind, has overviews or misses tiles.
    static std::optional<JpegTiles> of(GDALDatasetH ds, const QByteArray& path) {
        GDALRasterBandH first = GDALGetRasterBand(ds, 1);
        const char* compression = GDALGetMetadataItem(ds, "COMPRESSION", "IMAGE_STRUCTURE");
        const char* interleave = GDALGetMetadataItem(ds, "INTERLEAVE", "IMAGE_STRUCTURE");
        GDALDriverH driver = GDALGetDatasetDriver(ds);
        if (!driver || qstrcmp(GDALGetDriverShortName(driver), "GTiff") != 0 ||
            qstrcmp(compression, "YCbCr JPEG") != 0 || qstrcmp(interleave, "PIXEL") != 0 ||
            GDALGetRasterCount(ds) != 3 || GDALGetRasterDataType(first) != GDT_Byte ||
            GDALGetOverviewCount(first) != 0)
            return std::nullopt;
        JpegTiles tiles;
        tiles.m_path = path;
        tiles.m_width = GDALGetRasterXSize(ds);
        tiles.m_height = GDALGetRasterYSize(ds);
        GDALGetBlockSize(first, &tiles.m_tileW, &tiles.m_tileH);
        if (tiles.m_tileW % 8 != 0 || tiles.m_tileH % 8 != 0 || tiles.m_tileW <= 0 ||
            tiles.m_tileH <= 0 || tiles.m_tileW >= tiles.m_width)
            return std::nullopt;
        tiles.m_across = (tiles.m_width + tiles.m_tileW - 1) / tiles.m_tileW;
        const int down = (tiles.m_height + tiles.m_tileH - 1) / tiles.m_tileH;
        tiles.m_tiles.reserve(static_cast<size_t>(tiles.m_across) * down);
        char key[64];
        for (int ty = 0; ty < down; ++ty) {
            for (int tx = 0; tx < tiles.m_across; ++tx) {
                std::snprintf(key, sizeof key, "BLOCK_OFFSET_%d_%d", tx, ty);
                const char* offset = GDALGetMetadataItem(first, key, "TIFF");
                std::snprintf(key, sizeof key, "BLOCK_SIZE_%d_%d", tx, ty);
                const char* size = GDALGetMetadataItem(first, key, "TIFF");
                const Tile tile{offset ? std::strtoull(offset, nullptr, 10) : 0,
                                size ? std::strtoull(size, nullptr, 10) : 0};
                if (tile.offset == 0 || tile.size < 4 || tile.size > (64u << 20))
                    return std::nullopt;
                tiles.m_tiles.push_back(tile);
            }
        }
        return tiles;
    }

    // The whole photo reduced `factor` times, as decodeCopy makes it, with
    // one file descriptor; a null image when it failed or was cancelled.
    QImage decodeCopy(int factor, const std::atomic<bool>* cancel) const {
        VSILFILE* file = VSIFOpenL(m_path.constData(), "rb");
        if (!file)
            return {};
        const std::unique_ptr<VSILFILE, int (*)(VSILFILE*)> closer(file, VSIFCloseL);
        const QByteArray tables = jpegTables(file);
        const int sample = std::min(8, factor / MaxSamplesPerCopyPixel);
        const int k = factor / sample;
        const int tileRows = m_tileH / sample; // read pixels of a tile, each way
        const int tileCols = m_tileW / sample;
        const int stripRows = std::lcm(tileRows, k);
        QByteArray stream;
        const auto read = [&](int y0, int y1, uint8_t* strip, int lw, int rows) {
            for (int ty = y0 / m_tileH; ty * m_tileH < y1; ++ty) {
                const int row0 = ty * tileRows - y0 / sample; // first strip row of the tile
                const int n = std::min(tileRows, rows - row0);
                for (int tx = 0; tx < m_across; ++tx) {
                    const Tile& tile = m_tiles[static_cast<size_t>(ty) * m_across + tx];
                    const QImage image = decodeTile(file, tile, tables, stream, tileCols, tileRows);
                    if (image.isNull())
                        return false;
                    const int cols = std::min(tileCols, lw - tx * tileCols);
                    for (int r = 0; r < n; ++r)
                        std::memcpy(strip +
                                        (static_cast<size_t>(row0 + r) * lw + tx * tileCols) * 4,
                                    image.constScanLine(r), static_cast<size_t>(cols) * 4);
                }
            }
            return true;
        };
        return averageCopy(m_width, m_height, sample, k, stripRows, false, read, cancel);
    }

    // Worth reading this way: the copy is read at a reduced size.
    static bool reduces(int factor) { return factor / MaxSamplesPerCopyPixel >= 2; }

private:
    struct Tile {
        unsigned long long offset = 0, size = 0;
    };

    // The JPEG tables shared by the tiles (TIFF tag 347) of a classic TIFF's
    // first image; empty when the tiles carry their own.
    static QByteArray jpegTables(VSILFILE* file) {
        unsigned char head[8];
        if (VSIFReadL(head, 1, 8, file) != 8)
            return {};
        const bool little = head[0] == 'I';
        const auto u16 = [little](const unsigned char* p) {
            return little ? unsigned(p[0] | p[1] << 8) : unsigned(p[1] | p[0] << 8);
        };
        const auto u32 = [little, &u16](const unsigned char* p) {
            return little ? u16(p) | u16(p + 2) << 16 : u16(p + 2) | u16(p) << 16;
        };
        if (u16(head + 2) != 42 || VSIFSeekL(file, u32(head + 4), SEEK_SET) != 0)
            return {};
        unsigned char count[2];
        if (VSIFReadL(count, 1, 2, file) != 2)
            return {};
        std::vector<unsigned char> entries(size_t(u16(count)) * 12);
        if (VSIFReadL(entries.data(), 1, entries.size(), file) != entries.size())
            return {};
        for (size_t i = 0; i < entries.size(); i += 12) {
            const unsigned char* e = entries.data() + i;
            const unsigned length = u32(e + 4);
            if (u16(e) != 347 || u16(e + 2) != 7 || length < 4 || length > (1u << 20))
                continue;
            QByteArray tables(static_cast<qsizetype>(length), Qt::Uninitialized);
            if (length <= 4)
                std::memcpy(tables.data(), e + 8, length);
            else if (VSIFSeekL(file, u32(e + 8), SEEK_SET) != 0 ||
                     VSIFReadL(tables.data(), 1, length, file) != length)
                return {};
            return tables;
        }
        return {};
    }

    // One tile decoded at cols x rows (RGBA8888); the tables stand in for the
    // tile stream's own start of image.
    static QImage decodeTile(VSILFILE* file, const Tile& tile, const QByteArray& tables,
                             QByteArray& stream, int cols, int rows) {
        const bool shared =
            tables.size() >= 4 && tables.startsWith("\xFF\xD8") && tables.endsWith("\xFF\xD9");
        const qsizetype head = shared ? tables.size() - 2 : 0;
        stream.resize(head + static_cast<qsizetype>(tile.size));
        if (shared)
            std::memcpy(stream.data(), tables.constData(), static_cast<size_t>(head));
        if (VSIFSeekL(file, tile.offset, SEEK_SET) != 0 ||
            VSIFReadL(stream.data() + head, 1, tile.size, file) != tile.size)
            return {};
        if (shared) {
            if (!stream.mid(head, 2).startsWith("\xFF\xD8"))
                return {};
            stream.remove(head, 2);
        }
        QBuffer buffer(&stream);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        reader.setScaledSize(QSize(cols, rows));
        QImage image = reader.read();
        if (image.size() != QSize(cols, rows))
            return {};
        return image.convertToFormat(QImage::Format_RGBA8888);
    }

    QByteArray m_path;
    int m_width = 0, m_height = 0, m_tileW = 0, m_tileH = 0, m_across = 0;
    std::vector<Tile> m_tiles;
};

// Area-weighted resampling of a window of `copy` (fractional copy pixels) to w x h.
QImage resample(const QImage& copy, double u0, double v0, double u1, double v1, int w, int h) {
    struct Tap {
        int index;
        float weight;
    };
    // Copy pixels under each output pixel along one axis, with their share.
    auto taps = [](double from, double to, int out, int limit, std::vector<int>& start,
                   std::vector<Tap>& all) {
        const double step = (to - from) / out;
        start.assign(out + 1, 0);
        all.clear();
        for (int i = 0; i < out; ++i) {
            start[i] = static_cast<int>(all.size());
            const double a = from + i * step, b = a + step;
            double total = 0;
            for (int k = static_cast<int>(std::floor(a)); k < b; ++k) {
                const double share = std::min(b, k + 1.0) - std::max(a, double(k));
                if (share <= 0)
                    continue;
                all.push_back({std::clamp(k, 0, limit - 1), float(share)});
                total += share;
            }
            for (size_t t = start[i]; t < all.size(); ++t)
                all[t].weight = float(all[t].weight / total);
        }
        start[out] = static_cast<int>(all.size());
    };
    std::vector<int> xs, ys;
    std::vector<Tap> xt, yt;
    taps(u0, u1, w, copy.width(), xs, xt);
    taps(v0, v1, h, copy.height(), ys, yt);
    QImage out(w, h, QImage::Format_RGBA8888);
    std::vector<float> row(static_cast<size_t>(copy.width()) * 4);
    for (int y = 0; y < h; ++y) {
        // Rows blended first, then the columns of that blend.
        std::fill(row.begin(), row.end(), 0.0f);
        for (int t = ys[y]; t < ys[y + 1]; ++t) {
            const uint8_t* src = copy.constScanLine(yt[t].index);
            const float wy = yt[t].weight;
            for (size_t i = 0; i < row.size(); ++i)
                row[i] += wy * src[i];
        }
        uint8_t* dst = out.scanLine(y);
        for (int x = 0; x < w; ++x, dst += 4) {
            float c[4] = {0, 0, 0, 0};
            for (int t = xs[x]; t < xs[x + 1]; ++t) {
                const float* s = row.data() + static_cast<size_t>(xt[t].index) * 4;
                for (int k = 0; k < 4; ++k)
                    c[k] += xt[t].weight * s[k];
            }
            for (int k = 0; k < 4; ++k)
                dst[k] = static_cast<uint8_t>(std::clamp(std::lround(c[k]), 0L, 255L));
        }
    }
    return out;
}

// The drawn pixels: zones made transparent, colours adjusted, premultiplied.
QImage applyStyle(const QImage& rgba, const PixelStyle& style) {
    const auto adjust = [](int v, int percent) {
        return std::clamp(v + std::clamp(percent, -100, 100) * 255 / 100, 0, 255);
    };
    const std::vector<Zone> zones = parseZones(style.Zones);
    const bool adjusting = style.Red != 0 || style.Green != 0 || style.Blue != 0;
    QImage out(rgba.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < rgba.height(); ++y) {
        const uint8_t* src = rgba.constScanLine(y);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < rgba.width(); ++x, src += 4) {
            int r = src[0], g = src[1], b = src[2];
            const int a = src[3];
            bool transparent = a == 0;
            for (const Zone& z : zones) {
                if (z.contains(r, g, b)) {
                    transparent = true;
                    break;
                }
            }
            if (transparent) {
                line[x] = 0;
                continue;
            }
            if (adjusting) {
                r = adjust(r, style.Red);
                g = adjust(g, style.Green);
                b = adjust(b, style.Blue);
            }
            line[x] = qPremultiply(qRgba(r, g, b, a));
        }
    }
    return out;
}

} // namespace

QuietGdal::QuietGdal() {
    CPLPushErrorHandlerEx(
        [](CPLErr err, CPLErrorNum num, const char* msg) { handler(err, num, msg); }, this);
}

QuietGdal::~QuietGdal() {
    CPLPopErrorHandler();
}

void QuietGdal::handler(int err, CPLErrorNum, const char* msg) {
    auto* self = static_cast<QuietGdal*>(CPLGetErrorHandlerUserData());
    if (self && err >= CE_Failure && self->m_first.isEmpty())
        self->m_first = QString::fromUtf8(msg ? msg : "");
}

void useRasterCacheBudget() {
    static std::once_flag once;
    std::call_once(once, [] { GDALSetCacheMax64(RasterCacheBytes); });
}

PixelStyle PixelStyle::of(const TGIS_ParamsPixel& pixel) {
    return {pixel.Red, pixel.Green, pixel.Blue, pixel.TransparentZones};
}

Stats stats() {
    return {decodeCount.load(), copyHitCount.load(), cancelCount.load(), filePool().count(),
            copyCache().bytes()};
}

void dropKeptCopies() {
    copyCache().clear();
}

QThreadPool& decoders() {
    static QThreadPool* pool = [] {
        auto* created = new QThreadPool;
        created->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
        // The viewers are gone by then and have stopped their decoding: the
        // reads still running end at their next strip.
        qAddPostRoutine([] { decoders().waitForDone(); });
        return created;
    }();
    return *pool;
}

void startDecode(std::function<void()> work) {
    decoders().start([work = std::move(work)] {
#ifdef Q_OS_LINUX
        // Decoders yield the processor to the user-interface thread, so that
        // a busy machine delays photos rather than the user's input.
        thread_local const bool yielding = setpriority(PRIO_PROCESS, gettid(), 5) == 0;
        (void)yielding;
#endif
        work();
    });
}

Source::Source(const QString& path, GDALDatasetH dataset, const double geoTransform[6])
    : m_path(QFile::encodeName(path)), m_width(GDALGetRasterXSize(dataset)),
      m_height(GDALGetRasterYSize(dataset)), m_dataset(dataset) {
    std::copy(geoTransform, geoTransform + 6, m_gt);
    m_palette = BandLayout(dataset).palette != nullptr;
    // Overviews kept beside the photo (.ovr) are one more file; without them
    // GDAL opens JPEG's reduced decodings as files of their own.
    GDALDriverH driver = GDALGetDatasetDriver(dataset);
    if (QFile::exists(path + QStringLiteral(".ovr")))
        ++m_descriptors;
    else if (driver && qstrcmp(GDALGetDriverShortName(driver), "JPEG") == 0)
        m_descriptors += GDALGetOverviewCount(GDALGetRasterBand(dataset, 1));
    filePool().touch(this);
}

Source::~Source() {
    filePool().forget(this);
    copyCache().forget(this);
    if (m_dataset)
        GDALClose(m_dataset);
}

TGIS_Extent Source::extent() const {
    return {m_gt[0], m_gt[3] + m_height * m_gt[5], m_gt[0] + m_width * m_gt[1], m_gt[3]};
}

GDALDatasetH Source::acquire() {
    if (!m_dataset) {
        QuietGdal quiet;
        m_dataset = GDALOpenEx(m_path.constData(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr,
                               nullptr, nullptr);
        // A file replaced by one of another size no longer fits the placement read at opening.
        if (m_dataset && (GDALGetRasterXSize(m_dataset) != m_width ||
                          GDALGetRasterYSize(m_dataset) != m_height)) {
            GDALClose(m_dataset);
            m_dataset = nullptr;
        }
    }
    if (m_dataset)
        filePool().touch(this);
    return m_dataset;
}

bool Source::tryClose() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (!lock.owns_lock())
        return false;
    if (m_dataset)
        GDALClose(m_dataset);
    m_dataset = nullptr;
    return true;
}

void Source::releaseFile() {
    std::unique_lock lock(m_mutex, std::try_to_lock);
    if (lock.owns_lock())
        closeFile();
}

void Source::closeFile() {
    if (!m_dataset)
        return;
    GDALClose(m_dataset);
    m_dataset = nullptr;
    filePool().forget(this);
}

GDALDatasetH Source::startRead(const std::atomic<bool>* cancel) {
    if (cancelled(cancel))
        return nullptr;
    GDALDatasetH ds = acquire();
    if (ds)
        ++decodeCount;
    return ds;
}

QImage Source::copyFor(int factor, const std::atomic<bool>* cancel, bool mayRead) {
    int found = 0;
    QImage copy = copyCache().find(this, factor, found);
    if (!copy.isNull()) {
        ++copyHitCount;
        return copy;
    }
    if (!mayRead)
        return {};
    std::lock_guard lock(m_mutex);
    // Another view may have made it while this one waited for the file.
    copy = copyCache().find(this, factor, found);
    if (!copy.isNull()) {
        ++copyHitCount;
        return copy;
    }
    GDALDatasetH ds = startRead(cancel);
    if (!ds)
        return {};
    std::optional<JpegTiles> tiles;
    if (JpegTiles::reduces(factor))
        tiles = JpegTiles::of(ds, m_path);
    if (tiles) {
        // The tiles are read through a descriptor of their own: the pool
        // keeps counting the file while GDAL's is closed.
        GDALClose(m_dataset);
        m_dataset = nullptr;
        copy = tiles->decodeCopy(factor, cancel);
        filePool().forget(this);
        // A file the tile reader cannot decode is read through GDAL after all.
        if (copy.isNull() && !(cancel && cancel->load()) && (ds = acquire()))
            copy = decodeCopy(ds, factor, cancel);
    } else {
        copy = decodeCopy(ds, factor, cancel);
    }
    // The copy serves the next views at this scale: the file is not needed
    // until the view asks for more detail.
    closeFile();
    if (copy.isNull()) {
        cancelled(cancel);
        return {};
    }
    copyCache().insert(this, factor, copy);
    return copy;
}

TGIS_PixelPart Source::render(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                              const std::atomic<bool>* cancel) {
    bool needsRead = false;
    return draw(area, pixels, style, cancel, Mode::Read, needsRead);
}

TGIS_PixelPart Source::renderPreview(const TGIS_Extent& area, const QSize& pixels,
                                     const PixelStyle& style) {
    bool needsRead = false;
    return draw(area, pixels, style, nullptr, Mode::Preview, needsRead);
}

bool Source::renderKept(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                        TGIS_PixelPart& part) {
    bool needsRead = false;
    part = draw(area, pixels, style, nullptr, Mode::Kept, needsRead);
    return !needsRead;
}

TGIS_PixelPart Source::draw(const TGIS_Extent& area, const QSize& pixels, const PixelStyle& style,
                            const std::atomic<bool>* cancel, Mode mode, bool& needsRead) {
    needsRead = false;
    if (area.IsEmpty() || area.Width() <= 0 || area.Height() <= 0 || pixels.isEmpty())
        return {};
    const TGIS_Extent whole = extent();
    const TGIS_Extent covered{std::max(area.XMin, whole.XMin), std::max(area.YMin, whole.YMin),
                              std::min(area.XMax, whole.XMax), std::min(area.YMax, whole.YMax)};
    if (covered.IsEmpty() || covered.Width() <= 0 || covered.Height() <= 0)
        return {};

    // Output pixels whose centres fall on the picture.
    const double sx = pixels.width() / area.Width(); // output pixels per map unit
    const double sy = pixels.height() / area.Height();
    const int dx0 = std::max(0, static_cast<int>(std::ceil((covered.XMin - area.XMin) * sx - 0.5)));
    const int dx1 = std::min(pixels.width(),
                             static_cast<int>(std::ceil((covered.XMax - area.XMin) * sx - 0.5)));
    const int dy0 = std::max(0, static_cast<int>(std::ceil((area.YMax - covered.YMax) * sy - 0.5)));
    const int dy1 = std::min(pixels.height(),
                             static_cast<int>(std::ceil((area.YMax - covered.YMin) * sy - 0.5)));
    const int bw = dx1 - dx0, bh = dy1 - dy0;
    if (bw <= 0 || bh <= 0)
        return {};
    // Source window matching those output pixels exactly (fractional picture pixels).
    const double mx0 = area.XMin + dx0 / sx, mx1 = area.XMin + dx1 / sx;
    const double my0 = area.YMax - dy0 / sy, my1 = area.YMax - dy1 / sy;
    const double px0 = std::clamp((mx0 - m_gt[0]) / m_gt[1], 0.0, double(m_width));
    const double px1 = std::clamp((mx1 - m_gt[0]) / m_gt[1], 0.0, double(m_width));
    const double py0 = std::clamp((my0 - m_gt[3]) / m_gt[5], 0.0, double(m_height));
    const double py1 = std::clamp((my1 - m_gt[3]) / m_gt[5], 0.0, double(m_height));

    // Source pixels per output pixel; a copy reduced by `factor` still has at
    // least one pixel per output pixel.
    const double reduction = std::min((px1 - px0) / bw, (py1 - py0) / bh);
    int factor = 1;
    while (factor * 2 <= reduction && factor < (1 << 20))
        factor *= 2;
    const qint64 copyPixels =
        qint64((m_width + factor - 1) / factor) * ((m_height + factor - 1) / factor);

    QImage rgba;
    if (mode == Mode::Preview) {
        const QImage copy = copyCache().finest(this);
        if (copy.isNull()) {
            needsRead = true;
            return {};
        }
        const double fx = double(copy.width()) / m_width, fy = double(copy.height()) / m_height;
        rgba = resample(copy, px0 * fx, py0 * fy, px1 * fx, py1 * fy, bw, bh);
    } else if (factor >= 2 && copyPixels <= MaxCopyPixels && !m_palette) {
        // Palette indices cannot be averaged into a copy.
        const bool mayRead = mode == Mode::Read;
        const QImage copy = copyFor(factor, cancel, mayRead);
        if (copy.isNull()) {
            needsRead = !mayRead;
            return {};
        }
        const double fx = double(copy.width()) / m_width, fy = double(copy.height()) / m_height;
        rgba = resample(copy, px0 * fx, py0 * fy, px1 * fx, py1 * fy, bw, bh);
    } else {
        if (mode != Mode::Read) {
            needsRead = true;
            return {};
        }
        std::lock_guard lock(m_mutex);
        GDALDatasetH ds = startRead(cancel);
        if (!ds)
            return {};
        // GDAL picks overviews (and JPEG's reduced decoding) when the buffer is
        // smaller than the window, so a large picture is never read whole.
        rgba = readRgba(ds, px0, py0, px1, py1, bw, bh,
                        (px1 - px0) > bw * 1.5 ? GRIORA_Average : GRIORA_NearestNeighbour, cancel);
        if (rgba.isNull()) {
            cancelled(cancel);
            return {};
        }
    }
    if (cancelled(cancel))
        return {};
    return {applyStyle(rgba, style), QPoint(dx0, dy0)};
}

} // namespace gisphoto
