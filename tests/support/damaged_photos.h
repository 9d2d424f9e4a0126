#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

namespace testsupport {

// Ways a photo file can lie about its sizes or be broken, each made by
// patching the bytes of a small photo GDAL wrote.
enum class PhotoDamage {
    HugeTiff,            // a tiled YCbCr-JPEG TIFF claiming 740,000 x 740,000 px in 16 x 16 tiles
    OffsetsPastEnd,      // every tile's offset past the end of the file
    ZeroByteTiles,       // every tile of no bytes
    OddTileHeight,       // tile height 24: not a multiple of 16 nor of the YCbCr blocks
    TileTallerThanImage, // tile height 740,000 in an image of 64 rows
    GarbageTiles,        // the bytes of every tile overwritten with garbage
    CutInHalf,           // the TIFF cut after half its bytes
    HugeJpeg,            // a JPEG (with its world file) whose header claims 65,500 x 65,500 px
    JpegPastLibjpeg,     // the same claiming 65,535 x 65,535 px, more than libjpeg reads
};

// A damaged photo for a data-driven test: its name, the damage, and whether
// the photo opens (its placement can be read) or is refused when opened.
struct PhotoDamageCase {
    QString name;
    PhotoDamage damage;
    bool opens = true;
};

// Writes `image` as a tiled, JPEG-compressed (YCbCr) TIFF through GDAL, in
// tiles of blockSize pixels square (0: GDAL's own), with the geotransform's
// GeoTIFF tags when one is given. False when GDAL wrote nothing.
bool writeYCbCrTiff(const QString& path, const QImage& image, int blockSize = 0,
                    const double* geoTransform = nullptr);

// Makes the JPEG at `path` claim `width` x `height` pixels in its start of
// frame, its image data left as it was. Fails the test (via qFatal) when the
// file cannot be patched.
void claimJpegSize(const QString& path, quint16 width, quint16 height);

// The damaged photos by name, for data-driven tests.
QList<PhotoDamageCase> photoDamages();

// Writes the damaged photo into `dir` with its world file, placed on map
// units 0..64 each way as a 64 x 64 photo; returns its path. Fails the test
// (via qFatal) when it cannot be written.
QString writeDamagedPhoto(const QString& dir, PhotoDamage damage);

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::PhotoDamage)
