#pragma once

#include <QString>
#include <algorithm>
#include <limits>

// A map point in map units of the layer's coordinate system.
struct TGIS_Point {
    double X = 0; // easting, map units
    double Y = 0; // northing, map units
};

// A map point with height and measure; Z and M are 0 where the data has none.
struct TGIS_Point3D {
    double X = 0; // easting, map units
    double Y = 0; // northing, map units
    double Z = 0; // height, data units
    double M = 0; // measure, data units
};

// A rectangle in map units. An extent with XMin > XMax or YMin > YMax is empty.
struct TGIS_Extent {
    double XMin = 0, YMin = 0, XMax = 0, YMax = 0;

    // The inverted extent: empty, and the neutral element of Union().
    static constexpr TGIS_Extent Empty() {
        constexpr double inf = std::numeric_limits<double>::infinity();
        return {inf, inf, -inf, -inf};
    }
    // True when XMin > XMax or YMin > YMax (NaN bounds also count as empty).
    constexpr bool IsEmpty() const { return !(XMin <= XMax && YMin <= YMax); }
    // True when both are non-empty and share at least a point (touching counts).
    constexpr bool Intersects(const TGIS_Extent& o) const {
        return !IsEmpty() && !o.IsEmpty() && XMin <= o.XMax && o.XMin <= XMax && YMin <= o.YMax &&
               o.YMin <= YMax;
    }
    // True when p lies inside or on the border; false for an empty extent.
    constexpr bool Contains(const TGIS_Point& p) const {
        return p.X >= XMin && p.X <= XMax && p.Y >= YMin && p.Y <= YMax;
    }
    // True when o lies wholly inside this extent (borders included); false when either is empty.
    constexpr bool Contains(const TGIS_Extent& o) const {
        return !IsEmpty() && !o.IsEmpty() && o.XMin >= XMin && o.XMax <= XMax && o.YMin >= YMin &&
               o.YMax <= YMax;
    }
    // The smallest extent holding both; an empty side is ignored.
    constexpr TGIS_Extent Union(const TGIS_Extent& o) const {
        if (o.IsEmpty())
            return *this;
        if (IsEmpty())
            return o;
        return {std::min(XMin, o.XMin), std::min(YMin, o.YMin), std::max(XMax, o.XMax),
                std::max(YMax, o.YMax)};
    }
    // Grows this extent to hold p.
    constexpr void Include(const TGIS_Point& p) {
        if (IsEmpty()) {
            *this = {p.X, p.Y, p.X, p.Y};
            return;
        }
        XMin = std::min(XMin, p.X);
        YMin = std::min(YMin, p.Y);
        XMax = std::max(XMax, p.X);
        YMax = std::max(YMax, p.Y);
    }
    // Centre point; meaningless for an empty extent.
    constexpr TGIS_Point Center() const { return {(XMin + XMax) / 2, (YMin + YMax) / 2}; }
    // Width in map units (negative when empty).
    constexpr double Width() const { return XMax - XMin; }
    // Height in map units (negative when empty).
    constexpr double Height() const { return YMax - YMin; }
    // Exact comparison of the four bounds.
    constexpr bool operator==(const TGIS_Extent&) const = default;
};

// Kind of geometry a shape holds. Unknown also means "every type" where a type filters.
enum class TGIS_ShapeType { Unknown, Point, MultiPoint, Arc, Polygon };

// Coordinates a shape keeps per vertex.
enum class TGIS_DimensionType { XY, XYZ, XYZM };

// What a viewer lock holds back.
enum class TGIS_Lock { Extent, Projection, Internal };

// Point marker symbols.
enum class TGIS_MarkerStyle {
    Box,
    Circle,
    Cross,
    DiagCross,
    TriangleUp,
    TriangleDown,
    TriangleLeft,
    TriangleRight
};

// Attribute field kinds.
enum class TGIS_FieldType { String, Number, Float, Boolean, Date };

// An attribute field of a vector layer.
struct TGIS_FieldInfo {
    QString Name;                                      // field name as shown to the user
    TGIS_FieldType FieldType = TGIS_FieldType::String; // kind of the values
    int Width = 0;                                     // width in characters (0: unknown)
    int Decimal = 0;                                   // digits after the decimal point
};

// A coordinate system, kept as its EPSG code and/or WKT. Copyable value.
class TGIS_CSCoordinateSystem {
public:
    TGIS_CSCoordinateSystem() = default;
    // EPSG code, 0 when unknown or not an EPSG system.
    int EPSG() const { return m_epsg; }
    // WKT (WKT1 as GDAL writes it); empty when unknown.
    QString WKT() const { return m_wkt; }
    // Human-readable name ("JGD2011 / Japan Plane Rectangular CS IX", "EPSG:6677"); empty when
    // unknown.
    QString Description() const;
    // Metres per map unit: 1 for metres and unknown systems, ~111319.49 for degrees.
    double MetresPerUnit() const;
    // True when the system is known (an EPSG code or a readable WKT).
    bool IsValid() const { return m_epsg > 0 || !m_wkt.isEmpty(); }
    // Builds from "EPSG:n" or WKT/PROJ text; unreadable or empty text gives an invalid system.
    static TGIS_CSCoordinateSystem FromText(const QString& text);
    // Builds from an EPSG code; unknown codes give an invalid system.
    static TGIS_CSCoordinateSystem FromEPSG(int epsg);
    // Same system: equal EPSG codes when both have one, else equal WKT.
    bool operator==(const TGIS_CSCoordinateSystem& o) const;

private:
    int m_epsg = 0;
    QString m_wkt;
    QString m_name;
    double m_metresPerUnit = 1.0;
};
