#pragma once

// Geometry helpers shared by the vector layer sources; not part of the public API.

#include "gis/layer_vector.h"

#include <memory>

class OGRGeometry;

namespace gisgeom {

// Registers GDAL's drivers once per process.
void ensureGdal();

// Field names compare equal ignoring the case of ASCII letters only (a/A, not ａ/Ａ).
bool sameNameAscii(const QString& a, const QString& b);

// Signed area of a ring (positive counter-clockwise), square map units.
double ringSignedArea(const TGIS_Point* pts, size_t n);
// Perimeter of a ring including the closing edge.
double ringLength(const TGIS_Point* pts, size_t n, bool closed);
// Even-odd test of p against a ring.
bool pointInRing(const TGIS_Point* pts, size_t n, const TGIS_Point& p);
// Distance from p to the segment a-b.
double segmentDistance(const TGIS_Point& p, const TGIS_Point& a, const TGIS_Point& b);

// Length (lines, polygon perimeter) of shape i of the store.
double shapeLength(const TGIS_GeometryStore& store, size_t i);
// Area of polygon i (holes subtracted); 0 for other kinds.
double shapeArea(const TGIS_GeometryStore& store, size_t i);
// Centroid of shape i as TGIS_Shape::Centroid describes it.
TGIS_Point shapeCentroid(const TGIS_GeometryStore& store, size_t i);

// Shape i as an OGR geometry (polygon rings organised into (multi)polygons); nullptr when
// the shape has no vertices.
std::unique_ptr<OGRGeometry> toOgr(const TGIS_GeometryStore& store, size_t i, bool withZ);
// Appends the parts of an OGR geometry to shape i of the store.
void appendOgr(TGIS_GeometryStore& store, uint32_t i, const OGRGeometry& geometry, bool withZ,
               bool withM);

} // namespace gisgeom
