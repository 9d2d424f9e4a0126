#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <atomic>
#include <optional>
#include <vector>

#include <cpl_vsi.h>
#include <gdal.h>

namespace gisphoto {

// A tiled TIFF of YCbCr JPEG tiles, read tile by tile through the JPEG
// decoder at 1/2, 1/4 or 1/8 of the size. GDAL decodes such tiles reduced as
// well, but opens a JPEG dataset for every tile under process-wide locks, so
// that eight threads decode hardly three times as many photos as one.
class JpegTiles {
public:
    // The tiles of the file `ds` was opened from; none when the file is
    // another kind, has overviews or misses tiles.
    static std::optional<JpegTiles> of(GDALDatasetH ds, const QByteArray& path);

    // The whole photo reduced `factor` times, as decodeCopy makes it, with
    // one file descriptor; a null image when it failed or was cancelled.
    QImage decodeCopy(int factor, const std::atomic<bool>* cancel) const;

    // Worth reading this way: the copy is read at a reduced size.
    static bool reduces(int factor);

private:
    struct Tile {
        unsigned long long offset = 0, size = 0;
    };

    // One tile of `full` size decoded at cols x rows (RGBA8888); the tables
    // stand in for the tile stream's own start of image. Null when the
    // tile's header states another size or its data is damaged (libjpeg
    // would go on past it with a warning and draw garbage).
    static QImage decodeTile(VSILFILE* file, const Tile& tile, const QByteArray& tables,
                             QByteArray& stream, const QSize& full, int cols, int rows);

    QByteArray m_path;
    int m_width = 0, m_height = 0, m_tileW = 0, m_tileH = 0, m_across = 0;
    std::vector<Tile> m_tiles;
};

} // namespace gisphoto
