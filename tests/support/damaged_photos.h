#pragma once

#include <QImage>
#include <QList>
#include <QMetaType>
#include <QString>

#include <vector>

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
    TileDataOverwritten, // the coded data of every tile overwritten, each tile's JPEG header sound
    CutInHalf,           // the TIFF cut after half its bytes
    HugeJpeg,            // a JPEG (with its world file) whose header claims 65,500 x 65,500 px
    JpegPastLibjpeg,     // the same claiming 65,535 x 65,535 px, more than libjpeg reads
    GiantDeflateTile,    // a deflate TIFF of one tile claiming 32,768 x 32,768 px (3 bands)
    GiantOverviewTiles,  // a sound 1,024 px TIFF whose internal overviews claim 32,768 px tiles
    WideStrips,          // a deflate TIFF of 2,147,000,000 x 16 px in one-row strips
    WidestStrips,        // the same 2,147,483,647 px wide, the largest width an int holds
    LyingJpegTiles,      // a tiled YCbCr TIFF whose JPEG tiles each claim 24,000 x 24,000 px
    GiantBigTiffTile,    // a BigTIFF of one deflate tile claiming 32,768 x 32,768 px
    GiantOvrTiles,       // a sound TIFF whose overview file (.ovr) beside it claims 32,768 px tiles
    JpegCutAt5,          // a JPEG photo cut at 5 %, 50 % or 95 % of its length
    JpegCutInHalf,
    JpegCutAt95,
    JpegOverwritten,     // a JPEG photo with 2.5 KB of its image data overwritten by random bytes
    TooLargeProgressive, // a progressive JPEG of 20,000 x 20,000 px: more than the decode budget
    LyingExifThumbnail,  // a JPEG whose Exif thumbnail claims 60,000 x 60,000 px
    WorldNaN,            // a sound photo whose world file gives NaN, infinite, 0, 1e300 or
    WorldInfinite,       // 1e-300 as its pixel size
    WorldZero,
    WorldHuge,
    WorldTiny,
};

// A damaged photo for a data-driven test: its name, the damage, and whether
// the photo opens (its placement can be read) or is refused when opened.
struct PhotoDamageCase {
    QString name;
    PhotoDamage damage;
    bool opens = true;
    bool tooLarge = false; // sound, but its decode needs more than the decode budget
};

// Writes `image` (3 bands) through GDAL's driver (GDAL's short name) with the
// creation options given, with the geotransform when one is given. False
// when GDAL wrote nothing.
bool writeGdalImage(const QString& path, const char* driver, const QImage& image,
                    std::vector<const char*> options, const double* geoTransform = nullptr);

// Writes `image` (3 bands) as a TIFF through GDAL with the creation options
// given, with the geotransform's GeoTIFF tags when one is given. False when
// GDAL wrote nothing.
bool writeTiff(const QString& path, const QImage& image, std::vector<const char*> options,
               const double* geoTransform = nullptr);

// Writes `image` as a tiled, JPEG-compressed (YCbCr) TIFF through GDAL, in
// tiles of blockSize pixels square (0: GDAL's own), with the geotransform's
// GeoTIFF tags when one is given. False when GDAL wrote nothing.
bool writeYCbCrTiff(const QString& path, const QImage& image, int blockSize = 0,
                    const double* geoTransform = nullptr);

// Makes the JPEG at `path` claim `width` x `height` pixels in its start of
// frame, its image data left as it was. Fails the test (via qFatal) when the
// file cannot be patched.
void claimJpegSize(const QString& path, quint16 width, quint16 height);

// The damaged photos by name, for data-driven tests (world files that
// place a photo far from its sheet, such as WorldHuge, are not among them:
// they take a sheet to be told from a sound one).
QList<PhotoDamageCase> photoDamages();

// Writes the damaged photo into `dir` with its world file, placed on map
// units 0..64 each way as a 64 x 64 photo; returns its path. Fails the test
// (via qFatal) when it cannot be written.
QString writeDamagedPhoto(const QString& dir, PhotoDamage damage);

} // namespace testsupport

Q_DECLARE_METATYPE(testsupport::PhotoDamage)
