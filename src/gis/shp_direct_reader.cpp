#include "gis/shp_direct_reader.h"

#include "gis/file_window.h"
#include "gis/shp_gdal_reader.h"
#include "gis/shp_gdal_support.h"
#include "gis/side_task.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <type_traits>

namespace shp {

namespace {

// Shapefile record kinds read straight from the file (no Z, no M).
enum ShpKind : int32_t { ShpNull = 0, ShpPoint = 1, ShpArc = 3, ShpPolygon = 5, ShpMultiPoint = 8 };

std::optional<int32_t> kindOf(OGRwkbGeometryType layerType) {
    switch (layerType) {
    case wkbPoint:
        return ShpPoint;
    case wkbLineString:
    case wkbMultiLineString:
        return ShpArc;
    case wkbPolygon:
    case wkbMultiPolygon:
        return ShpPolygon;
    case wkbMultiPoint:
        return ShpMultiPoint;
    default:
        return std::nullopt; // Z, M, multipatch: GDAL reads them
    }
}

// The .shx entries, read whole: where each record lies in the .shp and how long it is.
class ShxIndex {
public:
    bool read(QFile& shx, qint64 records) {
        m_bytes.resize(size_t(records) * 8);
        return shx.seek(100) &&
               shx.read(reinterpret_cast<char*>(m_bytes.data()), records * 8) == records * 8;
    }
    // Offset of record r's header in the .shp, in bytes.
    qint64 offset(qint64 r) const { return qint64(bigEndian32(&m_bytes[size_t(r) * 8])) * 2; }
    // Length of record r's contents (after its 8-byte header), in bytes.
    qint64 length(qint64 r) const { return qint64(bigEndian32(&m_bytes[size_t(r) * 8 + 4])) * 2; }
    void prefetch(qint64 r) const { __builtin_prefetch(&m_bytes[size_t(r) * 8]); }

private:
    std::vector<uint8_t> m_bytes;
};

// Sorts keys by their high 32 bits (a record's offset in the .shp), keeping the order of equal
// ones: two passes of a radix sort, as quick for a shuffled file as for an edited one.
void sortByOffset(std::vector<uint64_t>& keys) {
    std::vector<uint64_t> scratch(keys.size());
    for (const int shift : {32, 48}) {
        std::vector<size_t> start(65537, 0);
        for (const uint64_t key : keys)
            ++start[((key >> shift) & 0xFFFF) + 1];
        for (size_t d = 1; d < start.size(); ++d)
            start[d] += start[d - 1];
        for (const uint64_t key : keys)
            scratch[start[(key >> shift) & 0xFFFF]++] = key;
        keys.swap(scratch);
    }
}

// The records that do not lie where their turn comes, read beforehand into a copy of the
// file that holds only them (the pages of the rest are never touched, so take no memory).
struct Strays {
    std::vector<bool> stray;         // per record; empty: none
    std::unique_ptr<uint8_t[]> copy; // byte k of the file at k, for the strays' bytes

    bool has(qint64 record) const { return !stray.empty() && stray[size_t(record)]; }
};

// Asks for whole huge pages over the bytes at p: a copy read in any order then costs far
// fewer misses of the address cache.
void preferHugePages(void* p, size_t bytes) {
#ifdef __linux__
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    const auto first = reinterpret_cast<uintptr_t>(p);
    const uintptr_t begin = (first + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t end = (first + bytes) & ~(HugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Reads the n bytes at `offset` of the file into `to`. A long run is read in slices by
// several threads: the new memory the kernel clears for each slice, and the copying, then go
// on side by side. False when the file does not hold them all.
bool readInto(const QString& path, qint64 offset, qint64 n, uint8_t* to) {
    constexpr qint64 Slice = qint64(16) << 20;
    auto readSlice = [&path](qint64 at, qint64 length, uint8_t* into) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) && file.seek(at) &&
               file.read(reinterpret_cast<char*>(into), length) == length;
    };
    if (n <= Slice)
        return n == 0 || readSlice(offset, n, to);
    const qint64 threads = std::min<qint64>(4, n / Slice);
    const qint64 share = (n + threads - 1) / threads;
    std::vector<std::future<bool>> slices;
    for (qint64 at = 0; at < n; at += share)
        slices.push_back(
            gistask::startAside([&readSlice, at = offset + at, length = std::min(share, n - at),
                                 into = to + at] { return readSlice(at, length, into); }));
    bool ok = true;
    for (auto& slice : slices)
        ok = slice.get() && ok;
    return ok;
}

// Reads the bytes of the records whose keys are given (any order) into strays.copy, each at
// its offset, front to back, adjacent ones in one read. False when one lies outside the file
// or cannot be read.
bool readStrayBytes(const QString& shpPath, qint64 shpSize, const ShxIndex& index,
                    std::vector<uint64_t> keys, Strays& strays) {
    auto recordOf = [](uint64_t key) { return qint64(key & 0xFFFFFFFFu); };
    sortByOffset(keys);
    // Room for the whole file, of which only the strays' pages are ever touched.
    strays.copy.reset(new (std::nothrow) uint8_t[size_t(shpSize)]);
    if (!strays.copy)
        return false;
    qint64 strayBytes = 0;
    for (const uint64_t key : keys)
        strayBytes += 8 + index.length(recordOf(key));
    // Huge pages pay when the strays fill most of the file; a few strays would each take one.
    if (strayBytes > shpSize / 2)
        preferHugePages(strays.copy.get(), size_t(shpSize));
    qint64 runStart = 0, runEnd = 0;
    auto readRun = [&] {
        return readInto(shpPath, runStart, runEnd - runStart, strays.copy.get() + runStart);
    };
    constexpr size_t Ahead = 16;
    for (size_t k = 0; k < keys.size(); ++k) {
        if (k + Ahead < keys.size()) // the entries are taken in the file's order
            index.prefetch(recordOf(keys[k + Ahead]));
        const qint64 r = recordOf(keys[k]);
        const qint64 offset = index.offset(r), length = index.length(r);
        if (offset < 100 || length < 4 || offset > shpSize - 8 - length)
            return false;
        if (offset > runEnd) {
            if (!readRun())
                return false;
            runStart = offset;
        }
        runEnd = std::max(runEnd, offset + 8 + length);
    }
    return readRun();
}

// Records lie in a .shp in their order unless a program wrote some of them again at the end
// (an edited record that grew), exchanged some, or wrote them in any order. Reading them in
// record order through a window that moves forward would then read a window for nearly every
// record. Instead, the longest run of records whose places rise with their numbers is read in
// its turn through the window, and the others ("strays": all of them in a shuffled file) are
// read first. So a record moved to the end, a swapped pair or an index entry that repeats an
// earlier place each make only themselves strays. Records 0..shapes-1 not deleted count;
// nothing when a stray lies outside the file or cannot be read.
std::optional<Strays> readStrays(const QString& shpPath, qint64 shpSize, const ShxIndex& index,
                                 qint64 records, qint64 shapes, const std::vector<bool>& deleted) {
    constexpr uint32_t None = 0xFFFFFFFFu;
    auto recordOf = [](uint64_t key) { return uint32_t(key & 0xFFFFFFFFu); };
    Strays strays;
    // Each key: the record's offset in the high 32 bits, its number in the low ones.
    std::vector<uint64_t> keys;
    keys.reserve(size_t(shapes));
    bool inOrder = true;
    for (qint64 r = 0; r < shapes; ++r) {
        if (deleted[size_t(r)])
            continue;
        const uint64_t key = uint64_t(uint32_t(index.offset(r) / 2)) << 32 | uint64_t(r);
        inOrder = inOrder && (keys.empty() || key > keys.back());
        keys.push_back(key);
    }
    if (inOrder)
        return strays;
    strays.stray.assign(size_t(records), false);
    for (const uint64_t key : keys)
        strays.stray[recordOf(key)] = true;
    // The longest rising run, by patience sorting: tails[l] is the least key that ends a rising
    // run of l + 1 records so far, and each record notes the record before it in the run it
    // ends. A record above the last tail costs one comparison. In a file shuffled through and
    // through the run stays short (about twice the root of the records seen) and is not worth
    // finding: the search stops and every record is a stray.
    constexpr size_t SearchedBeforeGivingUp = 4096;
    std::vector<uint64_t> tails;
    tails.reserve(keys.size()); // pages taken only as the run grows
    std::vector<uint32_t> before(size_t(records), None);
    bool shuffled = false;
    size_t seen = 0;
    for (const uint64_t key : keys) {
        size_t l = tails.size();
        if (tails.empty() || key > tails.back())
            tails.push_back(key);
        else
            l = size_t(std::lower_bound(tails.begin(), tails.end(), key) - tails.begin());
        tails[l] = key;
        before[recordOf(key)] = l > 0 ? recordOf(tails[l - 1]) : None;
        if (++seen >= SearchedBeforeGivingUp && tails.size() < seen / 4) {
            shuffled = true;
            break;
        }
    }
    if (!shuffled) {
        for (uint32_t r = recordOf(tails.back()); r != None; r = before[r])
            strays.stray[r] = false;
        std::erase_if(keys, [&](uint64_t key) { return !strays.stray[recordOf(key)]; });
    }
    if (!readStrayBytes(shpPath, shpSize, index, std::move(keys), strays))
        return std::nullopt;
    return strays;
}

} // namespace

bool readDirect(TGIS_GeometryStore& g, const QString& shpPath, OGRLayerH layer,
                const DbfTable& table) {
    static_assert(sizeof(TGIS_Point) == 16 && std::is_standard_layout_v<TGIS_Point>);
    const OGRwkbGeometryType layerType = OGR_L_GetGeomType(layer);
    const std::optional<int32_t> shpKind = kindOf(layerType);
    if (!shpKind)
        return false;
    const int32_t kind = *shpKind;
    const QString shxPath = sideFile(shpPath, QStringLiteral(".shx"));
    if (shxPath.isEmpty())
        return false;
    FileWindow shp(shpPath);
    QFile shx(shxPath);
    if (!shp.ok() || !shx.open(QIODevice::ReadOnly) || shx.size() < 100 ||
        (shx.size() - 100) % 8 != 0)
        return false;
    const uint8_t* header = shp.at(0, 100);
    if (!header || bigEndian32(header) != 9994 || littleEndian32(header + 32) != kind)
        return false;
    const qint64 records = (shx.size() - 100) / 8;
    if (records != OGR_L_GetFeatureCount(layer, FALSE) || records >= (qint64(1) << 31))
        return false;
    if (table.exists()) {
        // A table GDAL could not take (it shows no fields then) is one it does not ask.
        if (OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer)) == 0 || table.declared != records ||
            table.recordLength < 1)
            return false;
    }
    // GDAL leaves out the records the table marks deleted, and adds none after the last
    // record it yields.
    const std::optional<std::vector<bool>> deleted = readDeletedFlags(table, records);
    if (!deleted)
        return false;
    qint64 shapes = records;
    while (shapes > 0 && (*deleted)[size_t(shapes - 1)])
        --shapes;
    ShxIndex index;
    if (!index.read(shx, records))
        return false;
    const std::optional<Strays> strays =
        readStrays(shpPath, shp.size(), index, records, shapes, *deleted);
    if (!strays)
        return false;

    const TGIS_ShapeType defaultType = shapeTypeOf(layerType);
    {
        // As many vertices as the records hold when each has one part.
        const qint64 perRecord = kind == ShpPoint ? 28 : 56;
        const qint64 points = std::max<qint64>(0, (shp.size() - 100 - records * perRecord) / 16);
        g.Reserve(size_t(records), size_t(records),
                  size_t(std::min<qint64>(points, qint64(1) << 31)));
    }
    // New memory is cleared by the kernel page by page as it is first written, which
    // costs more than reading the records: two other threads have it done ahead of them
    // (when no thread can be started, the reading goes on without them).
    const TGIS_GeometryStore::SpareMemory spare = g.Spare();
    const std::future<void> provided[] = {gistask::startAside([&spare] { spare.Provide(0, 2); }),
                                          gistask::startAside([&spare] { spare.Provide(1, 2); })};
    // Records GDAL would organise (polygons of several rings) are taken from GDAL one by one.
    std::optional<IgnoredFieldsScope> onlyGeometry;
    int tableFailures = 0;
    std::vector<uint8_t> buffer;
    auto fromGdal = [&](qint64 record, uint32_t i) {
        if (!onlyGeometry) {
            // A record the table does not hold comes with GDAL's failures for the table.
            tableFailures = tableFailuresPastCut(layer, table);
            onlyGeometry.emplace(layer, QList<int>{}, false);
        }
        GdalErrorCollector fetch;
        FeaturePtr f{OGR_L_GetFeature(layer, record)};
        if (!f || fetch.failures() > (record >= table.held ? tableFailures : 0))
            return false;
        OGRGeometryH geom = OGR_F_GetGeometryRef(f.get());
        return !geom || appendOgrGeometry(g, i, geom, buffer);
    };
    // Anything that is not plainly sound leaves the file to GDAL, which reports damage as
    // the layer always has.
    auto giveUp = [&] {
        g.Clear();
        return false;
    };
    constexpr qint64 Ahead = 32;
    for (qint64 r = 0; r < shapes; ++r) {
        const uint32_t i = g.AppendShape(defaultType);
        if ((*deleted)[size_t(r)])
            continue;
        const qint64 offset = index.offset(r);
        const qint64 length = index.length(r);
        const uint8_t* rec = nullptr;
        if (strays->has(r)) {
            // The strays lie anywhere in the copy: asked for some records ahead.
            if (r + Ahead < shapes && strays->has(r + Ahead)) {
                const uint8_t* next = strays->copy.get() + index.offset(r + Ahead);
                for (int line = 0; line < 4; ++line)
                    __builtin_prefetch(next + 64 * line);
            }
            rec = strays->copy.get() + offset;
        } else if (offset >= 100 && length >= 4) {
            rec = shp.at(offset, 8 + length);
        }
        if (!rec || qint64(bigEndian32(rec + 4)) * 2 != length)
            return giveUp();
        const uint8_t* p = rec + 8;
        const int32_t type = littleEndian32(p);
        if (type == ShpNull) {
            g.FinishShapeFast(i);
            continue;
        }
        if (type != kind)
            return giveUp();
        if (kind == ShpPoint) {
            if (length < 20)
                return giveUp();
            const double x = littleEndianDouble(p + 4), y = littleEndianDouble(p + 12);
            if (!(std::isnan(x) && std::isnan(y))) { // both NaN: an empty point
                g.PushPartFast();
                g.PushPointFast(x, y);
            }
            g.FinishShapeFast(i);
            continue;
        }
        if (kind == ShpMultiPoint) {
            const int32_t n = length >= 40 ? littleEndian32(p + 36) : -1;
            if (n < 0 || qint64(n) * 16 > length - 40)
                return giveUp();
            bool started = false;
            for (int32_t k = 0; k < n; ++k) {
                const double x = littleEndianDouble(p + 40 + 16 * k);
                const double y = littleEndianDouble(p + 48 + 16 * k);
                if (std::isnan(x) && std::isnan(y))
                    continue;
                if (!started)
                    g.PushPartFast();
                started = true;
                g.PushPointFast(x, y);
            }
            g.FinishShapeFast(i);
            continue;
        }
        // Arcs and polygons: part starts from 0, rising, each part long enough to draw.
        const int32_t parts = length >= 44 ? littleEndian32(p + 36) : -1;
        const int32_t points = length >= 44 ? littleEndian32(p + 40) : -1;
        if (parts < 1 || points < 1 || 44 + qint64(parts) * 4 + qint64(points) * 16 > length)
            return giveUp();
        const uint8_t* starts = p + 44;
        const uint8_t* xy = starts + 4 * qint64(parts);
        const int32_t minimum = kind == ShpPolygon ? 4 : 2;
        // Differences taken wide: in 32 bits damaged starts such as 0, 2^31 - 1, -2 wrap
        // round to rising steps and would point far outside the record.
        bool plain = littleEndian32(starts) == 0;
        for (int32_t k = 0; plain && k < parts; ++k) {
            const qint64 b = littleEndian32(starts + 4 * k);
            const qint64 e = k + 1 < parts ? littleEndian32(starts + 4 * (k + 1)) : points;
            plain = e - b >= minimum;
        }
        if (kind == ShpPolygon && plain) {
            // One closed ring GDAL hands on as it is; anything else it may reorder.
            plain = parts == 1 && std::memcmp(xy, xy + 16 * qint64(points - 1), 16) == 0;
        }
        if (!plain) {
            if (!fromGdal(r, i))
                return giveUp();
            g.FinishShapeFast(i);
            continue;
        }
        for (int32_t k = 0; k < parts; ++k) {
            const int32_t b = littleEndian32(starts + 4 * k);
            const int32_t e = k + 1 < parts ? littleEndian32(starts + 4 * (k + 1)) : points;
            g.PushPartFast(xy + 16 * qint64(b), uint32_t(e - b));
        }
        g.FinishShapeFast(i);
    }
    return true;
}

} // namespace shp
