#pragma once

// GDAL helpers shared by the shapefile layer's sources; not part of the public API.

#include "gis/types.h"

#include <cpl_error.h>
#include <gdal.h>
#include <ogr_api.h>

#include <QList>
#include <QString>
#include <memory>
#include <type_traits>

namespace shp {

// Collects GDAL's failures while it lives instead of printing them. Collectors nest: the
// innermost one alive hears the failures.
class GdalErrorCollector {
public:
    GdalErrorCollector() { CPLPushErrorHandlerEx(&GdalErrorCollector::handler, this); }
    ~GdalErrorCollector() { CPLPopErrorHandler(); }
    GdalErrorCollector(const GdalErrorCollector&) = delete;
    GdalErrorCollector& operator=(const GdalErrorCollector&) = delete;
    // The first failure message, empty when there was none.
    QString firstFailure() const { return m_first; }
    int failures() const { return m_failures; }

private:
    static void CPL_STDCALL handler(CPLErr err, CPLErrorNum, const char* msg);
    QString m_first;
    int m_failures = 0;
};

struct DatasetCloser {
    void operator()(GDALDatasetH ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, DatasetCloser>;

struct FeatureDeleter {
    void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
using FeaturePtr = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDeleter>;

// Ignores every attribute field except `keep` (OGR field indexes), and the geometry when
// asked, on the layer while it lives; restores all fields afterwards.
class IgnoredFieldsScope {
public:
    IgnoredFieldsScope(OGRLayerH layer, const QList<int>& keep, bool ignoreGeometry);
    ~IgnoredFieldsScope() { OGR_L_SetIgnoredFields(m_layer, nullptr); }
    IgnoredFieldsScope(const IgnoredFieldsScope&) = delete;
    IgnoredFieldsScope& operator=(const IgnoredFieldsScope&) = delete;

private:
    OGRLayerH m_layer;
};

// Opens a shapefile read-only through GDAL, its attributes decoded from `encoding` when
// given; nullptr when GDAL cannot open it (the failure is reported to GDAL's handler).
DatasetPtr openShapefile(const QString& path, const QString* encoding);
// A side file of the shapefile (".dbf", ".cpg") whatever the case of its extension; empty
// when there is none.
QString sideFile(const QString& shpPath, const QString& ext);
// The path as the user writes it, for messages.
QString fileLabel(const QString& path);
// The failure collected, or GDAL's last message when none was.
QString cplMessage(const QString& collected);
// The store's kind of shape for a layer's geometry type; Unknown for other types.
TGIS_ShapeType shapeTypeOf(OGRwkbGeometryType type);

} // namespace shp
