#pragma once

// What a shapefile's .dbf says of itself and what the file holds; not part of the public API.

#include <QString>
#include <optional>
#include <vector>

namespace shp {

// How much of its header a .dbf holds.
enum class DbfHeader {
    Whole,      // all of it: the table GDAL reads
    Empty,      // none: the file has no bytes (a copy in progress)
    Cut,        // the file ends inside its header (its first 32 bytes or its field descriptors)
    Unreadable, // the file cannot be read at all
};

// The layout of a .dbf as its header gives it, checked against the file's size.
struct DbfTable {
    QString path; // the .dbf beside the .shp; empty: none
    DbfHeader header = DbfHeader::Whole;
    qint64 declared = 0; // records the header counts
    qint64 held = 0;     // whole records the file holds, at most `declared`
    qint64 headerLength = 0;
    qint64 recordLength = 0;

    // There is a table whose header GDAL can read (a table without one gives no attributes
    // at all: GDAL leaves it aside).
    bool exists() const { return !path.isEmpty() && header == DbfHeader::Whole; }
    // There is a .dbf, but it gives no attributes: see `header`.
    bool unusable() const { return !path.isEmpty() && header != DbfHeader::Whole; }
    // The file ends before the last record its header counts (a copy stopped half way, a
    // full disk): the records from `held` on have no attributes.
    bool cut() const { return exists() && held < declared; }
};

// Reads the header of the .dbf at dbfPath (empty: none); see DbfTable::path.
DbfTable readDbfTable(const QString& dbfPath);

// Which of the records 0..count-1 the table marks deleted (none of those past what it holds);
// nothing when the file could not be read through (it became shorter meanwhile).
std::optional<std::vector<bool>> readDeletedFlags(const DbfTable& table, qint64 count);

} // namespace shp
