#include "gis/jpeg_tiles.h"

#include "gis/photo_memory.h"
#include "gis/photo_resample.h"
#include "gis/photo_source.h"
#include "gis/tiff_directory.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

namespace gisphoto {

namespace {

struct TileDecodeErrors {
    jpeg_error_mgr manager;
    std::jmp_buf escape;
};

[[noreturn]] void escapeOnError(j_common_ptr info) {
    std::longjmp(reinterpret_cast<TileDecodeErrors*>(info->err)->escape, 1);
}

// libjpeg goes on past corrupt data with a warning (level -1) and fills the
// rest of the tile with whatever it decodes: such a tile is damaged. Its other
// warnings (bytes left over after the last block, as some writers pad their
// tiles; an unknown JFIF revision; a bad ICC profile) leave the pixels sound.
void escapeOnWarning(j_common_ptr info, int level) {
    if (level >= 0)
        return;
    switch (info->err->msg_code) {
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
        escapeOnError(info);
    default:
        break;
    }
}

// Decodes the JPEG stream of a tile of `full` size into `image` (RGBA8888,
// full reduced by 2, 4 or 8 each way). False when the stream's header states
// another size or libjpeg finds its data damaged, even where it would go on.
// Nothing with a destructor lives in this frame: an error leaves it by
// longjmp.
bool decodeJpegTile(const QByteArray& stream, const QSize& full, QImage& image) {
    jpeg_decompress_struct info;
    TileDecodeErrors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = escapeOnError;
    errors.manager.emit_message = escapeOnWarning;
    if (setjmp(errors.escape)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(stream.constData()),
                 static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&info, TRUE);
    // The tile's own header must state the tile's size: a tile claiming
    // more is not decoded (the file may have changed since it was checked).
    bool fits =
        info.image_width == unsigned(full.width()) && info.image_height == unsigned(full.height());
    if (fits) {
        info.scale_num = 1;
        info.scale_denom = unsigned(full.width() / image.width());
        info.out_color_space = JCS_EXT_RGBA;
        jpeg_start_decompress(&info);
        fits = info.output_width == unsigned(image.width()) &&
               info.output_height == unsigned(image.height());
        while (fits && info.output_scanline < info.output_height) {
            JSAMPROW row = image.scanLine(int(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        if (fits)
            jpeg_finish_decompress(&info);
    }
    jpeg_destroy_decompress(&info);
    return fits;
}

} // namespace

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
    QImage image(cols, rows, QImage::Format_RGBA8888);
    if (image.isNull() || !decodeJpegTile(stream, full, image))
        return {};
    return image;
}

} // namespace gisphoto
