#include "damaged_photos.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gdal.h>

#include <cstring>
#include <vector>

namespace testsupport {

namespace {

[[noreturn]] void fail(const QString& why) {
    qFatal("damaged photo: %s", qPrintable(why));
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("cannot read ") + path);
    return file.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        fail(QStringLiteral("cannot write ") + path);
}

// A 64 x 64 photo with a pattern, top-left at (0, 64), one map unit a pixel.
QImage pattern() {
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, (x ^ y) * 4));
    return image;
}

// The photo as GDAL writes it: gdal_translate -co TILED=YES -co BLOCKXSIZE=16
// -co BLOCKYSIZE=16 -co COMPRESS=JPEG -co PHOTOMETRIC=YCBCR -a_ullr 0 64 64 0.
void writeTiledTiff(const QString& path) {
    const double gt[6] = {0, 1, 0, 64, 0, -1};
    if (!writeYCbCrTiff(path, pattern(), 16, gt))
        fail(QStringLiteral("GDAL wrote no ") + path);
}

// The entries of a little-endian TIFF's first directory, to patch in place.
class TiffPatch {
public:
    explicit TiffPatch(QByteArray& bytes) : m_bytes(bytes) {
        if (!bytes.startsWith("II*"))
            fail(QStringLiteral("GDAL wrote no little-endian TIFF"));
        m_ifd = u32(4);
    }
    // Byte position of the tag's entry.
    int entry(int tag) const {
        const int count = int(u16(m_ifd));
        for (int i = 0; i < count; ++i) {
            const int at = int(m_ifd) + 2 + 12 * i;
            if (int(u16(at)) == tag)
                return at;
        }
        fail(QStringLiteral("no tag %1").arg(tag));
    }
    void setLong(int tag, quint32 value) {
        const int at = entry(tag);
        put16(at + 2, 4);
        put32(at + 4, 1);
        put32(at + 8, value);
    }
    void setCount(int tag, quint32 count) { put32(entry(tag) + 4, count); }
    // The values of an array tag (SHORT or LONG, stored out of line).
    std::vector<quint32> values(int tag) const {
        const int at = entry(tag);
        const quint32 count = u32(at + 4), type = u16(at + 2);
        const int size = type == 3 ? 2 : 4;
        const quint32 where = count * size <= 4 ? quint32(at + 8) : u32(at + 8);
        std::vector<quint32> out;
        for (quint32 i = 0; i < count; ++i)
            out.push_back(size == 2 ? u16(int(where + i * 2)) : u32(int(where + i * 4)));
        return out;
    }
    void setValues(int tag, quint32 value) {
        const int at = entry(tag);
        const quint32 count = u32(at + 4), type = u16(at + 2);
        const int size = type == 3 ? 2 : 4;
        const quint32 where = count * size <= 4 ? quint32(at + 8) : u32(at + 8);
        for (quint32 i = 0; i < count; ++i) {
            if (size == 2)
                put16(int(where + i * 2), quint16(value));
            else
                put32(int(where + i * 4), value);
        }
    }

private:
    quint32 u16(int at) const {
        return quint8(m_bytes[at]) | quint32(quint8(m_bytes[at + 1])) << 8;
    }
    quint32 u32(int at) const { return u16(at) | u16(at + 2) << 16; }
    void put16(int at, quint16 v) {
        m_bytes[at] = char(v & 0xFF);
        m_bytes[at + 1] = char(v >> 8);
    }
    void put32(int at, quint32 v) {
        put16(at, quint16(v & 0xFFFF));
        put16(at + 2, quint16(v >> 16));
    }

    QByteArray& m_bytes;
    quint32 m_ifd = 0;
};

QString writeHugeJpeg(const QString& dir, quint16 claimed) {
    const QString path = QDir(dir).filePath(QStringLiteral("huge.jpg"));
    if (!pattern().save(path, "JPG", 90))
        fail(QStringLiteral("cannot write ") + path);
    writeAll(QDir(dir).filePath(QStringLiteral("huge.jgw")), "1\n0\n0\n-1\n0.5\n63.5\n");
    claimJpegSize(path, claimed, claimed);
    return path;
}

} // namespace

bool writeYCbCrTiff(const QString& path, const QImage& image, int blockSize,
                    const double* geoTransform) {
    const int w = image.width(), h = image.height();
    GDALAllRegister();
    GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", w, h, 3, GDT_Byte, nullptr);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    for (int band = 0; band < 3; ++band) {
        std::vector<uint8_t> plane(size_t(w) * h);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col)
                plane[size_t(row) * w + col] = rgb.constScanLine(row)[col * 3 + band];
        if (GDALRasterIO(GDALGetRasterBand(mem, band + 1), GF_Write, 0, 0, w, h, plane.data(), w, h,
                         GDT_Byte, 0, 0) != CE_None) {
            GDALClose(mem);
            return false;
        }
    }
    if (geoTransform)
        GDALSetGeoTransform(mem, const_cast<double*>(geoTransform));
    const QByteArray block = QByteArray::number(blockSize);
    const QByteArray blockX = "BLOCKXSIZE=" + block, blockY = "BLOCKYSIZE=" + block;
    std::vector<const char*> options = {"TILED=YES", "COMPRESS=JPEG", "PHOTOMETRIC=YCBCR"};
    if (blockSize > 0)
        options.insert(options.end(), {blockX.constData(), blockY.constData()});
    options.push_back(nullptr);
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName("GTiff"), QFile::encodeName(path), mem,
                                      FALSE, const_cast<char**>(options.data()), nullptr, nullptr);
    GDALClose(mem);
    if (!out)
        return false;
    GDALClose(out);
    return true;
}

void claimJpegSize(const QString& path, quint16 width, quint16 height) {
    QByteArray bytes = readAll(path);
    // The start of frame (baseline or progressive): its height, then its width.
    for (int at = 2; at + 9 < bytes.size();) {
        const quint8 marker = quint8(bytes[at + 1]);
        const int length = quint8(bytes[at + 2]) << 8 | quint8(bytes[at + 3]);
        if (marker == 0xC0 || marker == 0xC2) {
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

QList<PhotoDamageCase> photoDamages() {
    return {{QStringLiteral("740000 px TIFF"), PhotoDamage::HugeTiff},
            {QStringLiteral("tile offsets past the end"), PhotoDamage::OffsetsPastEnd},
            {QStringLiteral("zero-byte tiles"), PhotoDamage::ZeroByteTiles},
            {QStringLiteral("odd tile height"), PhotoDamage::OddTileHeight},
            {QStringLiteral("tile taller than the image"), PhotoDamage::TileTallerThanImage},
            {QStringLiteral("garbage in the tiles"), PhotoDamage::GarbageTiles},
            {QStringLiteral("TIFF cut in half"), PhotoDamage::CutInHalf},
            {QStringLiteral("65500 px JPEG"), PhotoDamage::HugeJpeg},
            {QStringLiteral("65535 px JPEG"), PhotoDamage::JpegPastLibjpeg, false}};
}

QString writeDamagedPhoto(const QString& dir, PhotoDamage damage) {
    if (damage == PhotoDamage::HugeJpeg)
        return writeHugeJpeg(dir, 65500);
    if (damage == PhotoDamage::JpegPastLibjpeg)
        return writeHugeJpeg(dir, 65535);
    const QString path = QDir(dir).filePath(QStringLiteral("damaged.tif"));
    writeTiledTiff(path);
    QByteArray bytes = readAll(path);
    TiffPatch tiff(bytes);
    switch (damage) {
    case PhotoDamage::HugeTiff: {
        tiff.setLong(256, 740000);
        tiff.setLong(257, 740000);
        const quint32 tiles = (740000 / 16) * (740000 / 16);
        tiff.setCount(324, tiles);
        tiff.setCount(325, tiles);
        break;
    }
    case PhotoDamage::OffsetsPastEnd:
        tiff.setValues(324, quint32(bytes.size()) + 4096);
        break;
    case PhotoDamage::ZeroByteTiles:
        tiff.setValues(325, 0);
        break;
    case PhotoDamage::OddTileHeight:
        tiff.setLong(323, 24);
        break;
    case PhotoDamage::TileTallerThanImage:
        tiff.setLong(323, 740000);
        break;
    case PhotoDamage::GarbageTiles: {
        const std::vector<quint32> offsets = tiff.values(324), sizes = tiff.values(325);
        for (size_t i = 0; i < offsets.size(); ++i)
            for (quint32 k = 0; k < sizes[i]; ++k)
                bytes[qsizetype(offsets[i] + k)] = char((k * 37 + i * 11) & 0xFF);
        break;
    }
    case PhotoDamage::CutInHalf:
        bytes.truncate(bytes.size() / 2);
        break;
    case PhotoDamage::HugeJpeg:
    case PhotoDamage::JpegPastLibjpeg:
        break;
    }
    writeAll(path, bytes);
    return path;
}

} // namespace testsupport
