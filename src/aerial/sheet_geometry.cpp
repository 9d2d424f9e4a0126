#include "aerial/sheet_geometry.h"

#include "gis/gis_utils.h"
#include "gis/layer_vector.h"
#include "gis/shape.h"
#include "gis/viewer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

using Ring = std::vector<TGIS_Point>;

// The rings of a sheet, one per part, each as stored (a closing vertex that
// repeats the first may or may not be there).
std::vector<Ring> sheetRings(const TGIS_Shape& sheet) {
    std::vector<Ring> rings;
    const int parts = sheet.GetNumParts();
    rings.reserve(static_cast<size_t>(std::max(parts, 0)));
    for (int part = 0; part < parts; ++part) {
        const int size = sheet.GetPartSize(part);
        if (size <= 0)
            continue;
        Ring ring;
        ring.reserve(static_cast<size_t>(size));
        for (int k = 0; k < size; ++k)
            ring.push_back(sheet.GetPoint(part, k));
        rings.push_back(std::move(ring));
    }
    return rings;
}

// Inside when inside an odd number of rings: a point in an island is inside,
// one in a hole of the outer ring is not.
bool insideSheet(const std::vector<Ring>& rings, const TGIS_Point& point) {
    bool inside = false;
    for (const Ring& ring : rings) {
        if (PointInPolygon(ring.data(), static_cast<int>(ring.size()), point) == -1)
            inside = !inside;
    }
    return inside;
}

// The view as a closed ring: (XMin, YMin), (XMin, YMax), (XMax, YMax),
// (XMax, YMin), (XMin, YMin).
std::array<TGIS_Point, 5> viewRing(const TGIS_Extent& view) {
    return {{{view.XMin, view.YMin},
             {view.XMin, view.YMax},
             {view.XMax, view.YMax},
             {view.XMax, view.YMin},
             {view.XMin, view.YMin}}};
}

bool sheetMeetsView(const std::vector<Ring>& rings, const std::array<TGIS_Point, 5>& view) {
    for (const Ring& ring : rings) {
        for (const TGIS_Point& vertex : ring) {
            if (PointInPolygon(view.data(), 5, vertex) == -1)
                return true;
        }
    }
    // Every edge of every ring, the closing one included: a ring stored
    // without its repeated first point still has that edge.
    TGIS_Point crossing;
    for (const Ring& ring : rings) {
        const size_t n = ring.size();
        if (n < 2)
            continue;
        for (size_t k = 0; k < n; ++k) {
            const TGIS_Line edge{ring[k], ring[(k + 1) % n]};
            for (size_t side = 0; side < 4; ++side) {
                if (TGIS_Utils::GisGetLinesCrossing(edge, {view[side], view[side + 1]}, crossing))
                    return true;
            }
        }
    }
    for (size_t corner = 0; corner < 4; ++corner) {
        if (insideSheet(rings, view[corner]))
            return true;
    }
    return false;
}

// The sheet layer of the viewer: set when it is a vector layer. Returns false
// when the name is borne by a layer that holds no shapes to walk.
bool sheetLayer(const TGIS_ViewerWnd* viewer, const QString& layerName, TGIS_LayerVector*& layer) {
    layer = nullptr;
    if (!viewer)
        return false;
    TGIS_Layer* found = viewer->Get(layerName);
    if (!found)
        return true;
    layer = dynamic_cast<TGIS_LayerVector*>(found);
    return layer != nullptr;
}

QString sheetNumber(const TGIS_Shape& sheet, const QString& fieldName) {
    return sheet.GetField(fieldName).toString();
}

} // namespace

double SignOf(double x) {
    if (x > 0)
        return 1;
    if (x == 0)
        return 0;
    return -1;
}

int PointInPolygon(const TGIS_Point* ring, int count, const TGIS_Point& point) {
    if (!ring || count <= 0)
        return 0;
    // The angle sum is compared with a full turn of this pi, as the sheet
    // files were always tested.
    constexpr double pi = 3.14159265358979;
    double sum = 0;
    for (int i = 0; i < count; ++i) {
        const int next = i == count - 1 ? 0 : i + 1;
        const double aNext = std::atan2(ring[next].Y - point.Y, ring[next].X - point.X);
        const double aCur = std::atan2(ring[i].Y - point.Y, ring[i].X - point.X);
        double d = aNext - aCur;
        if (std::abs(d) > pi)
            d -= SignOf(d) * 2 * pi;
        sum += d;
    }
    return std::abs(std::abs(sum) - 2 * pi) < 0.001 ? -1 : 0;
}

int CompareSheetNumbers(const QString& a, const QString& b) {
    return QString::localeAwareCompare(a.toLower(), b.toLower());
}

bool AddSheetNumber(QStringList& list, const QString& number) {
    const auto at = std::lower_bound(list.begin(), list.end(), number,
                                     [](const QString& listed, const QString& wanted) {
                                         return CompareSheetNumbers(listed, wanted) < 0;
                                     });
    if (at != list.end() && CompareSheetNumbers(*at, number) == 0)
        return false;
    list.insert(at, number);
    return true;
}

int ListSheetNumbersInView(QStringList& list, const TGIS_ViewerWnd* viewer,
                           const QString& layerName, const QString& fieldName) {
    TGIS_LayerVector* layer = nullptr;
    if (!sheetLayer(viewer, layerName, layer))
        return -1;
    if (!layer)
        return 0;
    const TGIS_Extent visible = viewer->VisibleExtent();
    const std::array<TGIS_Point, 5> view = viewRing(visible);
    for (const TGIS_Shape& sheet : layer->Loop(visible)) {
        const std::vector<Ring> rings = sheetRings(sheet);
        if (rings.empty())
            continue;
        if (sheetMeetsView(rings, view))
            AddSheetNumber(list, sheetNumber(sheet, fieldName));
    }
    return 0;
}

QString GetSheetNumberAtPoint(const TGIS_ViewerWnd* viewer, const QString& layerName,
                              const QString& fieldName, const TGIS_Point& point) {
    QString result;
    TGIS_LayerVector* layer = nullptr;
    if (layerName.isEmpty() || !sheetLayer(viewer, layerName, layer) || !layer)
        return result;
    for (const TGIS_Shape& sheet : layer->Loop(viewer->VisibleExtent())) {
        if (!sheet.Extent().Contains(point))
            continue;
        if (insideSheet(sheetRings(sheet), point))
            result = sheetNumber(sheet, fieldName);
    }
    return result;
}

QHash<QString, TGIS_Extent> SheetExtentsInView(const TGIS_ViewerWnd* viewer,
                                               const QString& layerName, const QString& fieldName) {
    QHash<QString, TGIS_Extent> extents;
    TGIS_LayerVector* layer = nullptr;
    if (layerName.isEmpty() || !sheetLayer(viewer, layerName, layer) || !layer)
        return extents;
    for (const TGIS_Shape& sheet : layer->Loop(viewer->VisibleExtent())) {
        const TGIS_Extent e = sheet.Extent();
        const QString number = sheetNumber(sheet, fieldName);
        const auto at = extents.constFind(number);
        if (at == extents.cend())
            extents.insert(number, e);
        else
            extents.insert(number, {std::min(at->XMin, e.XMin), std::min(at->YMin, e.YMin),
                                    std::max(at->XMax, e.XMax), std::max(at->YMax, e.YMax)});
    }
    return extents;
}
