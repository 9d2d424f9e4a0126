#pragma once

// What a shapefile's .dbf says of itself and what the file holds; not part of the public API.

#include <QString>
#include <optional>
#include <vector>

namespace shp {

// The layout of a .dbf as its header gives it, checked against the file's size.
struct DbfTable {
    QString path;        // empty: no .dbf, or one too short for a header
    qint64 declared = 0; // records the header counts
    qint64 held = 0;     // whole records the file holds, at most `declared`
    qint64 headerLength = 0;
    qint64 recordLength = 0;

    bool exists() const { return !path.isEmpty(); }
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
