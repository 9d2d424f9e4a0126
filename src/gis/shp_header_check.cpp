/*
 * Checks a shapefile's .shp and .shx headers and the index entries, and turns the first problem
 * found into a Japanese message for the user. readHeader opens one file and checks that it is
 * non-empty, holds a full 100-byte header and starts with the file code. headerProblem runs
 * readHeader on the .shp and checks its shape type. It then locates the .shx, checks the length it
 * states against its size, and scans every index entry for an offset or length out of range. Each
 * check returns at its first failure; an empty string means every check passed.
 */
#include "gis/shp_header_check.h"

#include "gis/file_window.h"
#include "gis/shp_gdal_support.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cstdint>

namespace shp {

namespace {

constexpr qint64 HeaderBytes = 100;
constexpr int32_t FileCode = 9994;

// These are the shape type values accepted in the .shp header; any other value makes headerProblem
// report it by number.
bool knownShapeType(int32_t type) {
    switch (type) {
    case 0:  // null
    case 1:  // point
    case 3:  // arc
    case 5:  // polygon
    case 8:  // multipoint
    case 11: // the same with Z
    case 13:
    case 15:
    case 18:
    case 21: // with M
    case 23:
    case 25:
    case 28:
    case 31: // multipatch
        return true;
    default:
        return false;
    }
}

// The 100-byte header of a file of the set, or why there is none: `what` names the file in
// the reason ("ファイル", "索引ファイル「…」").
QString readHeader(const QString& path, const QString& what, QByteArray& header) {
    QFile file(path);
    // A permission failure gets its own message; any other failure to open gets the generic one.
    if (!file.open(QIODevice::ReadOnly))
        return file.error() == QFileDevice::PermissionsError
                   ? QStringLiteral("%1を読み取る権限がありません").arg(what)
                   : QStringLiteral("%1を読み取れません").arg(what);
    const qint64 size = file.size();
    // An empty file is told apart from a short one, with a hint that it may still be being copied
    // or written.
    if (size == 0)
        return QStringLiteral("%1が空です (0 バイト。コピーや書き込みの途中かもしれません)")
            .arg(what);
    header = file.read(HeaderBytes);
    // A file shorter than the header, for example 60 bytes, is reported with its real size.
    if (header.size() < HeaderBytes)
        return QStringLiteral("%1が %2 バイトしかなく、100 バイトのヘッダーの途中で切れています")
            .arg(what)
            .arg(size);
    // The first four bytes, read big-endian, must equal FileCode.
    if (bigEndian32(reinterpret_cast<const uint8_t*>(header.constData())) != FileCode)
        return QStringLiteral("%1の先頭がシェープファイルの形式ではありません").arg(what);
    return {};
}

} // namespace

QString headerProblem(const QString& shpPath) {
    QByteArray shpHeader;
    if (QString problem = readHeader(shpPath, QStringLiteral("ファイル"), shpHeader);
        !problem.isEmpty())
        return problem;
    // The shape type is read little-endian at byte 32, whereas the file code at byte 0 is read
    // big-endian.
    const int32_t type =
        littleEndian32(reinterpret_cast<const uint8_t*>(shpHeader.constData()) + 32);
    if (!knownShapeType(type))
        return QStringLiteral("ヘッダーの図形の種類 (%1) はシェープファイルの種類ではありません")
            .arg(type);

    const QString shxPath = sideFile(shpPath, QStringLiteral(".shx"));
    if (shxPath.isEmpty())
        return QStringLiteral("索引ファイル「%1.shx」がありません")
            .arg(QFileInfo(shpPath).completeBaseName());
    const QString shx = QStringLiteral("索引ファイル「%1」").arg(QFileInfo(shxPath).fileName());
    QByteArray shxHeader;
    if (QString problem = readHeader(shxPath, shx, shxHeader); !problem.isEmpty())
        return problem;
    // The index states its length; its records are the 8-byte entries after the header.
    const qint64 size = QFileInfo(shxPath).size();
    // The stated length is taken as unsigned, so a value with the top bit set stays positive, and
    // it is doubled into bytes. For example, 450 gives 900 bytes, which is 800 after the header,
    // or 100 entries. A stated 1000 gives 1900 bytes after the header, which is not a multiple of
    // 8, so it is rejected.
    const qint64 stated =
        qint64(
            uint32_t(bigEndian32(reinterpret_cast<const uint8_t*>(shxHeader.constData()) + 24))) *
        2;
    if (stated < HeaderBytes || (stated - HeaderBytes) % 8 != 0)
        return QStringLiteral("%1のヘッダーが壊れています (ファイル長 %2 バイト)")
            .arg(shx)
            .arg(stated);
    // The counts in the message come from the stated and real lengths. For example, a stated 900
    // bytes against 500 on disk reports 100 entries with only 50 present.
    if (stated > size)
        return QStringLiteral(
                   "%1が途中で切れています (%2 件のレコードの索引のうち %3 件分しかありません)")
            .arg(shx)
            .arg((stated - HeaderBytes) / 8)
            .arg((size - HeaderBytes) / 8);
    // Each entry: where its record lies and how long it is, in 16-bit words; GDAL refuses a
    // set with an entry beyond what it can address.
    QFile index(shxPath);
    if (!index.open(QIODevice::ReadOnly) || !index.seek(HeaderBytes))
        return QStringLiteral("%1を読み取れません").arg(shx);
    const qint64 entries = (stated - HeaderBytes) / 8;
    constexpr qint64 EntriesPerRead = 65536;
    // The index is read in chunks of 65536 entries (512 KiB each), so memory stays bounded however
    // large the index is.
    for (qint64 first = 0; first < entries; first += EntriesPerRead) {
        const QByteArray chunk = index.read(std::min(EntriesPerRead, entries - first) * 8);
        const auto* bytes = reinterpret_cast<const uint8_t*>(chunk.constData());
        // The k + 8 bound stops a short read from decoding a partial entry.
        for (qint64 k = 0; k + 8 <= chunk.size(); k += 8) {
            const uint32_t offset = uint32_t(bigEndian32(bytes + k));
            const uint32_t length = uint32_t(bigEndian32(bytes + k + 4));
            // The offending entry is reported 1-based. For example, k = 16 in the second chunk is
            // entry 65536 + 2 + 1 = 65539.
            if (offset > uint32_t(INT32_MAX) || length > uint32_t(INT32_MAX / 2 - 4))
                return QStringLiteral("%1の %2 件目のレコードの%3が壊れています")
                    .arg(shx)
                    .arg(first + k / 8 + 1)
                    .arg(offset > uint32_t(INT32_MAX) ? QStringLiteral("位置")
                                                      : QStringLiteral("長さ"));
        }
    }
    return {};
}

} // namespace shp
