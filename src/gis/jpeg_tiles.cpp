#include "gis/jpeg_tiles.h"

#include "gis/photo_memory.h"
#include "gis/photo_resample.h"
#include "gis/photo_source.h"
#include "gis/tiff_directory.h"

#include <QBuffer>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

namespace gisphoto {

std::optional<JpegTiles> JpegTiles::of(GDALDatasetH ds, const QByteArray& path) {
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
    tiles.m_across = int((qint64(tiles.m_width) + tiles.m_tileW - 1) / tiles.m_tileW);
    const int down = int((qint64(tiles.m_height) + tiles.m_tileH - 1) / tiles.m_tileH);
    // The tile count comes from the header: the table is bounded before it is made.
    if (qint64(tiles.m_across) * down * qint64(sizeof(Tile)) > DecodeBudgetBytes)
        return std::nullopt;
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

QImage JpegTiles::decodeCopy(int factor, const std::atomic<bool>* cancel) const {
    VSILFILE* file = VSIFOpenL(m_path.constData(), "rb");
    if (!file)
        return {};
    const std::unique_ptr<VSILFILE, int (*)(VSILFILE*)> closer(file, VSIFCloseL);
    const QByteArray tables = tiffJpegTables(file);
    const int sample = std::min(8, factor / MaxSamplesPerCopyPixel);
    const int k = factor / sample;
    const int tileRows = m_tileH / sample; // read pixels of a tile, each way
    const int tileCols = m_tileW / sample;
    const int stripRows = std::lcm(tileRows, k);
    QByteArray stream;
    // The coded tile and its decoding, with the tile converted.
    qint64 largest = 0;
    for (const Tile& tile : m_tiles)
        largest = std::max<qint64>(largest, qint64(tile.size));
    const qint64 tileBytes = largest + tables.size() + qint64(tileCols) * tileRows * 4 * 2;
    const auto read = [&](int y0, int y1, uint8_t* strip, int lw, int rows) {
        for (int ty = y0 / m_tileH; qint64(ty) * m_tileH < y1; ++ty) {
            const int row0 = ty * tileRows - y0 / sample; // first strip row of the tile
            const int n = std::min(tileRows, rows - row0);
            for (int tx = 0; tx < m_across; ++tx) {
                const Tile& tile = m_tiles[static_cast<size_t>(ty) * m_across + tx];
                const QImage image = decodeTile(file, tile, tables, stream, QSize(m_tileW, m_tileH),
                                                tileCols, tileRows);
                if (image.isNull())
                    return false;
                const int cols = std::min(tileCols, lw - tx * tileCols);
                for (int r = 0; r < n; ++r)
                    std::memcpy(strip + (static_cast<size_t>(row0 + r) * lw + tx * tileCols) * 4,
                                image.constScanLine(r), static_cast<size_t>(cols) * 4);
            }
        }
        return true;
    };
    return averageCopy(m_width, m_height, sample, k, stripRows, false, tileBytes, read, cancel);
}

bool JpegTiles::reduces(int factor) {
    return factor / MaxSamplesPerCopyPixel >= 2;
}

QImage JpegTiles::decodeTile(VSILFILE* file, const Tile& tile, const QByteArray& tables,
                             QByteArray& stream, const QSize& full, int cols, int rows) {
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
    // The tile's own header must state the tile's size: a tile claiming
    // more is not decoded (the file may have changed since it was checked).
    if (reader.size() != full)
        return {};
    reader.setScaledSize(QSize(cols, rows));
    QImage image = reader.read();
    if (image.size() != QSize(cols, rows))
        return {};
    return image.convertToFormat(QImage::Format_RGBA8888);
}

} // namespace gisphoto
