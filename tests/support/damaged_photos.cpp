/*
 * Writes the damaged photos that the viewer tests open. Each PhotoDamage case starts from a sound
 * file written with Qt or GDAL, then has bytes rewritten in memory and saved back. TIFF damage
 * goes through TiffPatch, which reads and rewrites directory entries of the little-endian files
 * GDAL writes. JPEG damage edits start-of-frame segments, or cuts and overwrites the stream.
 * photoDamages names the cases for the test rows, and writeDamagedPhoto turns one case into files
 * in a given directory and returns the photo's path. Failing to read, write or find what is to be
 * patched ends the process through fail.
 */
#include "damaged_photos.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>

#include <cpl_conv.h>
#include <gdal.h>

#include <cstring>
#include <vector>

namespace testsupport {

namespace {

// qFatal ends the process, so no caller goes on with a half-made photo. [[noreturn]] lets entry()
// end after calling fail without returning a value.
[[noreturn]] void fail(const QString& why) {
    qFatal("damaged photo: %s", qPrintable(why));
}

// Returns the whole file. There is no empty result for a file that cannot be read; the process
// ends instead.
QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + path);
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // A short write also counts as failure, when fewer bytes than the array holds reach the file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + path);
}

// A 64 x 64 photo with a pattern, top-left at (0, 64), one map unit a pixel.
QImage pattern() {
    // Each channel is a coordinate times 4, so 0..63 maps to 0..252 and stays within a byte. The
    // xor makes blue vary in both directions.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
    return image;
}

// The photo as GDAL writes it: gdal_translate -co TILED=YES -co BLOCKXSIZE=16
// -co BLOCKYSIZE=16 -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -a_ullr 0 64 64 0.
void writeTiledTiff(const QString& path) {
    // The origin is at x 0, y 64, at one unit a pixel with y falling downwards, so the 64 x 64
    // image covers 0..64 each way. Blocks of 16 give 4 x 4 = 16 tiles, each compressed separately.
    const double gt[6] = {0, 1, 0, 64, 0, -1};
    if (!writeYCbCrTiff(path, pattern(), 16, gt))
        fail(QStringLiteral("GDAL wrote no ") + path);
}

// The entries of one directory of a little-endian classic or Big TIFF, to
// patch in place.
class TiffPatch {
public:
    // The array is held by reference, so every put changes the caller's bytes, which must outlive
    // the patch. A classic TIFF keeps its first directory offset in 4 bytes at byte 4, a Big TIFF
    // in 8 bytes at byte 8.
    explicit TiffPatch(QByteArray& bytes, int directory = 0) : m_bytes(bytes) {
        if (bytes.startsWith("II+"))
            m_big = true;
        else if (!bytes.startsWith("II*"))
            fail(QStringLiteral("GDAL wrote no little-endian TIFF"));
        m_ifd = m_big ? u64(8) : u32(4);
        // Follows the chain of directories, where the link to the next one comes after the
        // entries. For example, a classic directory at byte 8 with 15 entries has its link at 8 +
        // 2 + 15 * 12 = 190. A zero link means there are fewer directories than asked for.
        for (int i = 0; i < directory; ++i) {
            const quint64 count = m_big ? u64(int(m_ifd)) : u16(int(m_ifd));
            const int next = int(m_ifd) + countSize() + int(count) * entrySize();
            m_ifd = m_big ? u64(next) : u32(next);
            if (m_ifd == 0)
                fail(QStringLiteral("no directory %1").arg(directory));
        }
    }
    // Byte position of the tag's entry.
    int entry(int tag) const {
        // Searches this directory only, one entry after another. A missing tag ends the process,
        // so callers patch without checking.
        const int count = int(m_big ? u64(int(m_ifd)) : u16(int(m_ifd)));
        for (int i = 0; i < count; ++i) {
            const int at = int(m_ifd) + countSize() + entrySize() * i;
            if (int(u16(at)) == tag)
                return at;
        }
        fail(QStringLiteral("no tag %1").arg(tag));
    }
    void setLong(int tag, quint32 value) {
        const int at = entry(tag);
        // Rewrites the entry as one LONG (type 4, count 1) whatever its type was, so a SHORT width
        // can take values up to 2^32 - 1. In Big TIFF the 8-byte value field is written whole, so
        // its high half becomes zero.
        put16(at + 2, 4);
        if (m_big) {
            put64(at + 4, 1);
            put64(at + 12, value);
        } else {
            put32(at + 4, 1);
            put32(at + 8, value);
        }
    }
    // Changes only the count, leaving the stored values where they are, so the entry can claim far
    // more values than the file holds.
    void setCount(int tag, quint32 count) {
        if (m_big)
            put64(entry(tag) + 4, count);
        else
            put32(entry(tag) + 4, count);
    }
    // The values of an array tag (SHORT, LONG or LONG8).
    std::vector<quint64> values(int tag) const {
        // Widens each value to 64 bits whatever its stored size, reading from the entry or from
        // the offset it holds.
        std::vector<quint64> out;
        forValues(tag, [&](int where, int size) {
            out.push_back(size == 2 ? u16(where) : size == 4 ? u32(where) : u64(where));
        });
        return out;
    }
    // Writes the same value into every element, cut to 16 bits for SHORT elements; one call sets
    // every tile offset or every tile byte count at once.
    void setValues(int tag, quint32 value) {
        forValues(tag, [&](int where, int size) {
            if (size == 2)
                put16(where, quint16(value));
            else if (size == 4)
                put32(where, value);
            else
                put64(where, value);
        });
    }

private:
    // An entry is a 2-byte tag, a 2-byte type, a count and a value field, 4 + 4 bytes wide in
    // classic TIFF and 8 + 8 in Big TIFF, so entries take 12 or 20 bytes.
    int countSize() const { return m_big ? 8 : 2; }
    int entrySize() const { return m_big ? 20 : 12; }
    template <typename F> void forValues(int tag, F f) const {
        const int at = entry(tag);
        const quint64 type = u16(at + 2);
        const quint64 count = m_big ? u64(at + 4) : u32(at + 4);
        // Type 3 is SHORT and 4 is LONG. Any other type is read as 8 bytes, which covers LONG8 in
        // Big TIFF.
        const int size = type == 3 ? 2 : type == 4 ? 4 : 8;
        const int field = at + (m_big ? 12 : 8);
        const quint64 inlineBytes = m_big ? 8 : 4;
        // The values sit in the entry itself when they fit in 4 bytes (8 in Big TIFF); otherwise
        // the field holds their file offset. For example, 16 LONG tile offsets take 64 bytes and
        // are read from that offset, while a single LONG8 in Big TIFF sits inline.
        const quint64 where = count * size <= inlineBytes ? quint64(field)
                              : m_big                     ? u64(field)
                                                          : u32(field);
        for (quint64 i = 0; i < count; ++i)
            f(int(where + i * size), size);
    }
    // Little-endian reads built from single bytes; wider reads are made of narrower ones, so u64
    // takes bytes at..at+7 with the first byte the lowest.
    quint64 u16(int at) const {
        return quint8(m_bytes[at]) | quint64(quint8(m_bytes[at + 1])) << 8;
    }
    quint64 u32(int at) const { return u16(at) | u16(at + 2) << 16; }
    quint64 u64(int at) const { return u32(at) | u32(at + 4) << 32; }
    // Little-endian writes that mirror the reads above, each byte cut from the value by shifting
    // and masking.
    void put16(int at, quint16 v) {
        m_bytes[at] = char(v & 0xFF);
        m_bytes[at + 1] = char(v >> 8);
    }
    void put32(int at, quint32 v) {
        put16(at, quint16(v & 0xFFFF));
        put16(at + 2, quint16(v >> 16));
    }
    void put64(int at, quint64 v) {
        put32(at, quint32(v & 0xFFFFFFFF));
        put32(at + 4, quint32(v >> 32));
    }

    QByteArray& m_bytes;
    bool m_big = false;
    quint64 m_ifd = 0;
};

// A photo of w x h pixels of noise-like colours, which JPEG cannot shrink much.
QImage busyPattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    // The fixed seed makes every run write the same pixels, so each case damages the same bytes
    // every time.
    quint32 state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The colours use the high bits of each step, because the low bits of such a generator
            // repeat after short cycles.
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y,
                           qRgb((x * 3 + (state >> 24)) & 255, (y * 5) & 255,
                                ((x ^ y) + (state >> 16)) & 255));
        }
    return image;
}

// Writes image as a TIFF through GDAL with the creation options given,
// placed on map units 0..64 each way, with internal overviews at the levels
// given.
void writeGdalTiff(const QString& path, const QImage& image, std::vector<const char*> options,
                   const std::vector<int>& overviews = {}) {
    // The pixel size spreads any image over 64 map units. A 1024-pixel image gets 64 / 1024 =
    // 0.0625 units a pixel; the 64 x 16 strip image gets 1 unit across and 4 down.
    const double gt[6] = {0, 64.0 / image.width(), 0, 64, 0, -64.0 / image.height()};
    if (!writeTiff(path, image, options, gt))
        fail(QStringLiteral("GDAL wrote no ") + path);
    if (overviews.empty())
        return;
    // The file is reopened for update, so GDAL keeps the overviews inside it as further
    // directories after the full image. For a 1024-pixel image, levels 2 and 4 give copies of 512
    // and 256 pixels.
    GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_Update);
    if (!ds || GDALBuildOverviews(ds, "AVERAGE", int(overviews.size()), overviews.data(), 0,
                                  nullptr, nullptr, nullptr) != CE_None)
        fail(QStringLiteral("no overviews in ") + path);
    GDALClose(ds);
}

// A JPEG photo of the busy pattern with its world file, placed on map units
// 0..64 each way.
QString writeBusyJpeg(const QString& dir) {
    const QString path = QDir(dir).filePath(QStringLiteral("photo.jpg"));
    if (!busyPattern(512, 512).save(path, "JPG", 90))
        fail(QStringLiteral("cannot write ") + path);
    writeAll(QDir(dir).filePath(QStringLiteral("photo.jgw")),
             "0.125\n0\n0\n-0.125\n0.0625\n63.9375\n");
    return path;
}

// A sound 64 x 64 JPEG whose world file gives `pixel` as its pixel size.
QString writeJpegPlacedBy(const QString& dir, const QByteArray& pixel) {
    const QString path = QDir(dir).filePath(QStringLiteral("placed.jpg"));
    if (!pattern().save(path, "JPG", 90))
        fail(QStringLiteral("cannot write ") + path);
    writeAll(QDir(dir).filePath(QStringLiteral("placed.jgw")),
             pixel + "\n0\n0\n-" + pixel + "\n0.5\n63.5\n");
    return path;
}

// Every JPEG stream among the TIFF's tiles made to claim w x h pixels.
void claimTileSizes(QByteArray& bytes, quint16 w, quint16 h) {
    TiffPatch tiff(bytes);
    // Tags 324 and 325 hold the tile offsets and tile byte counts, one pair per tile.
    const std::vector<quint64> offsets = tiff.values(324), sizes = tiff.values(325);
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int end = int(offsets[i] + sizes[i]);
        // Walks each tile's JPEG stream segment by segment, starting after its first two bytes.
        // The marker code is the second byte, and a big-endian length that counts itself follows,
        // so the next segment starts at at + 2 + length.
        for (int at = int(offsets[i]) + 2; at + 9 < end;) {
            const quint8 marker = quint8(bytes[at + 1]);
            // Only a baseline start of frame is patched: bytes 5..6 of it hold the height and 7..8
            // the width, big-endian. The walk of that tile then stops. The bound at + 9 < end
            // keeps byte 8 inside the tile.
            if (marker == 0xC0) {
                bytes[at + 5] = char(h >> 8);
                bytes[at + 6] = char(h & 0xFF);
                bytes[at + 7] = char(w >> 8);
                bytes[at + 8] = char(w & 0xFF);
                break;
            }
            at += 2 + (quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]));
        }
    }
}

QString writeHugeJpeg(const QString& dir, quint16 claimed) {
    const QString path = QDir(dir).filePath(QStringLiteral("huge.jpg"));
    if (!pattern().save(path, "JPG", 90))
        fail(QStringLiteral("cannot write ") + path);
    writeAll(QDir(dir).filePath(QStringLiteral("huge.jgw")), "1\n0\n0\n-1\n0.5\n63.5\n");
    // The frame header now claims `claimed` pixels each way while the coded data stays that of the
    // 64 x 64 pattern.
    claimJpegSize(path, claimed, claimed);
    return path;
}

} // namespace

bool writeGdalImage(const QString& path, const char* driver, const QImage& image,
                    std::vector<const char*> options, const double* geoTransform) {
    const int w = image.width(), h = image.height();
    // Registers GDAL's drivers, so the lookups by name below can find MEM and the output driver.
    GDALAllRegister();
    // An in-memory dataset of three byte bands receives the pixels, and the named driver then
    // copies it into the file. Any driver that can copy from another dataset can therefore be
    // used.
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 3, GDT_Byte, nullptr);
    // RGB888 gives three bytes a pixel in red, green, blue order, so band b is byte col * 3 + b of
    // each scan line.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int band = 0; band < 3; ++band) {
        std::vector<uint8_t> plane(size_t(w) * h);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                plane[size_t(row) * w + col] = rgb.constScanLine(row)[col * 3 + band];
        // Each band is written from a tightly packed w x h plane. If a write fails, the memory
        // dataset is closed before returning false.
        if (GDALRasterIO(GDALGetRasterBand(mem, band + 1), GF_Write, 0, 0, w, h, plane.data(), w, h,
                         GDT_Byte, 0, 0) != CE_None) {
            GDALClose(mem);
            return false;
        }
    }
    if (geoTransform)
        GDALSetGeoTransform(mem, const_cast<double*>(geoTransform));
    // The options arrive by value, so the closing null that GDAL's string list needs is added to
    // this copy only.
    options.push_back(nullptr);
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driver), QFile::encodeName(path), mem,
                                      FALSE, const_cast<char**>(options.data()), nullptr, nullptr);
    // The memory dataset is closed on both paths. Closing the copy flushes it to disk.
    GDALClose(mem);
    if (!out)
        return false;
    GDALClose(out);
    return true;
}

bool writeTiff(const QString& path, const QImage& image, std::vector<const char*> options,
               const double* geoTransform) {
    return writeGdalImage(path, "GTiff", image, std::move(options), geoTransform);
}

bool writeYCbCrTiff(const QString& path, const QImage& image, int blockSize,
                    const double* geoTransform) {
    // The option pointers point into these arrays, which stay alive until writeTiff returns.
    const QByteArray block = QByteArray::number(blockSize);
    const QByteArray blockX = "BLOCKXSIZE=" + block, blockY = "BLOCKYSIZE=" + block;
    std::vector<const char*> options = {"TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR"};
    // With a block size of 0 or less, no block options are passed and GDAL chooses the tile size.
    if (blockSize > 0)
        options.insert(options.end(), {blockX.constData(), blockY.constData()});
    return writeTiff(path, image, options, geoTransform);
}

void claimJpegSize(const QString& path, quint16 width, quint16 height) {
    QByteArray bytes = readAll(path);
    // The start of frame (baseline or progressive): its height, then its width.
    for (int at = 2; at + 9 < bytes.size();) {
        const quint8 marker = quint8(bytes[at + 1]);
        const int length = quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]);
        // The first start of frame of the three kinds is patched and the file rewritten at once. A
        // file with none ends the process.
        if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            bytes[at + 5] = char(height >> 8);
            bytes[at + 6] = char(height & 0xFF);
            bytes[at + 7] = char(width >> 8);
            bytes[at + 8] = char(width & 0xFF);
            writeAll(path, bytes);
            return;
        }
        at += 2 + length;
    }
    fail(QStringLiteral("no start of frame in ") + path);
}

// The first value names the row. Trailing values, where given, set the case's further fields, and
// the other fields keep their defaults.
QList<PhotoDamageCase> photoDamages() {
    return {
        {QStringLiteral("740000 px TIFF"), PhotoDamage::HugeTiff},
        {QStringLiteral("tile offsets past the end"), PhotoDamage::OffsetsPastEnd},
        {QStringLiteral("zero-byte tiles"), PhotoDamage::ZeroByteTiles},
        {QStringLiteral("odd tile height"), PhotoDamage::OddTileHeight},
        {QStringLiteral("tile taller than the image"), PhotoDamage::TileTallerThanImage},
        {QStringLiteral("garbage in the tiles"), PhotoDamage::GarbageTiles},
        {QStringLiteral("tile data overwritten"), PhotoDamage::TileDataOverwritten},
        {QStringLiteral("TIFF cut in half"), PhotoDamage::CutInHalf},
        {QStringLiteral("65500 px JPEG"), PhotoDamage::HugeJpeg},
        {QStringLiteral("65535 px JPEG"), PhotoDamage::JpegPastLibjpeg, false},
        {QStringLiteral("32768 px deflate tile"), PhotoDamage::GiantDeflateTile},
        {QStringLiteral("32768 px overview tiles"), PhotoDamage::GiantOverviewTiles},
        {QStringLiteral("2147000000 px strips"), PhotoDamage::WideStrips},
        {QStringLiteral("2147483647 px strips"), PhotoDamage::WidestStrips},
        {QStringLiteral("JPEG tiles claiming 24000 px"), PhotoDamage::LyingJpegTiles},
        {QStringLiteral("32768 px BigTIFF tile"), PhotoDamage::GiantBigTiffTile},
        {QStringLiteral("32768 px tiles in the .ovr beside it"), PhotoDamage::GiantOvrTiles},
        {QStringLiteral("JPEG cut at 5 %"), PhotoDamage::JpegCutAt5},
        {QStringLiteral("JPEG cut in half"), PhotoDamage::JpegCutInHalf},
        {QStringLiteral("JPEG cut at 95 %"), PhotoDamage::JpegCutAt95},
        {QStringLiteral("JPEG data overwritten"), PhotoDamage::JpegOverwritten},
        {QStringLiteral("20000 px progressive JPEG"), PhotoDamage::TooLargeProgressive, true, true},
        {QStringLiteral("Exif thumbnail claiming 60000 px"), PhotoDamage::LyingExifThumbnail},
        {QStringLiteral("world file NaN"), PhotoDamage::WorldNaN, false},
        {QStringLiteral("world file infinite"), PhotoDamage::WorldInfinite, false},
        {QStringLiteral("world file pixel size 0"), PhotoDamage::WorldZero, false},
        {QStringLiteral("world file pixel size 1e-300"), PhotoDamage::WorldTiny, false}};
}

QString writeDamagedPhoto(const QString& dir, PhotoDamage damage) {
    // These two cases differ only in the size claimed, so they are handled before the switch.
    if (damage == PhotoDamage::HugeJpeg)
        return writeHugeJpeg(dir, 65500);
    if (damage == PhotoDamage::JpegPastLibjpeg)
        return writeHugeJpeg(dir, 65535);
    // Each case in this switch writes its own file and returns. The others fall through to the
    // damage of the tiled YCbCr TIFF below.
    switch (damage) {
    case PhotoDamage::GiantDeflateTile:
    case PhotoDamage::GiantBigTiffTile: {
        const QString path = QDir(dir).filePath(QStringLiteral("giant.tif"));
        std::vector<const char*> options = {"TILED=YES", "COMPRESS=DEFLATE", "BLOCKXSIZE=64",
                                            "BLOCKYSIZE=64"};
        if (damage == PhotoDamage::GiantBigTiffTile)
            options.push_back("BIGTIFF=YES");
        writeGdalTiff(path, pattern(), options);
        QByteArray bytes = readAll(path);
        TiffPatch tiff(bytes);
        // Image width and height (256, 257) and tile width and height (322, 323) all become 32768.
        // One tile still covers the image, 32768 / 32768 = 1 each way as 64 / 64 was, but its
        // deflate data holds only 64 x 64 pixels.
        for (int tag : {256, 257, 322, 323})
            tiff.setLong(tag, 32768);
        writeAll(path, bytes);
        return path;
    }
    case PhotoDamage::GiantOverviewTiles: {
        const QString path = QDir(dir).filePath(QStringLiteral("overviews.tif"));
        writeGdalTiff(path, busyPattern(1024, 1024),
                      {"TILED=YES", "COMPRESS=DEFLATE", "BLOCKXSIZE=256", "BLOCKYSIZE=256"},
                      {2, 4});
        QByteArray bytes = readAll(path);
        // Directory 0 is the full image; directories 1 and 2 are the 512- and 256-pixel overviews.
        // Only their tiles are made to claim 32768 pixels each way.
        for (int level : {1, 2}) {
            TiffPatch overview(bytes, level);
            overview.setLong(322, 32768);
            overview.setLong(323, 32768);
        }
        writeAll(path, bytes);
        return path;
    }
    case PhotoDamage::GiantOvrTiles: {
        const QString path = QDir(dir).filePath(QStringLiteral("external.tif"));
        writeGdalTiff(path, busyPattern(1024, 1024),
                      {"TILED=YES", "COMPRESS=DEFLATE", "BLOCKXSIZE=256", "BLOCKYSIZE=256"});
        // Opened read-only, the TIFF gets its overviews in a file beside it.
        GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
        const int levels[] = {2, 4};
        // This makes the overview file deflate-compressed. It is cleared afterwards, so later GDAL
        // calls in the process do not inherit it.
        CPLSetConfigOption("COMPRESS_OVERVIEW", "DEFLATE");
        const bool built = ds && GDALBuildOverviews(ds, "AVERAGE", 2, levels, 0, nullptr, nullptr,
                                                    nullptr) == CE_None;
        CPLSetConfigOption("COMPRESS_OVERVIEW", nullptr);
        if (ds)
            GDALClose(ds);
        if (!built || !QFile::exists(path + QStringLiteral(".ovr")))
            fail(QStringLiteral("no overview file beside ") + path);
        QByteArray bytes = readAll(path + QStringLiteral(".ovr"));
        // In the overview file, directory 0 is already the first level, so levels 0 and 1 are the
        // 2x and 4x copies.
        for (int level : {0, 1}) {
            TiffPatch overview(bytes, level);
            overview.setLong(322, 32768);
            overview.setLong(323, 32768);
        }
        writeAll(path + QStringLiteral(".ovr"), bytes);
        return path;
    }
    case PhotoDamage::WideStrips:
    case PhotoDamage::WidestStrips: {
        const QString path = QDir(dir).filePath(QStringLiteral("wide.tif"));
        // A 64 x 16 image in strips of one row gives 16 strips. Only the width changes, so the
        // strip count, which follows the height and rows per strip, stays 16 while each row claims
        // billions of pixels.
        writeGdalTiff(path, pattern().copy(0, 0, 64, 16), {"COMPRESS=DEFLATE", "BLOCKYSIZE=1"});
        QByteArray bytes = readAll(path);
        TiffPatch(bytes).setLong(256,
                                 damage == PhotoDamage::WideStrips ? 2147000000u : 2147483647u);
        writeAll(path, bytes);
        return path;
    }
    case PhotoDamage::LyingJpegTiles: {
        const QString path = QDir(dir).filePath(QStringLiteral("lying.tif"));
        writeTiledTiff(path);
        QByteArray bytes = readAll(path);
        // Each tile's JPEG stream claims 24000 x 24000 pixels, while the TIFF still describes
        // tiles of 16 x 16.
        claimTileSizes(bytes, 24000, 24000);
        writeAll(path, bytes);
        return path;
    }
    case PhotoDamage::JpegCutAt5:
    case PhotoDamage::JpegCutInHalf:
    case PhotoDamage::JpegCutAt95:
    case PhotoDamage::JpegOverwritten: {
        const QString path = writeBusyJpeg(dir);
        QByteArray bytes = readAll(path);
        if (damage == PhotoDamage::JpegOverwritten) {
            quint32 state = 777;
            // 2500 bytes starting two fifths into the file get values from a fixed seed. Unlike
            // the TIFF tile case, 0xFF bytes are not avoided here.
            for (qsizetype at = bytes.size() * 2 / 5; at < bytes.size() * 2 / 5 + 2500; ++at) {
                state = state * 1103515245u + 12345u;
                bytes[at] = char(state >> 24);
            }
        } else {
            const int percent = damage == PhotoDamage::JpegCutAt5      ? 5
                                : damage == PhotoDamage::JpegCutInHalf ? 50
                                                                       : 95;
            // Keeps the first 5, 50 or 95 percent of the bytes, rounded down; for example, 5 % of
            // 80000 bytes keeps 4000.
            bytes.truncate(bytes.size() * percent / 100);
        }
        writeAll(path, bytes);
        return path;
    }
    case PhotoDamage::TooLargeProgressive: {
        const QString path = QDir(dir).filePath(QStringLiteral("progressive.jpg"));
        QImageWriter writer(path, "jpeg");
        // The photo is written progressive, so the start of frame that claimJpegSize patches is
        // the progressive kind.
        writer.setProgressiveScanWrite(true);
        if (!writer.write(pattern()))
            fail(QStringLiteral("cannot write ") + path);
        writeAll(QDir(dir).filePath(QStringLiteral("progressive.jgw")), "1\n0\n0\n-1\n0.5\n63.5\n");
        claimJpegSize(path, 20000, 20000);
        // As many bytes as such a photo's first scan takes at least.
        QByteArray bytes = readAll(path);
        bytes.append(QByteArray(400000, '\0'));
        writeAll(path, bytes);
        return path;
    }
    case PhotoDamage::LyingExifThumbnail: {
        // GDAL writes the thumbnail into the Exif segment; its frame is the
        // second one of the file.
        const QString path = QDir(dir).filePath(QStringLiteral("thumbnail.jpg"));
        writeGdalImage(path, "JPEG", busyPattern(512, 512),
                       {"EXIF_THUMBNAIL=YES", "THUMBNAIL_WIDTH=64", "THUMBNAIL_HEIGHT=64"});
        writeAll(QDir(dir).filePath(QStringLiteral("thumbnail.jgw")),
                 "0.125\n0\n0\n-0.125\n0.0625\n63.9375\n");
        QByteArray bytes = readAll(path);
        // The search starts at byte 2 to skip the main image's start-of-image marker, so the next
        // one found opens the thumbnail. The first baseline frame after it belongs to the
        // thumbnail only if it comes before the thumbnail's end-of-image marker.
        const qsizetype thumbnail = bytes.indexOf("\xFF\xD8", 2);
        const qsizetype frame = bytes.indexOf("\xFF\xC0", thumbnail);
        if (thumbnail < 0 || frame < 0 || frame > bytes.indexOf("\xFF\xD9", thumbnail))
            fail(QStringLiteral("no Exif thumbnail in ") + path);
        // Offsets 5 and 7 from the frame marker hold the height and the width, and each is set
        // big-endian to 60000, bytes 234 and 96.
        for (int at : {5, 7}) {
            bytes[frame + at] = char(60000 >> 8);
            bytes[frame + at + 1] = char(60000 & 0xFF);
        }
        writeAll(path, bytes);
        return path;
    }
    // Each world-file case passes its text unchanged, so both pixel sizes read nan, inf, 0, 1e300
    // or 1e-300.
    case PhotoDamage::WorldNaN:
        return writeJpegPlacedBy(dir, "nan");
    case PhotoDamage::WorldInfinite:
        return writeJpegPlacedBy(dir, "inf");
    case PhotoDamage::WorldZero:
        return writeJpegPlacedBy(dir, "0");
    case PhotoDamage::WorldHuge:
        return writeJpegPlacedBy(dir, "1e300");
    case PhotoDamage::WorldTiny:
        return writeJpegPlacedBy(dir, "1e-300");
    default:
        break;
    }
    // The remaining cases patch the 64 x 64 YCbCr TIFF of 16 tiles of 16 x 16 pixels in place.
    const QString path = QDir(dir).filePath(QStringLiteral("damaged.tif"));
    writeTiledTiff(path);
    QByteArray bytes = readAll(path);
    TiffPatch tiff(bytes);
    switch (damage) {
    case PhotoDamage::HugeTiff: {
        // The image claims 740000 pixels each way. 740000 / 16 = 46250 tiles each way make
        // 2139062500 tiles, which still fits in 32 bits; the offset and byte-count entries claim
        // that many while the file stores 16.
        tiff.setLong(256, 740000);
        tiff.setLong(257, 740000);
        const quint32 tiles = (740000 / 16) * (740000 / 16);
        tiff.setCount(324, tiles);
        tiff.setCount(325, tiles);
        break;
    }
    case PhotoDamage::OffsetsPastEnd:
        // Every tile offset points 4096 bytes past the end of the file.
        tiff.setValues(324, quint32(bytes.size()) + 4096);
        break;
    case PhotoDamage::ZeroByteTiles:
        // Every tile claims to hold no bytes, while its data stays in place.
        tiff.setValues(325, 0);
        break;
    case PhotoDamage::OddTileHeight:
        // 24 is not a multiple of 16, as TIFF tile sizes must be. It also gives 64 / 24 rounded up
        // = 3 tile rows, 12 tiles, against the 16 stored.
        tiff.setLong(323, 24);
        break;
    case PhotoDamage::TileTallerThanImage:
        // A single tile row of 740000 pixels over a 64-pixel image means 4 tiles are expected,
        // against the 16 stored.
        tiff.setLong(323, 740000);
        break;
    case PhotoDamage::GarbageTiles: {
        // Every byte of every tile, markers included, is replaced by a value made from its
        // position, the same on each run.
        const std::vector<quint64> offsets = tiff.values(324), sizes = tiff.values(325);
        for (size_t i = 0; i < offsets.size(); ++i)
            for (quint32 k = 0; k < sizes[i]; ++k)
                bytes[qsizetype(offsets[i] + k)] = char((k * 37 + i * 11) & 0xFF);
        break;
    }
    case PhotoDamage::TileDataOverwritten: {
        // Between each tile's start of scan header and its end-of-image marker;
        // no 0xFF, so that no marker is made.
        const std::vector<quint64> offsets = tiff.values(324), sizes = tiff.values(325);
        quint32 state = 4242;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const QByteArray tile = bytes.mid(qsizetype(offsets[i]), qsizetype(sizes[i]));
            const qsizetype scan = tile.indexOf("\xFF\xDA");
            if (scan < 0 || scan + 4 > tile.size())
                fail(QStringLiteral("a tile without a start of scan"));
            // The coded data starts after the start-of-scan segment, whose big-endian length
            // counts itself. Stopping 2 bytes short of the tile's end keeps its final marker, and
            // % 0xFF keeps every value within 0..254.
            const qsizetype data = scan + 2 + (uchar(tile[scan + 2]) << 8 | uchar(tile[scan + 3]));
            for (qsizetype at = data; at < tile.size() - 2; ++at) {
                state = state * 1103515245u + 12345u;
                bytes[qsizetype(offsets[i]) + at] = char((state >> 24) % 0xFF);
            }
        }
        break;
    }
    case PhotoDamage::CutInHalf:
        // Keeps the first half of the file's bytes, rounded down.
        bytes.truncate(bytes.size() / 2);
        break;
    default:
        break;
    }
    writeAll(path, bytes);
    return path;
}

} // namespace testsupport
