/*
 * Planar geometry over the geometry store's flat arrays, plus conversion of a stored shape to and
 * from OGR geometries. The measures walk a shape's consecutive parts and each part's point range,
 * in map units and ignoring Z. shapeCentroid prefers OGR's centroid for polygons, falling back to
 * a signed-area formula and then to the mean of the vertices. toOgr builds owning OGR objects from
 * a slot and organises polygon rings by nesting. appendOgr goes the other way, adding one part per
 * curve or ring and recursing into collections.
 */
#include "gis/shape_geometry.h"

#include <gdal.h>
#include <ogr_geometry.h>

#include <cmath>

namespace gisgeom {

void ensureGdal() {
    // A function-local static is initialised exactly once, thread-safe since C++11, so
    // GDALAllRegister runs a single time however often this is called.
    static const bool registered = [] {
        GDALAllRegister();
        return true;
    }();
    (void)registered;
}

bool sameNameAscii(const QString& a, const QString& b) {
    // Passing both ends makes std::equal return false for names of different lengths. Only A–Z are
    // folded, by adding 32 to reach a–z.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](QChar x, QChar y) {
        const char16_t u = x.unicode(), v = y.unicode();
        auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        return fold(u) == fold(v);
    });
}

double ringSignedArea(const TGIS_Point* pts, size_t n) {
    if (n < 3)
        return 0;
    // Shoelace relative to the first vertex keeps precision for large coordinates.
    const double ox = pts[0].X, oy = pts[0].Y;
    double sum = 0;
    // Fans triangles out from vertex 0 over the pairs (k, k+1) for k = 1..n-2, so a closing copy
    // of vertex 0 adds nothing. For the unit square (0,0),(1,0),(1,1),(0,1) the two terms are 1
    // and 1, so the sum is 2 and the area is 1, positive because the ring runs counter-clockwise.
    for (size_t k = 1; k + 1 < n; ++k)
        sum += (pts[k].X - ox) * (pts[k + 1].Y - oy) - (pts[k + 1].X - ox) * (pts[k].Y - oy);
    return sum / 2;
}

double ringLength(const TGIS_Point* pts, size_t n, bool closed) {
    double len = 0;
    for (size_t k = 1; k < n; ++k)
        len += std::hypot(pts[k].X - pts[k - 1].X, pts[k].Y - pts[k - 1].Y);
    // The edge back to the first vertex is added only for closed rings of three or more points; it
    // has zero length if the ring already repeats its first vertex.
    if (closed && n > 2)
        len += std::hypot(pts[0].X - pts[n - 1].X, pts[0].Y - pts[n - 1].Y);
    return len;
}

bool pointInRing(const TGIS_Point* pts, size_t n, const TGIS_Point& p) {
    bool inside = false;
    // j starts at the last vertex, so the closing edge is tested first; n == 0 never enters the
    // loop.
    for (size_t k = 0, j = n ? n - 1 : 0; k < n; j = k++) {
        const TGIS_Point& a = pts[k];
        const TGIS_Point& b = pts[j];
        // An edge counts only when it straddles the horizontal line through p, which also keeps
        // b.Y - a.Y nonzero in the division. Each crossing to the right of p toggles the result.
        if ((a.Y > p.Y) != (b.Y > p.Y)) {
            const double x = a.X + (p.Y - a.Y) * (b.X - a.X) / (b.Y - a.Y);
            if (p.X < x)
                inside = !inside;
        }
    }
    return inside;
}

double segmentDistance(const TGIS_Point& p, const TGIS_Point& a, const TGIS_Point& b) {
    const double dx = b.X - a.X, dy = b.Y - a.Y;
    const double len2 = dx * dx + dy * dy;
    // t is p's projection onto the line, measured in segment lengths; a zero-length segment uses t
    // = 0, giving the distance to a. For a=(0,0), b=(2,0), p=(3,0), t is 1.5, clamped to 1, so the
    // distance is 1.
    double t = len2 > 0 ? ((p.X - a.X) * dx + (p.Y - a.Y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.X - (a.X + t * dx), p.Y - (a.Y + t * dy));
}

double shapeLength(const TGIS_GeometryStore& store, size_t i) {
    const TGIS_ShapeType type = store.Type(i);
    if (type != TGIS_ShapeType::Arc && type != TGIS_ShapeType::Polygon)
        return 0;
    double len = 0;
    for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
        const uint32_t b = store.PointBegin(part), e = store.PointEnd(part);
        // Polygon rings get their closing edge; arc paths do not.
        len += ringLength(store.Points() + b, e - b, type == TGIS_ShapeType::Polygon);
    }
    return len;
}

double shapeArea(const TGIS_GeometryStore& store, size_t i) {
    if (store.Type(i) != TGIS_ShapeType::Polygon)
        return 0;
    // Shapefile rings wind clockwise for outer rings and counter-clockwise for holes, so the
    // signed sum subtracts holes.
    double sum = 0;
    for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
        const uint32_t b = store.PointBegin(part), e = store.PointEnd(part);
        sum += ringSignedArea(store.Points() + b, e - b);
    }
    // The sign of the sum follows the outer rings' winding, so fabs makes the area positive. Rings
    // of the same winding add instead of subtracting.
    return std::fabs(sum);
}

namespace {

TGIS_Point meanOfPoints(const TGIS_GeometryStore& store, size_t i) {
    double sx = 0, sy = 0;
    size_t n = 0;
    for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
        for (uint32_t k = store.PointBegin(part); k < store.PointEnd(part); ++k) {
            sx += store.Points()[k].X;
            sy += store.Points()[k].Y;
            ++n;
        }
    }
    // An empty shape gives a default point.
    return n ? TGIS_Point{sx / n, sy / n} : TGIS_Point{};
}

TGIS_Point lineMiddle(const TGIS_GeometryStore& store, size_t i) {
    // Walks the segments part by part until half the total length is reached, then interpolates
    // inside that segment. With segments of 4 and 6, half is 5, which lies 1 into the second
    // segment, so t = 1/6. Jumps between parts are not counted, matching shapeLength.
    const double half = shapeLength(store, i) / 2;
    double walked = 0;
    for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
        const TGIS_Point* pts = store.Points();
        for (uint32_t k = store.PointBegin(part) + 1; k < store.PointEnd(part); ++k) {
            const double seg = std::hypot(pts[k].X - pts[k - 1].X, pts[k].Y - pts[k - 1].Y);
            // seg > 0 skips repeated vertices, so the division for t never has a zero divisor.
            if (walked + seg >= half && seg > 0) {
                const double t = (half - walked) / seg;
                return {pts[k - 1].X + t * (pts[k].X - pts[k - 1].X),
                        pts[k - 1].Y + t * (pts[k].Y - pts[k - 1].Y)};
            }
            walked += seg;
        }
    }
    // Reached when no segment of positive length reaches the halfway mark, for example when all
    // vertices coincide.
    return meanOfPoints(store, i);
}

// Area centroid by the signed-area formula; rings of opposite winding subtract.
bool polygonCentroidFormula(const TGIS_GeometryStore& store, size_t i, TGIS_Point& out) {
    double a = 0, cx = 0, cy = 0;
    const TGIS_Extent& ext = store.ShapeExtent(i);
    // Coordinates are taken relative to the extent's lower-left corner to keep precision for large
    // values.
    const double ox = ext.XMin, oy = ext.YMin;
    for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
        const TGIS_Point* pts = store.Points() + store.PointBegin(part);
        const size_t n = store.PointEnd(part) - store.PointBegin(part);
        for (size_t k = 0; k < n; ++k) {
            const double x0 = pts[k].X - ox, y0 = pts[k].Y - oy;
            // (k + 1) % n wraps to vertex 0, so each ring is closed whether or not it repeats its
            // first vertex.
            const double x1 = pts[(k + 1) % n].X - ox, y1 = pts[(k + 1) % n].Y - oy;
            const double c = x0 * y1 - x1 * y0;
            a += c;
            cx += (x0 + x1) * c;
            cy += (y0 + y1) * c;
        }
    }
    // A total area near zero, from degenerate rings or holes cancelling the outer ring, returns
    // false so the caller can fall back.
    if (std::fabs(a) < 1e-300)
        return false;
    // a sums twice the signed area, so the usual division by six times the area becomes 3a; the
    // offset is then added back.
    out = {ox + cx / (3 * a), oy + cy / (3 * a)};
    return true;
}

} // namespace

TGIS_Point shapeCentroid(const TGIS_GeometryStore& store, size_t i) {
    switch (store.Type(i)) {
    case TGIS_ShapeType::Polygon: {
        // Builds the OGR polygon without Z. An OGR error, an empty centroid or a missing geometry
        // moves on to the formula, and then to the vertex mean.
        if (auto geom = toOgr(store, i, false)) {
            OGRPoint centre;
            if (geom->Centroid(&centre) == OGRERR_NONE && !centre.IsEmpty())
                return {centre.getX(), centre.getY()};
        }
        TGIS_Point p;
        if (polygonCentroidFormula(store, i, p))
            return p;
        return meanOfPoints(store, i);
    }
    case TGIS_ShapeType::Arc:
        return lineMiddle(store, i);
    default:
        return meanOfPoints(store, i);
    }
}

std::unique_ptr<OGRGeometry> toOgr(const TGIS_GeometryStore& store, size_t i, bool withZ) {
    // A shape without parts gives nullptr whatever its type.
    if (store.PartBegin(i) == store.PartEnd(i))
        return nullptr;
    const TGIS_Point* pts = store.Points();
    const double* z = withZ ? store.Z() : nullptr;
    // Copies one part's point range into an OGR curve, with Z only when withZ is set and the store
    // has a Z array.
    auto fill = [&](OGRSimpleCurve& curve, uint32_t part) {
        const uint32_t b = store.PointBegin(part), e = store.PointEnd(part);
        curve.setNumPoints(static_cast<int>(e - b), FALSE);
        for (uint32_t k = b; k < e; ++k) {
            if (z)
                curve.setPoint(static_cast<int>(k - b), pts[k].X, pts[k].Y, z[k]);
            else
                curve.setPoint(static_cast<int>(k - b), pts[k].X, pts[k].Y);
        }
    };
    switch (store.Type(i)) {
    case TGIS_ShapeType::Point: {
        // Only the first point of the first part is used; an empty first part gives nullptr.
        const uint32_t k = store.PointBegin(store.PartBegin(i));
        if (k >= store.PointEnd(store.PartBegin(i)))
            return nullptr;
        return z ? std::make_unique<OGRPoint>(pts[k].X, pts[k].Y, z[k])
                 : std::make_unique<OGRPoint>(pts[k].X, pts[k].Y);
    }
    case TGIS_ShapeType::MultiPoint: {
        auto mp = std::make_unique<OGRMultiPoint>();
        // Every vertex of every part becomes a separate point owned by the multipoint.
        for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part)
            for (uint32_t k = store.PointBegin(part); k < store.PointEnd(part); ++k)
                mp->addGeometryDirectly(z ? new OGRPoint(pts[k].X, pts[k].Y, z[k])
                                          : new OGRPoint(pts[k].X, pts[k].Y));
        return mp;
    }
    case TGIS_ShapeType::Arc: {
        // A single path becomes a plain line string, and several become a multi line string.
        if (store.PartEnd(i) - store.PartBegin(i) == 1) {
            auto ls = std::make_unique<OGRLineString>();
            fill(*ls, store.PartBegin(i));
            return ls;
        }
        auto mls = std::make_unique<OGRMultiLineString>();
        for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
            auto ls = std::make_unique<OGRLineString>();
            fill(*ls, part);
            mls->addGeometryDirectly(ls.release());
        }
        return mls;
    }
    case TGIS_ShapeType::Polygon: {
        std::vector<OGRGeometry*> polys;
        for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
            // Rings of fewer than three points are dropped.
            if (store.PointEnd(part) - store.PointBegin(part) < 3)
                continue;
            auto ring = std::make_unique<OGRLinearRing>();
            fill(*ring, part);
            // closeRings appends a copy of the first vertex when the ring does not already end on
            // it.
            ring->closeRings();
            // Each ring becomes its own polygon in a raw array. Ownership passes to
            // organizePolygons, or to the returned pointer when there is a lone polygon.
            auto poly = new OGRPolygon();
            poly->addRingDirectly(ring.release());
            polys.push_back(poly);
        }
        if (polys.empty())
            return nullptr;
        if (polys.size() == 1)
            return std::unique_ptr<OGRGeometry>(polys.front());
        int valid = 0;
        // Nesting decides which rings are holes, as shapefile readers do.
        return std::unique_ptr<OGRGeometry>(OGRGeometryFactory::organizePolygons(
            polys.data(), static_cast<int>(polys.size()), &valid, nullptr));
    }
    default:
        return nullptr;
    }
}

void appendOgr(TGIS_GeometryStore& store, uint32_t i, const OGRGeometry& g, bool withZ,
               bool withM) {
    // wkbFlatten drops the Z and M flags, so 3D and measured types take the same branches.
    const OGRwkbGeometryType flat = wkbFlatten(g.getGeometryType());
    auto addCurve = [&](const OGRSimpleCurve& c) {
        // Each curve becomes one new part of shape i; its Z and M are passed on together with the
        // withZ and withM flags.
        store.AppendPart(i);
        for (int k = 0; k < c.getNumPoints(); ++k)
            store.AppendPoint(i, {c.getX(k), c.getY(k), c.getZ(k), c.getM(k)}, withZ, withM);
    };
    switch (flat) {
    case wkbPoint: {
        const auto& p = *g.toPoint();
        // An empty point adds no part.
        if (p.IsEmpty())
            return;
        store.AppendPart(i);
        store.AppendPoint(i, {p.getX(), p.getY(), p.getZ(), p.getM()}, withZ, withM);
        return;
    }
    case wkbLineString:
    case wkbLinearRing:
        addCurve(*g.toSimpleCurve());
        return;
    case wkbPolygon:
        // The rings come exterior first, then interiors, each as its own part.
        for (const OGRLinearRing* ring : *g.toPolygon())
            addCurve(*ring);
        return;
    case wkbMultiPoint: {
        // A multipoint becomes a single part holding all its points; an empty one adds nothing.
        if (g.IsEmpty())
            return;
        store.AppendPart(i);
        for (const OGRPoint* p : *g.toMultiPoint())
            store.AppendPoint(i, {p->getX(), p->getY(), p->getZ(), p->getM()}, withZ, withM);
        return;
    }
    case wkbMultiLineString:
    case wkbMultiPolygon:
    case wkbGeometryCollection:
        // Recursion appends every member's parts to the same shape i, so nested collections
        // flatten.
        for (const OGRGeometry* part : *g.toGeometryCollection())
            appendOgr(store, i, *part, withZ, withM);
        return;
    default:
        // OGR linearises curved types and the result is appended; any other type adds nothing.
        if (g.hasCurveGeometry()) {
            std::unique_ptr<OGRGeometry> linear(g.getLinearGeometry());
            if (linear)
                appendOgr(store, i, *linear, withZ, withM);
        }
        return;
    }
}

} // namespace gisgeom
