#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include <cpl_vsi.h>

namespace gisphoto {

// The first image directory of a classic (not Big) TIFF, with the sizes it
// claims checked against the file: a directory whose counts, tiles or strips
// the file cannot hold is refused before anything is allocated for it.
struct TiffDirectory {
    uint32_t Width = 0, Height = 0;
    uint32_t TileWidth = 0, TileHeight = 0; // 0 for an image in strips
    uint32_t RowsPerStrip = 0;
    uint16_t Compression = 1, Photometric = 0;
    uint16_t SubsamplingX = 2, SubsamplingY = 2; // YCbCr chroma (TIFF's default 2 x 2)
    // File offset and length of each tile (or strip), in the file's order.
    std::vector<uint64_t> Offsets, ByteCounts;

    bool tiled() const { return TileWidth != 0; }
};

// Reads the first directory of the TIFF open in `file`. Nullopt when the file
// is no classic TIFF (`problem` left empty) or when its directory claims more
// than the file holds (`problem` says what, in Japanese, for the user).
std::optional<TiffDirectory> readTiffDirectory(VSILFILE* file, QString& problem);

// The JPEG tables of the first image of the TIFF open in `file`; empty when
// the tiles carry their own or the directory cannot be read.
QByteArray tiffJpegTables(VSILFILE* file);

} // namespace gisphoto
