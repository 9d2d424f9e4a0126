/*
 * Holds vector shapes in a columnar geometry store and builds the generic vector layer on top of
 * it. The store keeps per-shape types, extents and flags; partStart offsets index pointStart, and
 * pointStart offsets index a flat point array with optional Z and M columns. A Hilbert-ordered
 * packed tree over the shape extents is rebuilt lazily while m_indexStale is set, and the layer
 * extent likewise while m_extentStale is set. The core can be frozen and shared between stores,
 * and each shown method that changes geometry calls detach() first, while the selection and hidden
 * flags stay with each store. The layer adds attribute columns, system fields, queries, hit
 * testing, and export and import through a temporary in-memory layer.
 */
#include "gis/layer_vector.h"

#include "gis/errors.h"
#include "gis/query.h"
#include "gis/shape_geometry.h"

#include <ogr_geometry.h>

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <cstdint>
#ifdef __linux__
#include <sys/mman.h>
#endif

// ---------------------------------------------------------------------------------------------
// Geometry store

namespace {

// Asks for the reserved room of a large array to be backed by huge pages. The
// shapes of one view lie scattered over the whole store, so a redraw reads a
// few bytes from each of thousands of pages; with small pages nearly every
// read also misses the address cache, and two viewers drawn in turn evict
// each other's page entries. Only the untouched, whole huge pages inside the
// room are advised; elsewhere (or without kernel support) nothing changes.
template <typename T> void preferHugePages(std::vector<T>& array) {
#ifdef __linux__
    // Advises only the room between the array's end and its capacity, rounded inward to 2 MiB
    // boundaries. For example, spare room from 3 MiB to 9 MiB past an aligned address gives begin
    // 4 MiB and end 8 MiB, so 4 MiB is advised. It is meant to be called right after a reserve,
    // while that room is untouched.
    constexpr uintptr_t HugePage = uintptr_t(2) << 20;
    const auto first = reinterpret_cast<uintptr_t>(array.data() + array.size());
    const auto last = reinterpret_cast<uintptr_t>(array.data() + array.capacity());
    const uintptr_t begin = (first + HugePage - 1) & ~(HugePage - 1);
    const uintptr_t end = last & ~(HugePage - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)array;
#endif
}

// Hilbert curve position of (x, y) on a 65536 x 65536 grid.
uint32_t hilbert(uint32_t x, uint32_t y) {
    // Inputs must fit in 16 bits. The closing steps spread i0 and i1 into alternate bits and
    // interleave them, so the result spans 32 bits.
    uint32_t a = x ^ y;
    uint32_t b = 0xFFFF ^ a;
    uint32_t c = 0xFFFF ^ (x | y);
    uint32_t d = x & (y ^ 0xFFFF);
    uint32_t A = a | (b >> 1);
    uint32_t B = (a >> 1) ^ a;
    uint32_t C = ((c >> 1) ^ (b & (d >> 1))) ^ c;
    uint32_t D = ((a & (c >> 1)) ^ (d >> 1)) ^ d;
    a = A;
    b = B;
    c = C;
    d = D;
    A = ((a & (a >> 2)) ^ (b & (b >> 2)));
    B = ((a & (b >> 2)) ^ (b & ((a ^ b) >> 2)));
    C ^= ((a & (c >> 2)) ^ (b & (d >> 2)));
    D ^= ((b & (c >> 2)) ^ ((a ^ b) & (d >> 2)));
    a = A;
    b = B;
    c = C;
    d = D;
    A = ((a & (a >> 4)) ^ (b & (b >> 4)));
    B = ((a & (b >> 4)) ^ (b & ((a ^ b) >> 4)));
    C ^= ((a & (c >> 4)) ^ (b & (d >> 4)));
    D ^= ((b & (c >> 4)) ^ ((a ^ b) & (d >> 4)));
    a = A;
    b = B;
    c = C;
    d = D;
    C ^= ((a & (c >> 8)) ^ (b & (d >> 8)));
    D ^= ((b & (c >> 8)) ^ ((a ^ b) & (d >> 8)));
    a = C ^ (C >> 1);
    b = D ^ (D >> 1);
    uint32_t i0 = x ^ y;
    uint32_t i1 = b | (0xFFFF ^ (i0 | a));
    i0 = (i0 | (i0 << 8)) & 0x00FF00FF;
    i0 = (i0 | (i0 << 4)) & 0x0F0F0F0F;
    i0 = (i0 | (i0 << 2)) & 0x33333333;
    i0 = (i0 | (i0 << 1)) & 0x55555555;
    i1 = (i1 | (i1 << 8)) & 0x00FF00FF;
    i1 = (i1 | (i1 << 4)) & 0x0F0F0F0F;
    i1 = (i1 | (i1 << 2)) & 0x33333333;
    i1 = (i1 | (i1 << 1)) & 0x55555555;
    return (i1 << 1) | i0;
}

// Vertices with NaN or infinite coordinates are kept out of every extent.
bool finitePoint(const TGIS_Point& p) {
    return std::isfinite(p.X) && std::isfinite(p.Y);
}

void include(TGIS_Extent& e, const TGIS_Point& p) {
    if (finitePoint(p))
        e.Include(p);
}

// Fewest vertices that still draw as the kind of shape.
uint32_t minimumPartSize(TGIS_ShapeType type) {
    switch (type) {
    case TGIS_ShapeType::Polygon:
        return 3;
    case TGIS_ShapeType::Arc:
        return 2;
    default:
        return 1;
    }
}

} // namespace

TGIS_Extent TGIS_GeometryStore::Extent() const {
    // The union over all shape extents is recomputed only when marked stale. The cached result
    // lives in the shared core, which is why this const method can update it.
    if (m_c->m_extentStale) {
        TGIS_Extent e = TGIS_Extent::Empty();
        for (const TGIS_Extent& s : m_c->m_extents)
            e = e.Union(s);
        m_c->m_extent = e;
        m_c->m_extentStale = false;
    }
    return m_c->m_extent;
}

size_t TGIS_GeometryStore::MemoryUsed() const {
    // Counts capacity, not size, so reserved room is included. The factors 4 and 8 are the element
    // sizes of the offset columns and of the Z and M doubles.
    return m_c->m_types.capacity() * sizeof(TGIS_ShapeType) +
           m_c->m_extents.capacity() * sizeof(TGIS_Extent) + m_c->m_partStart.capacity() * 4 +
           m_c->m_pointStart.capacity() * 4 + m_c->m_points.capacity() * sizeof(TGIS_Point) +
           (m_c->m_z.capacity() + m_c->m_m.capacity()) * 8 + m_flags.capacity() +
           m_c->m_treeBoxes.capacity() * sizeof(TGIS_Extent) + m_c->m_treeIndex.capacity() * 4 +
           m_c->m_levelBounds.capacity() * sizeof(size_t);
}

void TGIS_GeometryStore::Query(const TGIS_Extent& extent, std::vector<uint32_t>& out) const {
    out.clear();
    Visit(extent, [&out](uint32_t i) {
        out.push_back(i);
        return true;
    });
    // The result must come out in ascending shape order, which is also uid order; filtering and
    // intersectSorted depend on this. Short lists use std::sort.
    if (out.size() < 512) {
        std::sort(out.begin(), out.end());
        return;
    }
    // Radix passes of 11 bits (only as many as the largest index needs): cheaper than a
    // comparison sort on the hit lists of a view.
    const uint32_t largest = static_cast<uint32_t>(m_c->m_types.size());
    std::vector<uint32_t> tmp(out.size());
    // A stable least-significant-digit radix sort. For example, one million shapes (fewer than
    // 2^22) take the passes at shifts 0 and 11. The counts are offset by one so that their prefix
    // sums give each digit's first output slot.
    for (int shift = 0; shift < 32 && (largest >> shift) != 0; shift += 11) {
        uint32_t counts[2049] = {};
        for (uint32_t v : out)
            ++counts[((v >> shift) & 0x7FF) + 1];
        for (size_t k = 0; k < 2048; ++k)
            counts[k + 1] += counts[k];
        for (uint32_t v : out)
            tmp[counts[(v >> shift) & 0x7FF]++] = v;
        // After each pass the sorted order is swapped into out, which is the input of the next
        // pass.
        out.swap(tmp);
    }
}

// Builds the tree bottom-up. The leaves in m_treeIndex are shape indexes in Hilbert order. Each
// higher entry stores the position of its first child, with its box in m_treeBoxes, and
// m_levelBounds records where each level ends.
void TGIS_GeometryStore::BuildIndex() const {
    if (!m_c->m_indexStale)
        return;
    // The flag is cleared first, so a store whose shapes all have empty extents returns with an
    // empty tree and does not rebuild on every query.
    m_c->m_indexStale = false;
    m_c->m_treeBoxes.clear();
    m_c->m_treeIndex.clear();
    m_c->m_levelBounds.clear();

    const TGIS_Extent all = Extent();
    // (hilbert value << 32 | shape index), sorted by the radix of the hilbert value.
    std::vector<uint64_t> order;
    order.reserve(m_c->m_extents.size());
    // A zero width or height, as with a single point, is replaced by 1 to avoid dividing by zero.
    const double w = all.Width() > 0 ? all.Width() : 1;
    const double h = all.Height() > 0 ? all.Height() : 1;
    for (uint32_t i = 0; i < m_c->m_extents.size(); ++i) {
        const TGIS_Extent& e = m_c->m_extents[i];
        // Shapes with an empty extent get no leaf.
        if (e.IsEmpty())
            continue;
        // A 4096 x 4096 grid is fine enough to order shapes and keeps the key at 24 bits
        // (the curve's first 2^24 steps fill exactly that corner of its 65536 grid).
        const double cx = ((e.XMin + e.XMax) / 2 - all.XMin) / w * 4095.0;
        const double cy = ((e.YMin + e.YMax) / 2 - all.YMin) / h * 4095.0;
        const uint64_t key = hilbert(static_cast<uint32_t>(std::clamp(cx, 0.0, 4095.0)),
                                     static_cast<uint32_t>(std::clamp(cy, 0.0, 4095.0)));
        // The Hilbert key is held in the high 32 bits and the shape index in the low 32.
        order.push_back(key << 32 | i);
    }
    if (order.empty())
        return;
    {
        std::vector<uint64_t> tmp(order.size());
        std::vector<size_t> counts(4097);
        // Two 12-bit passes over bits 32 to 55 sort by the 24-bit key. The passes are stable, so
        // shapes with the same key keep ascending index order.
        for (int shift = 32; shift < 56; shift += 12) {
            std::fill(counts.begin(), counts.end(), 0);
            for (uint64_t v : order)
                ++counts[((v >> shift) & 0xFFF) + 1];
            for (size_t k = 0; k < 4096; ++k)
                counts[k + 1] += counts[k];
            for (uint64_t v : order)
                tmp[counts[(v >> shift) & 0xFFF]++] = v;
            order.swap(tmp);
        }
    }

    // Every level is about 1/NodeSize of the one below.
    size_t total = order.size(), n = order.size();
    // Counts the entries of every level. For example, with 16 per node, 1000 leaves give levels of
    // 63, 4 and 1 nodes, 1068 entries in all.
    while (n > 1) {
        n = (n + NodeSize - 1) / NodeSize;
        total += n;
    }
    // Boxes are stored only for the upper levels, because a leaf's box is its shape's extent.
    m_c->m_treeBoxes.reserve(total - order.size());
    m_c->m_treeIndex.reserve(total);
    preferHugePages(m_c->m_treeIndex);
    for (uint64_t v : order)
        m_c->m_treeIndex.push_back(static_cast<uint32_t>(v));
    m_c->m_levelBounds.push_back(m_c->m_treeIndex.size());
    size_t levelBegin = 0;
    // Stops once a level holds a single node, the root.
    while (m_c->m_levelBounds.back() - levelBegin > 1) {
        const size_t levelEnd = m_c->m_levelBounds.back();
        for (size_t pos = levelBegin; pos < levelEnd; pos += NodeSize) {
            TGIS_Extent box = TGIS_Extent::Empty();
            const size_t last = std::min<size_t>(pos + NodeSize, levelEnd);
            // Leaves lie in Hilbert order, their extents in file order: ask for those ahead.
            if (levelBegin == 0)
                for (size_t c = pos + 4 * NodeSize; c < last + 4 * NodeSize && c < levelEnd; ++c)
                    __builtin_prefetch(&m_c->m_extents[m_c->m_treeIndex[c]]);
            for (size_t c = pos; c < last; ++c)
                box = box.Union(treeBox(c));
            m_c->m_treeBoxes.push_back(box);
            // A node's children are the NodeSize consecutive entries starting at pos; the last
            // node of a level may have fewer.
            m_c->m_treeIndex.push_back(static_cast<uint32_t>(pos));
        }
        levelBegin = levelEnd;
        m_c->m_levelBounds.push_back(m_c->m_treeIndex.size());
    }
}

std::shared_ptr<const TGIS_GeometryStore::Core> TGIS_GeometryStore::ShareCore() {
    // The index and extent are completed before freezing, so the shared core never needs a lazy
    // write afterwards.
    BuildIndex();
    Extent();
    m_c->m_frozen = true;
    return m_c;
}

void TGIS_GeometryStore::AdoptCore(std::shared_ptr<const Core> core) {
    // Frozen: never written through this pointer (detach() copies first).
    m_c = std::const_pointer_cast<Core>(std::move(core));
    // Flags are not part of the core: the adopting store starts with every shape unselected and
    // visible.
    m_flags.assign(m_c->m_types.size(), 0);
}

void TGIS_GeometryStore::Clear() {
    *this = TGIS_GeometryStore();
}

void TGIS_GeometryStore::Reserve(size_t shapes, size_t parts, size_t points) {
    // Offset arrays get one extra slot for their closing entry. The Z and M columns are not
    // reserved.
    detach();
    m_c->m_types.reserve(shapes);
    m_c->m_extents.reserve(shapes);
    m_flags.reserve(shapes);
    m_c->m_partStart.reserve(shapes + 1);
    m_c->m_pointStart.reserve(parts + 1);
    m_c->m_points.reserve(points);
    preferHugePages(m_c->m_types);
    preferHugePages(m_c->m_extents);
    preferHugePages(m_flags);
    preferHugePages(m_c->m_partStart);
    preferHugePages(m_c->m_pointStart);
    preferHugePages(m_c->m_points);
}

namespace {

// The whole pages of an array's room beyond its size.
template <typename T> std::pair<void*, size_t> sparePages(const std::vector<T>& array) {
    // Uses 4 KiB pages, rounded inward. Less than one whole spare page gives length 0.
    constexpr uintptr_t Page = 4096;
    const auto first = reinterpret_cast<uintptr_t>(array.data() + array.size());
    const auto last = reinterpret_cast<uintptr_t>(array.data() + array.capacity());
    const uintptr_t begin = (first + Page - 1) & ~(Page - 1);
    const uintptr_t end = last & ~(Page - 1);
    return {reinterpret_cast<void*>(begin), end > begin ? end - begin : 0};
}

} // namespace

TGIS_GeometryStore::SpareMemory TGIS_GeometryStore::Spare() const {
    // Lists the columns that bulk loading fills, points first.
    return {{sparePages(m_c->m_points), sparePages(m_c->m_extents), sparePages(m_c->m_types),
             sparePages(m_c->m_partStart), sparePages(m_c->m_pointStart), sparePages(m_flags)}};
}

void TGIS_GeometryStore::SpareMemory::Provide(int part, int parts) const {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // Slices of whole huge pages, taken front to back as the loading fills the arrays.
    constexpr size_t Slice = size_t(8) << 20;
    // The slice count runs on across arrays and slices are dealt round-robin; for example, with 3
    // parts, part 1 takes slices 1, 4, 7 and so on. Each worker can thus pre-fault its share in
    // parallel.
    int slice = 0;
    for (const auto& [begin, length] : ranges) {
        for (size_t at = 0; at < length; at += Slice, ++slice) {
            if (slice % parts != part)
                continue;
            // Faults the pages in without writing to them: their content stays what it is.
            madvise(static_cast<char*>(begin) + at, std::min(Slice, length - at),
                    MADV_POPULATE_WRITE);
        }
    }
#else
    (void)part;
    (void)parts;
#endif
}

uint32_t TGIS_GeometryStore::AppendShape(TGIS_ShapeType type) {
    // The new shape starts with no parts: its closing partStart repeats the previous one, so
    // m_partStart must never be empty. An empty extent does not change the layer extent, so only
    // the index is marked stale.
    detach();
    m_c->m_types.push_back(type);
    m_c->m_extents.push_back(TGIS_Extent::Empty());
    m_flags.push_back(0);
    m_c->m_partStart.push_back(m_c->m_partStart.back());
    m_c->m_indexStale = true;
    return static_cast<uint32_t>(m_c->m_types.size() - 1);
}

void TGIS_GeometryStore::AppendPart(uint32_t i) {
    detach();
    // The new part is inserted after shape i's last part, and every later shape's part offsets
    // shift by one. Appending to the last shape is cheapest.
    const uint32_t q = m_c->m_partStart[i + 1];
    // An empty part starting where the next shape's vertices start.
    m_c->m_pointStart.insert(m_c->m_pointStart.begin() + q, m_c->m_pointStart[q]);
    for (size_t j = i + 1; j < m_c->m_partStart.size(); ++j)
        ++m_c->m_partStart[j];
}

void TGIS_GeometryStore::AppendPoint(uint32_t i, const TGIS_Point3D& p, bool withZ, bool withM) {
    detach();
    // A shape with no part gets one first, so the point always lands in an existing part.
    if (PartBegin(i) == PartEnd(i))
        AppendPart(i);
    if (withZ)
        EnableZ();
    if (withM)
        EnableM();
    // The point goes at the end of shape i's last part, and later point offsets shift by one.
    const uint32_t q = PartEnd(i) - 1;
    const uint32_t k = m_c->m_pointStart[q + 1];
    m_c->m_points.insert(m_c->m_points.begin() + k, TGIS_Point{p.X, p.Y});
    if (m_c->m_hasZ)
        m_c->m_z.insert(m_c->m_z.begin() + k, p.Z);
    if (m_c->m_hasM)
        m_c->m_m.insert(m_c->m_m.begin() + k, p.M);
    for (size_t j = q + 1; j < m_c->m_pointStart.size(); ++j)
        ++m_c->m_pointStart[j];
    // The extent grows only by finite points.
    include(m_c->m_extents[i], {p.X, p.Y});
    m_c->m_indexStale = true;
    m_c->m_extentStale = true;
}

// The bulk-loading path. Shape i must be the last shape, with its points and part starts already
// pushed at the ends of the arrays. Z and M are padded with 0 up to the point count.
void TGIS_GeometryStore::FinishShapeFast(uint32_t i) {
    detach();
    // pointStart holds one more entry than there are parts, so this closes the shape after every
    // part pushed so far.
    m_c->m_partStart[i + 1] = static_cast<uint32_t>(m_c->m_pointStart.size() - 1);
    if (m_c->m_hasZ)
        m_c->m_z.resize(m_c->m_points.size(), 0);
    if (m_c->m_hasM)
        m_c->m_m.resize(m_c->m_points.size(), 0);
    TGIS_Extent e = TGIS_Extent::Empty();
    const uint32_t b = m_c->m_pointStart[m_c->m_partStart[i]];
    const uint32_t end = static_cast<uint32_t>(m_c->m_points.size());
    bool allFinite = true;
    for (uint32_t k = b; k < end; ++k) {
        if (finitePoint(m_c->m_points[k]))
            e.Include(m_c->m_points[k]);
        else
            allFinite = false;
    }
    // SanitizeShape returns true only when it removed vertices. The points left from b on are then
    // all finite, so the extent is recomputed over them.
    if (!allFinite && SanitizeShape(i)) {
        e = TGIS_Extent::Empty();
        for (uint32_t k = b; k < m_c->m_points.size(); ++k)
            e.Include(m_c->m_points[k]);
    }
    m_c->m_extents[i] = e;
    m_c->m_indexStale = true;
    // Bulk loading only adds shapes, so the layer's extent grows along.
    if (!m_c->m_extentStale)
        m_c->m_extent = m_c->m_extent.Union(e);
}

void TGIS_GeometryStore::DiscardShapeFast(uint32_t i) {
    // Valid only for the last shape: the arrays are cut back to where it began. The shape stays
    // with no parts and an empty extent, so uids stay dense.
    detach();
    const uint32_t firstPart = m_c->m_partStart[i];
    const uint32_t firstPoint = m_c->m_pointStart[firstPart];
    m_c->m_pointStart.resize(firstPart + 1);
    m_c->m_pointStart.back() = firstPoint;
    m_c->m_points.resize(firstPoint);
    if (m_c->m_hasZ)
        m_c->m_z.resize(firstPoint);
    if (m_c->m_hasM)
        m_c->m_m.resize(firstPoint);
    m_c->m_partStart[i + 1] = firstPart;
    m_c->m_extents[i] = TGIS_Extent::Empty();
    m_c->m_indexStale = true;
}

bool TGIS_GeometryStore::SanitizeShape(uint32_t i) {
    // Removes non-finite vertices in place. A part is dropped only if it lost vertices and fell
    // below minimumPartSize. For example, a 4-vertex ring with 2 NaN vertices keeps 2 < 3 and is
    // dropped, while an untouched 2-vertex ring stays.
    detach();
    const uint32_t firstPart = PartBegin(i), endPart = PartEnd(i);
    const uint32_t firstPoint = m_c->m_pointStart[firstPart], endPoint = m_c->m_pointStart[endPart];
    if (std::all_of(m_c->m_points.begin() + firstPoint, m_c->m_points.begin() + endPoint,
                    finitePoint))
        return false;
    // Kept vertices move down in place; keptStarts collects where each kept part begins.
    const uint32_t minimum = minimumPartSize(m_c->m_types[i]);
    std::vector<uint32_t> keptStarts;
    uint32_t write = firstPoint;
    for (uint32_t part = firstPart; part < endPart; ++part) {
        const uint32_t b = m_c->m_pointStart[part], e = m_c->m_pointStart[part + 1];
        const uint32_t start = write;
        for (uint32_t k = b; k < e; ++k) {
            if (!finitePoint(m_c->m_points[k]))
                continue;
            m_c->m_points[write] = m_c->m_points[k];
            if (m_c->m_hasZ)
                m_c->m_z[write] = m_c->m_z[k];
            if (m_c->m_hasM)
                m_c->m_m[write] = m_c->m_m[k];
            ++write;
        }
        const uint32_t kept = write - start;
        if (kept < e - b && kept < minimum)
            write = start;
        else
            keptStarts.push_back(start);
    }
    // Every later part start moves down by droppedPoints, and every later shape's part start moves
    // down by droppedParts.
    const uint32_t droppedPoints = endPoint - write;
    const uint32_t droppedParts = (endPart - firstPart) - static_cast<uint32_t>(keptStarts.size());
    m_c->m_points.erase(m_c->m_points.begin() + write, m_c->m_points.begin() + endPoint);
    if (m_c->m_hasZ)
        m_c->m_z.erase(m_c->m_z.begin() + write, m_c->m_z.begin() + endPoint);
    if (m_c->m_hasM)
        m_c->m_m.erase(m_c->m_m.begin() + write, m_c->m_m.begin() + endPoint);
    // The shape's part starts become keptStarts; every later start moves down.
    std::copy(keptStarts.begin(), keptStarts.end(), m_c->m_pointStart.begin() + firstPart);
    const auto firstLater = m_c->m_pointStart.begin() + firstPart + keptStarts.size();
    // The slots of the dropped parts, now directly after the kept starts, are removed.
    m_c->m_pointStart.erase(firstLater, firstLater + droppedParts);
    for (auto it = m_c->m_pointStart.begin() + firstPart + keptStarts.size();
         it != m_c->m_pointStart.end(); ++it)
        *it -= droppedPoints;
    for (size_t j = i + 1; j < m_c->m_partStart.size(); ++j)
        m_c->m_partStart[j] -= droppedParts;
    m_c->m_indexStale = true;
    m_c->m_extentStale = true;
    return true;
}

void TGIS_GeometryStore::EnableZ() {
    detach();
    // Existing points get Z = 0 the first time only; later calls keep the stored values.
    if (!m_c->m_hasZ)
        m_c->m_z.assign(m_c->m_points.size(), 0);
    m_c->m_hasZ = true;
}

void TGIS_GeometryStore::EnableM() {
    detach();
    if (!m_c->m_hasM)
        m_c->m_m.assign(m_c->m_points.size(), 0);
    m_c->m_hasM = true;
}

double& TGIS_GeometryStore::ZAt(size_t k) {
    // Z is turned on before the reference is returned, so the index is valid for any existing
    // point.
    detach();
    EnableZ();
    return m_c->m_z[k];
}

void TGIS_GeometryStore::ShapeChanged(uint32_t i) {
    // Call this after editing shape i in place. Non-finite vertices are removed, and the shape's
    // extent, the index and the layer extent are all refreshed.
    detach();
    SanitizeShape(i);
    TGIS_Extent e = TGIS_Extent::Empty();
    for (uint32_t part = PartBegin(i); part < PartEnd(i); ++part)
        for (uint32_t k = PointBegin(part); k < PointEnd(part); ++k)
            include(e, m_c->m_points[k]);
    m_c->m_extents[i] = e;
    m_c->m_indexStale = true;
    m_c->m_extentStale = true;
}

void TGIS_GeometryStore::SetSelected(size_t i, bool on) {
    // Flags belong to this store, not the shared core, so no detach is needed. i must be below
    // ShapeCount.
    m_flags[i] = on ? (m_flags[i] | FlagSelected) : (m_flags[i] & ~FlagSelected);
}

void TGIS_GeometryStore::SetHidden(size_t i, bool on) {
    m_flags[i] = on ? (m_flags[i] | FlagHidden) : (m_flags[i] & ~FlagHidden);
}

void TGIS_GeometryStore::ClearSelection() {
    for (uint8_t& f : m_flags)
        f &= ~FlagSelected;
}

// ---------------------------------------------------------------------------------------------
// Vector layer

namespace {

// System field ids follow the own fields, as field count plus position. For example, with 4 own
// fields GIS_UID is id 4 and GIS_AREA is id 6. The order must match the switch in
// systemFieldValue.
const char* const systemFieldNames[] = {"GIS_UID", "GIS_LENGTH", "GIS_AREA", "GIS_SELECTED",
                                        "GIS_HIDDEN"};

} // namespace

// The values of one shape as the query sees them.
class LayerQueryRecord final : public GisQueryRecord {
public:
    // Holds the layer by reference and reads values lazily, so it is meant to live only for one
    // match.
    LayerQueryRecord(const TGIS_LayerVector& layer, qint64 uid) : m_layer(layer), m_uid(uid) {}
    QVariant value(int fieldId) const override { return m_layer.queryValue(m_uid, fieldId); }

private:
    const TGIS_LayerVector& m_layer;
    qint64 m_uid;
};

TGIS_LayerVector::TGIS_LayerVector() = default;
TGIS_LayerVector::~TGIS_LayerVector() = default;

TGIS_Extent TGIS_LayerVector::Extent() const {
    return m_store.Extent();
}

void TGIS_LayerVector::Open() {
    // A plain vector layer has no file to read.
    setOpened(true);
}

TGIS_Shape TGIS_LayerVector::CreateShape(TGIS_ShapeType type, TGIS_DimensionType dimension) {
    // Unknown gives a null shape. Any dimension other than XY turns Z on, and XYZM also turns M
    // on.
    if (type == TGIS_ShapeType::Unknown)
        return {};
    const uint32_t i = m_store.AppendShape(type);
    if (dimension != TGIS_DimensionType::XY)
        m_store.EnableZ();
    if (dimension == TGIS_DimensionType::XYZM)
        m_store.EnableM();
    // A shape's uid is its store index plus 1.
    return TGIS_Shape(this, static_cast<qint64>(i) + 1);
}

TGIS_Shape TGIS_LayerVector::GetShape(qint64 uid) {
    if (uid <= 0 || uid > static_cast<qint64>(m_store.ShapeCount()))
        return {};
    return TGIS_Shape(this, uid);
}

qint64 TGIS_LayerVector::GetLastUid() const {
    // Uids are dense 1..count, so the last uid equals the shape count.
    return static_cast<qint64>(m_store.ShapeCount());
}

qint64 TGIS_LayerVector::ShapeCount() const {
    return static_cast<qint64>(m_store.ShapeCount());
}

int TGIS_LayerVector::FindField(const QString& name) const {
    // Returns the first field that sameNameAscii matches, or -1 when none does.
    for (int f = 0; f < m_fields.size(); ++f)
        if (gisgeom::sameNameAscii(m_fields[f].Name, name))
            return f;
    return -1;
}

void TGIS_LayerVector::AddField(const QString& name, TGIS_FieldType type, int width, int decimal) {
    // An empty or already present name is ignored without an error.
    if (name.isEmpty() || FindField(name) >= 0)
        return;
    m_fields.append({name, type, width, decimal});
}

QVariant TGIS_LayerVector::FieldValue(qint64 uid, int field) const {
    // Columns grow lazily, so a value never set reads as null.
    if (field < 0 || field >= static_cast<int>(m_values.size()) || uid <= 0)
        return {};
    const auto& column = m_values[field];
    const size_t i = static_cast<size_t>(uid - 1);
    return i < column.size() ? column[i] : QVariant();
}

void TGIS_LayerVector::SetFieldValue(qint64 uid, int field, const QVariant& value) {
    if (field < 0 || field >= m_fields.size() || uid <= 0 ||
        uid > static_cast<qint64>(m_store.ShapeCount()))
        return;
    // On the first write, the columns are grown to the field count and the written column to the
    // shape count.
    if (m_values.size() < static_cast<size_t>(m_fields.size()))
        m_values.resize(m_fields.size());
    auto& column = m_values[field];
    if (column.size() < m_store.ShapeCount())
        column.resize(m_store.ShapeCount());
    column[static_cast<size_t>(uid - 1)] = value;
}

int TGIS_LayerVector::systemFieldId(const QString& name) const {
    for (int k = 0; k < 5; ++k)
        if (gisgeom::sameNameAscii(name, QLatin1String(systemFieldNames[k])))
            return static_cast<int>(m_fields.size()) + k;
    return -1;
}

QVariant TGIS_LayerVector::systemFieldValue(qint64 uid, const QString& name) const {
    const int id = systemFieldId(name);
    if (id < 0 || uid <= 0 || uid > static_cast<qint64>(m_store.ShapeCount()))
        return {};
    const size_t i = static_cast<size_t>(uid - 1);
    // The offset from the own-field count picks the system field, in systemFieldNames order.
    switch (id - m_fields.size()) {
    case 0:
        return QVariant(uid);
    case 1:
        return gisgeom::shapeLength(m_store, i);
    case 2:
        return gisgeom::shapeArea(m_store, i);
    case 3:
        return m_store.Selected(i);
    default:
        return m_store.Hidden(i);
    }
}

QVariant TGIS_LayerVector::queryValue(qint64 uid, int id) const {
    // Booleans become 1 or 0 and dates become ISO text, so every query path compares the same
    // forms. An id outside both ranges gives null.
    QVariant v;
    if (id >= 0 && id < m_fields.size())
        v = FieldValue(uid, id);
    else if (id >= m_fields.size() && id < m_fields.size() + 5)
        v = systemFieldValue(uid, QLatin1String(systemFieldNames[id - m_fields.size()]));
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODate);
    default:
        return v;
    }
}

std::vector<qint64> TGIS_LayerVector::filterByQuery(const GisQuery& query,
                                                    const std::vector<qint64>& candidates, bool) {
    std::vector<qint64> out;
    for (qint64 uid : candidates)
        if (query.matches(LayerQueryRecord(*this, uid)))
            out.push_back(uid);
    return out;
}

std::vector<TGIS_Shape> TGIS_LayerVector::Loop(const TGIS_Extent& extent, const QString& query) {
    std::vector<TGIS_Shape> result;
    // "GIS_UID=n" is how shapes are looked up one by one; answer it without a scan.
    static const QRegularExpression uidQuery(
        QStringLiteral("^\\s*GIS_UID\\s*=\\s*(-?\\d{1,18})\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    // The fast path applies only when no own field named GIS_UID hides the system one. For
    // example, "gis_uid = 12" returns shape 12 if its extent meets the area. A uid that is out of
    // range or negative gives an empty result, and 18 digits keep toLongLong within qint64.
    if (const auto m = uidQuery.match(query);
        m.hasMatch() && FindField(QStringLiteral("GIS_UID")) < 0) {
        const qint64 uid = m.captured(1).toLongLong();
        if (uid > 0 && uid <= static_cast<qint64>(m_store.ShapeCount()) &&
            m_store.ShapeExtent(static_cast<size_t>(uid - 1)).Intersects(extent))
            result.emplace_back(this, uid);
        return result;
    }

    std::shared_ptr<const GisQuery> parsed;
    if (!query.trimmed().isEmpty()) {
        // Names are resolved to own fields first, then to system field ids.
        parsed = GisQuery::parse(query, [this](const QString& name) -> int {
            const int f = FindField(name);
            return f >= 0 ? f : systemFieldId(name);
        });
    }
    std::vector<uint32_t> indexes;
    m_store.Query(extent, indexes);
    // Without a usable query, every shape the extent query finds is returned, in uid order.
    if (!parsed || parsed->isEmpty()) {
        result.reserve(indexes.size());
        for (uint32_t i : indexes)
            result.emplace_back(this, static_cast<qint64>(i) + 1);
        return result;
    }
    std::vector<qint64> uids(indexes.size());
    std::transform(indexes.begin(), indexes.end(), uids.begin(),
                   [](uint32_t i) { return static_cast<qint64>(i) + 1; });
    // Counts the shapes that have geometry. When the hits equal that count, allShapes tells the
    // subclass that a full scan costs no more than picking records.
    size_t withGeometry = 0;
    for (size_t i = 0; i < m_store.ShapeCount(); ++i)
        withGeometry += m_store.ShapeExtent(i).IsEmpty() ? 0 : 1;
    uids = filterByQuery(*parsed, uids, uids.size() == withGeometry);
    result.reserve(uids.size());
    for (qint64 uid : uids)
        result.emplace_back(this, uid);
    return result;
}

TGIS_Shape TGIS_LayerVector::Locate(const TGIS_Point& point, double tolerance) {
    // A negative tolerance counts as 0. The square box around the point limits the shapes visited.
    tolerance = std::max(0.0, tolerance);
    const TGIS_Extent box{point.X - tolerance, point.Y - tolerance, point.X + tolerance,
                          point.Y + tolerance};
    double best = std::numeric_limits<double>::infinity();
    uint32_t bestIndex = 0;
    bool found = false;
    const TGIS_Point* pts = m_store.Points();
    m_store.Visit(box, [&](uint32_t i) {
        if (m_store.Hidden(i))
            return true;
        double d = std::numeric_limits<double>::infinity();
        // Within one polygon shape, inside is toggled for every ring that contains the point
        // (even-odd), so a point inside a hole counts as outside.
        const bool polygon = m_store.Type(i) == TGIS_ShapeType::Polygon;
        bool inside = false;
        for (uint32_t part = m_store.PartBegin(i); part < m_store.PartEnd(i); ++part) {
            const uint32_t b = m_store.PointBegin(part), e = m_store.PointEnd(part);
            if (polygon && gisgeom::pointInRing(pts + b, e - b, point))
                inside = !inside;
            // Points, multipoints and single-vertex parts are measured to their vertices; other
            // parts are measured to their segments.
            if (m_store.Type(i) == TGIS_ShapeType::Point ||
                m_store.Type(i) == TGIS_ShapeType::MultiPoint || e - b == 1) {
                for (uint32_t k = b; k < e; ++k)
                    d = std::min(d, std::hypot(pts[k].X - point.X, pts[k].Y - point.Y));
                continue;
            }
            for (uint32_t k = b + 1; k < e; ++k)
                d = std::min(d, gisgeom::segmentDistance(point, pts[k - 1], pts[k]));
            // A ring's closing edge from its last vertex back to its first is measured too.
            if (polygon && e - b > 2)
                d = std::min(d, gisgeom::segmentDistance(point, pts[e - 1], pts[b]));
        }
        if (inside)
            d = 0;
        // On equal distance the higher index wins, so of two overlapping shapes the one added
        // later is returned.
        if (d <= tolerance && (d < best || (d == best && i > bestIndex))) {
            best = d;
            bestIndex = i;
            found = true;
        }
        return true;
    });
    return found ? TGIS_Shape(this, static_cast<qint64>(bestIndex) + 1) : TGIS_Shape();
}

void TGIS_LayerVector::DeselectAll() {
    m_store.ClearSelection();
    Invalidate();
}

void TGIS_LayerVector::FlashShape(qint64 uid, int times, int delay) {
    // Does nothing without an owner.
    if (Owner())
        Owner()->FlashShape(this, uid, times, delay);
}

void TGIS_LayerVector::ExportLayer(TGIS_LayerVector* target, const TGIS_Extent& extent,
                                   TGIS_ShapeType type, const QString& query, bool clip) {
    // A missing target, or a target that is this layer, is ignored.
    if (!target || target == this)
        return;
    const std::vector<TGIS_Shape> shapes = Loop(extent, query);
    TGIS_LayerVector result;
    result.SetName(target->Name());
    // The target's coordinate system is used when valid, otherwise this layer's.
    result.SetCS(target->CS().IsValid() ? target->CS() : CS());
    for (const TGIS_FieldInfo& f : m_fields)
        result.AddField(f.Name, f.FieldType, f.Width, f.Decimal);
    const bool withZ = m_store.HasZ();
    const bool withM = m_store.HasM();
    if (withZ)
        result.m_store.EnableZ();
    if (withM)
        result.m_store.EnableM();
    std::unique_ptr<OGRGeometry> clipBox;
    if (clip && !extent.IsEmpty()) {
        // The clip box is a closed ring whose first vertex is repeated at the end.
        auto ring = std::make_unique<OGRLinearRing>();
        ring->addPoint(extent.XMin, extent.YMin);
        ring->addPoint(extent.XMin, extent.YMax);
        ring->addPoint(extent.XMax, extent.YMax);
        ring->addPoint(extent.XMax, extent.YMin);
        ring->addPoint(extent.XMin, extent.YMin);
        auto poly = std::make_unique<OGRPolygon>();
        poly->addRingDirectly(ring.release());
        clipBox = std::move(poly);
    }
    for (const TGIS_Shape& shape : shapes) {
        const size_t i = static_cast<size_t>(shape.GIS_UID() - 1);
        // Unknown means shapes of every type are exported.
        if (type != TGIS_ShapeType::Unknown && m_store.Type(i) != type)
            continue;
        const uint32_t j = result.m_store.AppendShape(m_store.Type(i));
        // Only shapes not wholly inside the extent go through OGR intersection; the rest are
        // copied vertex by vertex.
        if (clipBox && !extent.Contains(m_store.ShapeExtent(i))) {
            auto geom = gisgeom::toOgr(m_store, i, withZ);
            // When no OGR geometry or no intersection comes back, the shape stays with no parts
            // but keeps its attributes.
            std::unique_ptr<OGRGeometry> cut(geom ? geom->Intersection(clipBox.get()) : nullptr);
            if (cut)
                gisgeom::appendOgr(result.m_store, j, *cut, withZ, withM);
        } else {
            for (uint32_t part = m_store.PartBegin(i); part < m_store.PartEnd(i); ++part) {
                result.m_store.AppendPart(j);
                for (uint32_t k = m_store.PointBegin(part); k < m_store.PointEnd(part); ++k) {
                    const TGIS_Point& p = m_store.Points()[k];
                    result.m_store.AppendPoint(
                        j, {p.X, p.Y, withZ ? m_store.Z()[k] : 0.0, withM ? m_store.M()[k] : 0.0},
                        withZ, withM);
                }
            }
        }
        // Recomputes the copied shape's extent and removes non-finite vertices.
        result.m_store.ShapeChanged(j);
        for (int f = 0; f < m_fields.size(); ++f)
            result.SetFieldValue(static_cast<qint64>(j) + 1, f, FieldValue(shape.GIS_UID(), f));
    }
    result.setOpened(true);
    target->ImportLayer(result);
}

void TGIS_LayerVector::ImportLayer(const TGIS_LayerVector& source) {
    // Shapes are appended after any already held. Fields are matched by name, and new names are
    // added at the end.
    for (const TGIS_FieldInfo& f : source.m_fields)
        AddField(f.Name, f.FieldType, f.Width, f.Decimal);
    const TGIS_GeometryStore& src = source.m_store;
    const bool withZ = src.HasZ(), withM = src.HasM();
    for (size_t i = 0; i < src.ShapeCount(); ++i) {
        const uint32_t j = m_store.AppendShape(src.Type(i));
        for (uint32_t part = src.PartBegin(i); part < src.PartEnd(i); ++part) {
            m_store.AppendPart(j);
            for (uint32_t k = src.PointBegin(part); k < src.PointEnd(part); ++k)
                m_store.AppendPoint(j,
                                    {src.Points()[k].X, src.Points()[k].Y, withZ ? src.Z()[k] : 0.0,
                                     withM ? src.M()[k] : 0.0},
                                    withZ, withM);
        }
        // FindField maps each source field to this layer's index. A field that could not be added
        // gives -1, which SetFieldValue ignores.
        for (int f = 0; f < source.m_fields.size(); ++f)
            SetFieldValue(static_cast<qint64>(j) + 1, FindField(source.m_fields[f].Name),
                          source.FieldValue(static_cast<qint64>(i) + 1, f));
    }
    // Only a layer with no path is marked open here; a file-backed layer keeps its state.
    if (!IsOpened() && Path().isEmpty())
        setOpened(true);
    Invalidate();
}

void TGIS_LayerVector::clearAll() {
    // Used by subclasses before reading and after a failed read, so that no half-read shapes or
    // fields remain.
    m_store.Clear();
    m_fields.clear();
    m_values.clear();
}
