/*
 * Implements the shape handle by turning its uid into a slot of the layer's geometry store and
 * reading or editing that slot. Every method first resolves the slot through indexOf, either
 * directly or through SHAPE_INDEX_OR, so a null handle or a stale uid returns the fallback without
 * touching the store. Reads use the const Geometry() view and writes use store(). Transform and
 * Unlock call ShapeChanged so that extent and index follow the new vertices, while flag changes
 * ask the layer to redraw.
 */
#include "gis/shape.h"

#include "gis/layer_vector.h"
#include "gis/shape_geometry.h"

namespace {

// Index of the shape in its layer's store, or -1 when the handle points nowhere.
long long indexOf(const TGIS_LayerVector* layer, qint64 uid) {
    // The uid is 1-based, so uid 1 maps to slot 0 and uid == ShapeCount maps to the last slot; 0,
    // negatives and anything larger give -1.
    if (!layer || uid <= 0 || uid > static_cast<qint64>(layer->Geometry().ShapeCount()))
        return -1;
    return uid - 1;
}

} // namespace

// Declares idx, g and i in the caller's scope and returns fallback when the handle resolves
// nowhere. The (void) casts silence warnings in methods that use only one of them, and an empty
// argument makes a bare return for void methods.
#define SHAPE_INDEX_OR(fallback)                                                                   \
    const long long idx = indexOf(m_layer, m_uid);                                                 \
    if (idx < 0)                                                                                   \
        return fallback;                                                                           \
    const TGIS_GeometryStore& g = m_layer->Geometry();                                             \
    const size_t i = static_cast<size_t>(idx);                                                     \
    (void)g;                                                                                       \
    (void)i;

TGIS_ShapeType TGIS_Shape::ShapeType() const {
    SHAPE_INDEX_OR(TGIS_ShapeType::Unknown)
    return g.Type(i);
}

int TGIS_Shape::GetNumParts() const {
    SHAPE_INDEX_OR(0)
    return static_cast<int>(g.PartEnd(i) - g.PartBegin(i));
}

int TGIS_Shape::GetNumPoints() const {
    SHAPE_INDEX_OR(0)
    if (g.PartBegin(i) == g.PartEnd(i))
        return 0;
    // A shape's parts are consecutive, and so are their points, so the total runs from the first
    // part's first point to the last part's end. For parts 3..5 holding points 10..14 and 14..20,
    // that gives 20 - 10 = 10. The empty check above keeps PartEnd - 1 from stepping before the
    // shape's parts.
    return static_cast<int>(g.PointEnd(g.PartEnd(i) - 1) - g.PointBegin(g.PartBegin(i)));
}

int TGIS_Shape::GetPartSize(int part) const {
    SHAPE_INDEX_OR(0)
    if (part < 0 || part >= static_cast<int>(g.PartEnd(i) - g.PartBegin(i)))
        return 0;
    // part counts within the shape; adding PartBegin gives the store's global part number.
    const uint32_t p = g.PartBegin(i) + static_cast<uint32_t>(part);
    return static_cast<int>(g.PointEnd(p) - g.PointBegin(p));
}

TGIS_Point TGIS_Shape::GetPoint(int part, int index) const {
    const TGIS_Point3D p = GetPoint3D(part, index);
    return {p.X, p.Y};
}

TGIS_Point3D TGIS_Shape::GetPoint3D(int part, int index) const {
    SHAPE_INDEX_OR({})
    if (index < 0 || index >= GetPartSize(part))
        return {};
    // GetPartSize has already rejected a bad part or index, so k is a valid global point index.
    const size_t k =
        g.PointBegin(g.PartBegin(i) + static_cast<uint32_t>(part)) + static_cast<size_t>(index);
    // Z and M are null when the layer keeps none, and 0 is returned in their place.
    return {g.Points()[k].X, g.Points()[k].Y, g.Z() ? g.Z()[k] : 0.0, g.M() ? g.M()[k] : 0.0};
}

TGIS_Extent TGIS_Shape::Extent() const {
    SHAPE_INDEX_OR(TGIS_Extent::Empty())
    return g.ShapeExtent(i);
}

TGIS_Point TGIS_Shape::Centroid() const {
    SHAPE_INDEX_OR({})
    return gisgeom::shapeCentroid(g, i);
}

double TGIS_Shape::Length() const {
    SHAPE_INDEX_OR(0)
    return gisgeom::shapeLength(g, i);
}

double TGIS_Shape::Area() const {
    SHAPE_INDEX_OR(0)
    return gisgeom::shapeArea(g, i);
}

bool TGIS_Shape::IsSelected() const {
    SHAPE_INDEX_OR(false)
    return g.Selected(i);
}

void TGIS_Shape::SetIsSelected(bool selected) {
    SHAPE_INDEX_OR()
    if (g.Selected(i) == selected)
        return;
    // Only a real change reaches the store and triggers a redraw.
    m_layer->store().SetSelected(i, selected);
    m_layer->Invalidate();
}

bool TGIS_Shape::IsHidden() const {
    SHAPE_INDEX_OR(false)
    return g.Hidden(i);
}

void TGIS_Shape::SetIsHidden(bool hidden) {
    SHAPE_INDEX_OR()
    if (g.Hidden(i) == hidden)
        return;
    m_layer->store().SetHidden(i, hidden);
    m_layer->Invalidate();
}

QVariant TGIS_Shape::GetField(const QString& name) const {
    if (indexOf(m_layer, m_uid) < 0)
        return {};
    const int f = m_layer->FindField(name);
    if (f >= 0)
        return m_layer->FieldValue(m_uid, f);
    // A name matching no layer field is looked up among the layer's system fields.
    return m_layer->systemFieldValue(m_uid, name);
}

void TGIS_Shape::SetField(const QString& name, const QVariant& value) {
    if (indexOf(m_layer, m_uid) < 0)
        return;
    const int f = m_layer->FindField(name);
    // System fields and unknown names are silently dropped here.
    if (f >= 0)
        m_layer->SetFieldValue(m_uid, f, value);
}

void TGIS_Shape::Transform(const TGIS_Point3D& origin, const std::array<double, 9>& m,
                           const TGIS_Point3D& offsets) {
    SHAPE_INDEX_OR()
    TGIS_GeometryStore& store = m_layer->store();
    const bool hasZ = g.HasZ();
    for (uint32_t part = g.PartBegin(i); part < g.PartEnd(i); ++part) {
        for (uint32_t k = g.PointBegin(part); k < g.PointEnd(part); ++k) {
            TGIS_Point& p = store.PointAt(k);
            // Coordinates are taken relative to origin before the matrix and restored after, so
            // the matrix turns or scales about origin. Without Z, each point's Z counts as 0 and
            // the third matrix row is skipped.
            const double dx = p.X - origin.X, dy = p.Y - origin.Y;
            const double dz = (hasZ ? g.Z()[k] : 0.0) - origin.Z;
            p.X = origin.X + m[0] * dx + m[1] * dy + m[2] * dz + offsets.X;
            p.Y = origin.Y + m[3] * dx + m[4] * dy + m[5] * dz + offsets.Y;
            if (hasZ)
                store.ZAt(k) = origin.Z + m[6] * dx + m[7] * dy + m[8] * dz + offsets.Z;
        }
    }
    // Derived shape data is updated once after all vertices have moved; no redraw is requested
    // here.
    store.ShapeChanged(static_cast<uint32_t>(i));
}

void TGIS_Shape::Invalidate() {
    if (m_layer)
        m_layer->Invalidate();
}

// Does nothing; AddPart and AddPoint write to the store directly, and Unlock finishes the edit.
void TGIS_Shape::Lock(TGIS_Lock) {}

void TGIS_Shape::AddPart() {
    SHAPE_INDEX_OR()
    m_layer->store().AppendPart(static_cast<uint32_t>(i));
}

void TGIS_Shape::AddPoint(const TGIS_Point& p) {
    AddPoint3D({p.X, p.Y, 0, 0});
}

// Passes false for the two flags that appendOgr fills from its withZ and withM.
void TGIS_Shape::AddPoint3D(const TGIS_Point3D& p) {
    SHAPE_INDEX_OR()
    m_layer->store().AppendPoint(static_cast<uint32_t>(i), p, false, false);
}

void TGIS_Shape::Unlock() {
    SHAPE_INDEX_OR()
    m_layer->store().ShapeChanged(static_cast<uint32_t>(i));
    m_layer->Invalidate();
}
