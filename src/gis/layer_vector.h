#pragma once

#include "gis/layer.h"
#include "gis/shape.h"

#include <QList>
#include <QVariant>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

// Geometry of a whole vector layer in compact arrays, plus a packed Hilbert R-tree over the
// shape extents. Shape index i has GIS_UID i + 1. Parts index into PointBegin/PointEnd, points
// into Points(). The viewer draws and locates from here; nothing here touches files.
class TGIS_GeometryStore {
public:
    // Number of shapes (deleted or empty ones included; they have an empty extent).
    size_t ShapeCount() const { return m_c->m_types.size(); }
    // Kind of shape i (i < ShapeCount()).
    TGIS_ShapeType Type(size_t i) const { return m_c->m_types[i]; }
    // Bounding box of shape i in map units; empty for a shape without vertices.
    const TGIS_Extent& ShapeExtent(size_t i) const { return m_c->m_extents[i]; }
    // First part of shape i.
    uint32_t PartBegin(size_t i) const { return m_c->m_partStart[i]; }
    // One past the last part of shape i.
    uint32_t PartEnd(size_t i) const { return m_c->m_partStart[i + 1]; }
    // First vertex of a part (index into Points()).
    uint32_t PointBegin(uint32_t part) const { return m_c->m_pointStart[part]; }
    // One past the last vertex of a part.
    uint32_t PointEnd(uint32_t part) const { return m_c->m_pointStart[part + 1]; }
    // All vertices of all shapes, map units.
    const TGIS_Point* Points() const { return m_c->m_points.data(); }
    // Number of vertices over the whole layer.
    size_t PointCount() const { return m_c->m_points.size(); }
    // True when the layer keeps Z (M) per vertex.
    bool HasZ() const { return m_c->m_hasZ; }
    bool HasM() const { return m_c->m_hasM; }
    // Z per vertex (same indexing as Points()), or nullptr when the layer keeps no Z.
    const double* Z() const { return m_c->m_hasZ ? m_c->m_z.data() : nullptr; }
    // M per vertex, or nullptr when the layer keeps no M.
    const double* M() const { return m_c->m_hasM ? m_c->m_m.data() : nullptr; }
    // Selection flag of shape i.
    bool Selected(size_t i) const { return m_flags[i] & FlagSelected; }
    // Hidden flag of shape i.
    bool Hidden(size_t i) const { return m_flags[i] & FlagHidden; }
    // Union of all shape extents; empty for a layer without vertices.
    TGIS_Extent Extent() const;
    // Bytes held by the arrays and the index (for memory reports).
    size_t MemoryUsed() const;

    // Read-ahead hints for a list of shapes about to be read in turn (no effect on
    // any result; i < ShapeCount()). A shape's record, its part table and its
    // vertices lie in different arrays, each address known only from the one
    // before: the record is asked for first, the parts and vertices in later
    // calls, once the earlier fetch has arrived.
    void PrefetchRecord(size_t i) const {
        __builtin_prefetch(&m_c->m_types[i]);
        __builtin_prefetch(&m_flags[i]);
        __builtin_prefetch(&m_c->m_extents[i]);
        __builtin_prefetch(&m_c->m_partStart[i]);
    }
    void PrefetchParts(size_t i) const {
        __builtin_prefetch(&m_c->m_pointStart[m_c->m_partStart[i]]);
    }
    void PrefetchPoints(size_t i) const {
        const TGIS_Point* first = m_c->m_points.data() + m_c->m_pointStart[m_c->m_partStart[i]];
        __builtin_prefetch(first);
        __builtin_prefetch(first + 4);
    }

    // Indexes of the shapes whose extent meets `extent` (closed), ascending.
    void Query(const TGIS_Extent& extent, std::vector<uint32_t>& indexesOut) const;
    // Calls visit(uint32_t index) -> bool for every shape whose extent meets `extent`, in tree
    // order (not sorted); no allocation. visit returns false to stop early.
    template <class F> void Visit(const TGIS_Extent& extent, F&& visit) const;

    // --- building and editing (layer use) ---
    void Clear();
    void Reserve(size_t shapes, size_t parts, size_t points);
    // Has the kernel provide, now and on the calling thread, the memory that Reserve set
    // aside for vertices and extents, so that bulk loading on another thread does not stop
    // at every new page. Only touches memory the store holds when called and not in use;
    // a store that grows or goes meanwhile is not harmed (the call then does nothing
    // useful). Call on a store whose Reserve is done; no effect off Linux.
    struct SpareMemory {
        std::vector<std::pair<void*, size_t>> ranges;
        // Provides every parts-th slice of the memory, starting with slice `part`, so that
        // several threads can share the work.
        void Provide(int part = 0, int parts = 1) const;
    };
    SpareMemory Spare() const;
    // Appends an empty shape; returns its index.
    uint32_t AppendShape(TGIS_ShapeType type);
    // Changes the kind of shape i.
    void SetType(uint32_t i, TGIS_ShapeType type) {
        detach();
        m_c->m_types[i] = type;
    }
    // Starts a new part in shape i.
    void AppendPart(uint32_t i);
    // Adds a vertex to the last part of shape i (starting a part when it has none).
    void AppendPoint(uint32_t i, const TGIS_Point3D& p, bool withZ, bool withM);
    // Bulk loading of the last appended shape: parts and vertices go straight to the arrays,
    // then FinishShapeFast(i) closes the shape. Z/M values, when the store keeps them, are
    // pushed once per vertex after the vertex.
    void PushPartFast() { m_c->m_pointStart.push_back(m_c->m_pointStart.back()); }
    void PushPointFast(double x, double y) {
        m_c->m_points.push_back({x, y});
        ++m_c->m_pointStart.back();
    }
    // Starts a part of the last appended shape holding n vertices given as x, y doubles in
    // the host's byte order (16 bytes a vertex, any alignment).
    void PushPartFast(const void* xy, uint32_t n) {
        Core& c = *m_c;
        c.m_pointStart.push_back(c.m_pointStart.back() + n);
        const size_t at = c.m_points.size();
        c.m_points.resize(at + n);
        std::memcpy(static_cast<void*>(c.m_points.data() + at), xy, size_t(n) * sizeof(TGIS_Point));
    }
    void PushZFast(double z) { m_c->m_z.push_back(z); }
    void PushMFast(double m) { m_c->m_m.push_back(m); }
    // Closes the last appended shape after bulk loading: applies SanitizeShape and computes
    // its extent.
    void FinishShapeFast(uint32_t i);
    // Empties the last appended shape again (a record whose geometry could not be read).
    void DiscardShapeFast(uint32_t i);
    // The one rule for coordinates that are not numbers, applied wherever a shape enters the
    // store (FinishShapeFast, ShapeChanged): a vertex whose X or Y is NaN or infinite is
    // dropped, a part left with too few vertices for its kind (polygon ring 3, line 2,
    // point 1) is dropped, and a shape left without parts has no geometry. Parts that lost
    // no vertex stay as they are. Returns true when something was dropped; the caller
    // recomputes the extent.
    bool SanitizeShape(uint32_t i);
    // Writable vertex k (index into Points()); call ShapeChanged afterwards.
    TGIS_Point& PointAt(size_t k) {
        detach();
        return m_c->m_points[k];
    }
    // Writable Z of vertex k (the Z array is created on first use).
    double& ZAt(size_t k);
    // Creates the Z (and M) arrays now so that every later vertex keeps them.
    void EnableZ();
    void EnableM();
    // Applies SanitizeShape to shape i, recomputes its extent and marks the index stale.
    void ShapeChanged(uint32_t i);
    void SetSelected(size_t i, bool on);
    void SetHidden(size_t i, bool on);
    void ClearSelection();
    // Builds the spatial index now (it is otherwise built on first query).
    void BuildIndex() const;

private:
    enum : uint8_t { FlagSelected = 1, FlagHidden = 2 };
    static constexpr uint32_t NodeSize = 16;

public:
    // The shapes, parts, vertices and index: all but the per-layer flags, which is what two
    // layers showing the same file can share (see ShareCore). Only the store reads it.
    struct Core {
        std::vector<TGIS_ShapeType> m_types;
        std::vector<TGIS_Extent> m_extents;
        std::vector<uint32_t> m_partStart{0};  // per shape, +1
        std::vector<uint32_t> m_pointStart{0}; // per part, +1
        std::vector<TGIS_Point> m_points;
        std::vector<double> m_z;
        std::vector<double> m_m;
        // Packed R-tree: level 0 lists the shapes in Hilbert order, each level above groups
        // NodeSize entries of the one below; levels are stored one after the other, root
        // last. Leaves keep no box of their own (the shape's extent is it), which saves 32
        // bytes a shape.
        std::vector<TGIS_Extent> m_treeBoxes; // boxes of the nodes above level 0
        std::vector<uint32_t> m_treeIndex;    // level 0: shape index; above: first child
        std::vector<size_t> m_levelBounds;    // end position of each level
        bool m_indexStale = true;
        bool m_hasZ = false;
        bool m_hasM = false;
        TGIS_Extent m_extent = TGIS_Extent::Empty();
        bool m_extentStale = false; // an empty store's extent is Empty()
        // Handed out by ShareCore: never changed again; a change copies it first.
        bool m_frozen = false;
    };

    // --- one file shown by several layers ---
    // This store's shapes, parts, vertices and index for other stores to show (AdoptCore):
    // index and extent are built first, and from then on a change to any store showing them
    // copies them first. The flags stay with each store.
    std::shared_ptr<const Core> ShareCore();
    // Shows the shapes of `core` (from ShareCore), with flags of its own, all clear.
    void AdoptCore(std::shared_ptr<const Core> core);

private:
    // Makes the core this store's own before a change: copies it when another store shares
    // it or it was handed out.
    void detach() {
        if (m_c.use_count() > 1 || m_c->m_frozen) {
            m_c = std::make_shared<Core>(*m_c);
            m_c->m_frozen = false;
        }
    }
    const TGIS_Extent& treeBox(size_t pos) const {
        const size_t leaves = m_c->m_levelBounds.front();
        return pos < leaves ? m_c->m_extents[m_c->m_treeIndex[pos]]
                            : m_c->m_treeBoxes[pos - leaves];
    }
    std::shared_ptr<Core> m_c = std::make_shared<Core>();
    std::vector<uint8_t> m_flags; // per shape: FlagSelected, FlagHidden
};

template <class F> void TGIS_GeometryStore::Visit(const TGIS_Extent& extent, F&& visit) const {
    if (m_c->m_types.empty() || extent.IsEmpty())
        return;
    BuildIndex();
    if (m_c->m_treeIndex.empty())
        return;
    const size_t leafCount = m_c->m_levelBounds.front();
    // Depth-first over the packed tree; at most NodeSize entries per level wait on the stack.
    // A node lying wholly inside the extent hands its subtree on without further tests.
    constexpr size_t Inside = size_t(1) << (sizeof(size_t) * 8 - 1);
    size_t stack[NodeSize * 32];
    size_t top = 0;
    stack[top++] = m_c->m_treeIndex.size() - 1;
    while (top > 0) {
        const size_t item = stack[--top];
        const size_t pos = item & ~Inside;
        bool inside = item & Inside;
        if (!inside) {
            const TGIS_Extent& box = treeBox(pos); // never empty
            if (box.XMin > extent.XMax || box.XMax < extent.XMin || box.YMin > extent.YMax ||
                box.YMax < extent.YMin)
                continue;
            inside = box.XMin >= extent.XMin && box.XMax <= extent.XMax &&
                     box.YMin >= extent.YMin && box.YMax <= extent.YMax;
        }
        if (pos < leafCount) {
            if (!visit(m_c->m_treeIndex[pos]))
                return;
            continue;
        }
        const size_t first = m_c->m_treeIndex[pos];
        size_t levelEnd = leafCount;
        for (size_t bound : m_c->m_levelBounds) {
            if (first < bound) {
                levelEnd = bound;
                break;
            }
        }
        const size_t last = std::min<size_t>(first + NodeSize, levelEnd);
        if (inside && first < leafCount) {
            for (size_t c = first; c < last; ++c)
                if (!visit(m_c->m_treeIndex[c]))
                    return;
            continue;
        }
        for (size_t c = last; c-- > first;)
            stack[top++] = inside ? (c | Inside) : c;
    }
}

class GisQuery;

// A vector layer whose shapes live in memory (the base of file layers too).
class TGIS_LayerVector : public TGIS_Layer {
public:
    TGIS_LayerVector();
    ~TGIS_LayerVector() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerVector"); }
    QString UnitName() const override { return QStringLiteral("GisLayerVector"); }
    // Union of the shape extents; empty for a layer without shapes.
    TGIS_Extent Extent() const override;
    // An in-memory layer without Path just becomes open; subclasses read their file.
    void Open() override;

    // Appends a new empty shape (edit it with Lock/AddPart/AddPoint/Unlock); its uid is
    // GetLastUid() + 1. Unknown type gives a null handle.
    TGIS_Shape CreateShape(TGIS_ShapeType type,
                           TGIS_DimensionType dimension = TGIS_DimensionType::XY);
    // The shape with that uid; null handle when absent.
    TGIS_Shape GetShape(qint64 uid);
    // Highest uid; 0 when the layer is empty.
    qint64 GetLastUid() const;
    // Number of shapes.
    qint64 ShapeCount() const;

    // The layer's own fields, in file order (system fields are not listed).
    const QList<TGIS_FieldInfo>& Fields() const { return m_fields; }
    // Index of a field by name, ASCII case ignored; -1 when absent.
    int FindField(const QString& name) const;
    // Adds a field (in-memory layers); a name already present is ignored.
    void AddField(const QString& name, TGIS_FieldType type, int width = 0, int decimal = 0);
    // Value of field `field` of shape `uid`; null QVariant for a null value or bad arguments.
    virtual QVariant FieldValue(qint64 uid, int field) const;
    // Sets a value in memory; bad arguments are ignored.
    virtual void SetFieldValue(qint64 uid, int field, const QVariant& value);

    // Shapes whose extent meets `extent` (closed) and which match `query` (empty = all), in
    // uid order. Hidden shapes are yielded. A query that cannot be read raises EGIS_Exception.
    std::vector<TGIS_Shape> Loop(const TGIS_Extent& extent, const QString& query = {});
    // Shape at a map point: a polygon holding it, or the nearest line/point within `tolerance`
    // map units (the topmost = highest uid wins); null handle when none. Hidden shapes skipped.
    TGIS_Shape Locate(const TGIS_Point& point, double tolerance);

    // Clears every shape's selection flag.
    void DeselectAll();
    // Asks the owner to flash the shape; no effect without an owner.
    void FlashShape(qint64 uid, int times, int delay);

    // Copies the shapes meeting `extent` of kind `type` (Unknown = all) that match `query`
    // into target, with this layer's fields; `clip` cuts geometry at the extent. A file
    // target (TGIS_LayerSHP with a Path) writes its file. Raises EGIS_Exception on failure.
    void ExportLayer(TGIS_LayerVector* target, const TGIS_Extent& extent, TGIS_ShapeType type,
                     const QString& query, bool clip);

    // Compact geometry and spatial index for drawing and locating.
    const TGIS_GeometryStore& Geometry() const { return m_store; }

protected:
    // Receives the result of ExportLayer (an in-memory layer holding exactly the exported
    // shapes and fields): this appends them; file layers write their file instead.
    virtual void ImportLayer(const TGIS_LayerVector& source);
    TGIS_GeometryStore& store() { return m_store; }
    QList<TGIS_FieldInfo>& fields() { return m_fields; }
    // Uids (ascending) matching a parsed query among `candidates` (ascending uids);
    // allShapes tells that the candidates are every shape with geometry. Field ids of the
    // query: own fields 0..Fields().size()-1, then the system fields (systemFieldId()).
    virtual std::vector<qint64>
    filterByQuery(const GisQuery& query, const std::vector<qint64>& candidates, bool allShapes);
    // Query field id of a system field: Fields().size() + 0..4 in the order GIS_UID,
    // GIS_LENGTH, GIS_AREA, GIS_SELECTED, GIS_HIDDEN; -1 for other names.
    int systemFieldId(const QString& name) const;
    // Value of query field id `id` of shape uid, as the query wants it (numbers numeric,
    // booleans 0/1, dates as ISO text).
    QVariant queryValue(qint64 uid, int id) const;
    // Value of a system field by name (GIS_UID...); invalid QVariant for other names.
    QVariant systemFieldValue(qint64 uid, const QString& name) const;
    // Drops shapes, fields and values (for reopening).
    void clearAll();

private:
    friend class TGIS_Shape;
    friend class TGIS_DataSet;
    friend class LayerQueryRecord;

    TGIS_GeometryStore m_store;
    QList<TGIS_FieldInfo> m_fields;
    // Values of in-memory layers, and edits of file layers: per field, per shape index.
    std::vector<std::vector<QVariant>> m_values;
};
