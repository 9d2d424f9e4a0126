#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

#include <cpl_vsi.h>

namespace gisphoto {

// What a decode of a file holds at once, as its checked header states it.
struct DecodeFigures {
    uint64_t blockBytes = 0; // the largest decoded block (tile or strip)
    uint64_t rawBytes = 0;   // the largest coded block, read whole
};

enum class TiffCheck {
    NotTiff, // neither a classic nor a Big TIFF
    Sound,   // every directory fits the file
    Damaged, // a directory claims more than the file holds (problem says what)
};

// Checks every image directory of the classic or Big TIFF open in `file`
// (the main image, its overviews and masks, sub-directories) against the
// file before anything is allocated for it: tile and strip counts against
// their tables, every tile or strip inside the file and of some bytes, tile
// sizes, and each block's decoded size against what its coded bytes can
// give (a JPEG tile's own header must state the tile's size). `figures`
// gets the largest block of all directories. `problem` says what is wrong,
// in Japanese, for the user.
TiffCheck checkTiff(VSILFILE* file, QString& problem, DecodeFigures& figures);

// The JPEG tables of the first image of the TIFF open in `file`; empty when
// the tiles carry their own or the directory cannot be read.
QByteArray tiffJpegTables(VSILFILE* file);

} // namespace gisphoto
