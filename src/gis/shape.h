#pragma once

#include "gis/types.h"

#include <QString>
#include <QVariant>
#include <array>

class TGIS_LayerVector;

// A handle to one shape of a vector layer: the layer and the shape's GIS_UID. Cheap to copy;
// a default-constructed handle is null. Every call on a null handle (or on a uid the layer no
// longer has) does nothing and returns zero/empty values. The handle must not outlive its layer.
class TGIS_Shape {
public:
    TGIS_Shape() = default;
    TGIS_Shape(TGIS_LayerVector* layer, qint64 uid) : m_layer(layer), m_uid(uid) {}

    // True for a handle to a shape.
    explicit operator bool() const { return !IsNull(); }
    // True for the null handle.
    bool IsNull() const { return m_layer == nullptr || m_uid <= 0; }
    // The shape's identifier in its layer (1-based); 0 for the null handle.
    qint64 GIS_UID() const { return m_uid; }
    // The layer holding the shape.
    TGIS_LayerVector* Layer() const { return m_layer; }

    // Kind of geometry.
    TGIS_ShapeType ShapeType() const;
    // Number of parts (rings of a polygon, paths of a line).
    int GetNumParts() const;
    // Number of vertices over all parts.
    int GetNumPoints() const;
    // Number of vertices of a part; 0 for a bad part index.
    int GetPartSize(int part) const;
    // A vertex, map units; (0,0) for bad indexes.
    TGIS_Point GetPoint(int part, int index) const;
    // A vertex with Z and M (0 where the layer keeps none); zeros for bad indexes.
    TGIS_Point3D GetPoint3D(int part, int index) const;
    // Bounding box in map units; empty for a shape without vertices.
    TGIS_Extent Extent() const;
    // Area centroid for polygons, middle (by length) of a line, the point itself, mean of points.
    TGIS_Point Centroid() const;
    // Length of lines, perimeter of polygons, 0 for points; map units.
    double Length() const;
    // Area of polygons (holes subtracted), 0 otherwise; square map units.
    double Area() const;
    // Selection flag, drawn highlighted by the viewer.
    bool IsSelected() const;
    void SetIsSelected(bool selected);
    // Hidden flag: not drawn, still found by Loop.
    bool IsHidden() const;
    void SetIsHidden(bool hidden);
    // Attribute value by field name (ASCII case ignored); null QVariant for a null value or an
    // unknown field. System fields GIS_UID, GIS_LENGTH, GIS_AREA, GIS_SELECTED, GIS_HIDDEN work.
    QVariant GetField(const QString& name) const;
    // Sets an attribute value (kept in memory; file layers do not write back). Unknown fields
    // are ignored.
    void SetField(const QString& name, const QVariant& value);
    // Moves every vertex: v := origin + matrix * (v - origin) + offsets, matrix row-major 3x3
    // over (X, Y, Z). Changes the shape itself; extent and index are updated.
    void Transform(const TGIS_Point3D& origin, const std::array<double, 9>& matrix,
                   const TGIS_Point3D& offsets);
    // Asks the layer's owner to redraw.
    void Invalidate();

    // Editing: Lock, then AddPart/AddPoint/AddPoint3D, then Unlock (extent and index
    // are updated at Unlock). AddPoint without a part first starts one.
    void Lock(TGIS_Lock lock);
    void AddPart();
    void AddPoint(const TGIS_Point& p);
    void AddPoint3D(const TGIS_Point3D& p);
    void Unlock();

    // Same layer and uid.
    bool operator==(const TGIS_Shape& o) const = default;

private:
    TGIS_LayerVector* m_layer = nullptr;
    qint64 m_uid = 0;
};

// Handles named after the kind of geometry; they convert freely to and from TGIS_Shape.
class TGIS_ShapePoint : public TGIS_Shape {
public:
    TGIS_ShapePoint() = default;
    TGIS_ShapePoint(const TGIS_Shape& s) : TGIS_Shape(s) {}
};
class TGIS_ShapeMultiPoint : public TGIS_Shape {
public:
    TGIS_ShapeMultiPoint() = default;
    TGIS_ShapeMultiPoint(const TGIS_Shape& s) : TGIS_Shape(s) {}
};
class TGIS_ShapeArc : public TGIS_Shape {
public:
    TGIS_ShapeArc() = default;
    TGIS_ShapeArc(const TGIS_Shape& s) : TGIS_Shape(s) {}
};
class TGIS_ShapePolygon : public TGIS_Shape {
public:
    TGIS_ShapePolygon() = default;
    TGIS_ShapePolygon(const TGIS_Shape& s) : TGIS_Shape(s) {}
};
