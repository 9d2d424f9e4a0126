#pragma once

// Which encoding a shapefile's attributes are in; not part of the public API.

#include "gis/dbf_table.h"

#include <QString>

namespace shp {

// GDAL's spelling of the code page a .cpg or a project names; empty when not recognised as
// one of the spellings GDAL misses.
QString normalisedEncoding(const QString& label);
// The encoding of a Windows code page number ("CP932", "UTF-8", "EUC-JP", "CP1252").
QString encodingForCodePage(int codePage);

enum class TableText {
    Utf8,    // every text is valid UTF-8 (or there is no text to decode)
    NotUtf8, // some field name or value is not
    Shrunk,  // the file became shorter while it was read: another program is writing it
};
// Reads the table's field names and every record's text fields, a block at a time, and tells
// whether each of them, taken on its own, is valid UTF-8: one Shift_JIS name anywhere
// decides, also one whose bytes make valid UTF-8 only together with its neighbour's. Field widths
// are taken as GDAL takes them, from the low byte of the descriptor's length for every type (a
// character field declared 300 wide reads as 44 bytes there), within the header's record length.
// Only the records the file holds are read.
TableText checkTableText(const DbfTable& table);

} // namespace shp
