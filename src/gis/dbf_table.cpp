#include "gis/dbf_table.h"

#include "gis/file_window.h"

#include <QFile>
#include <algorithm>

namespace shp {

DbfTable readDbfTable(const QString& dbfPath) {
    if (dbfPath.isEmpty())
        return {};
    DbfTable t;
    t.path = dbfPath;
    QFile f(dbfPath);
    if (!f.open(QIODevice::ReadOnly)) {
        t.header = DbfHeader::Unreadable;
        return t;
    }
    const qint64 size = f.size();
    const QByteArray header = f.read(32);
    if (header.size() < 32) {
        t.header = size == 0 ? DbfHeader::Empty : DbfHeader::Cut;
        return t;
    }
    const auto u8 = reinterpret_cast<const unsigned char*>(header.constData());
    t.declared = qint64(u8[4] | (u8[5] << 8) | (u8[6] << 16) | (quint32(u8[7]) << 24));
    t.headerLength = u8[8] | (u8[9] << 8);
    t.recordLength = u8[10] | (u8[11] << 8);
    // A header that does not make sense is GDAL's to judge: it is taken as holding what it says.
    if (t.headerLength < 33 || t.recordLength < 1) {
        t.held = t.declared;
    } else if (size < t.headerLength) {
        t.header = DbfHeader::Cut; // inside its field descriptors
        t.declared = 0;
    } else {
        t.held = std::min(t.declared, (size - t.headerLength) / t.recordLength);
    }
    return t;
}

std::optional<std::vector<bool>> readDeletedFlags(const DbfTable& table, qint64 count) {
    std::vector<bool> deleted(size_t(std::max<qint64>(0, count)), false);
    const qint64 held = std::min(count, table.held);
    if (!table.exists() || held <= 0)
        return deleted;
    if (table.headerLength < 33 || table.recordLength < 1)
        return std::nullopt;
    FileWindow dbf(table.path);
    if (!dbf.ok())
        return std::nullopt;
    for (qint64 r = 0; r < held; ++r) {
        // GDAL reads the whole record to see its flag, and fails on a short one.
        const uint8_t* record =
            dbf.at(table.headerLength + r * table.recordLength, table.recordLength);
        if (!record)
            return std::nullopt;
        deleted[size_t(r)] = *record == '*';
    }
    return deleted;
}

} // namespace shp
