/*
 * Implements the shared GDAL helpers: a failure handler, a scope that hides layer fields from OGR,
 * a shapefile opener, side-file lookup and mapping of geometry types to the store's shape kinds.
 * They share no state beyond GDAL's handler stack. The handler finds its collector through the
 * user data pushed with it, so only the collector pushed last hears failures.
 */
#include "gis/shp_gdal_support.h"

#include <cpl_string.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace shp {

void CPL_STDCALL GdalErrorCollector::handler(CPLErr err, CPLErrorNum, const char* msg) {
    // The handler is static, so the instance is recovered from the user data the constructor
    // pushed alongside it.
    auto* self = static_cast<GdalErrorCollector*>(CPLGetErrorHandlerUserData());
    if (self && err >= CE_Failure) {
        // Warnings and debug messages (below CE_Failure) are dropped. Every failure raises the
        // count, but only the first one's text is kept, so firstFailure reports the earliest
        // cause.
        if (self->m_failures++ == 0)
            self->m_first = QString::fromUtf8(msg ? msg : "");
    }
}

IgnoredFieldsScope::IgnoredFieldsScope(OGRLayerH layer, const QList<int>& keep, bool ignoreGeometry)
    : m_layer(layer) {
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    CPLStringList names;
    // Every field whose index is not in keep is ignored by its name. For example, with fields 0 to
    // 3 and keep {1}, fields 0, 2 and 3 are ignored.
    for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k)
        if (!keep.contains(k))
            names.AddString(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, k)));
    if (ignoreGeometry)
        names.AddString("OGR_GEOMETRY");
    // The style string is ignored in every case, whatever keep holds.
    names.AddString("OGR_STYLE");
    OGR_L_SetIgnoredFields(layer, const_cast<const char**>(names.List()));
}

DatasetPtr openShapefile(const QString& path, const QString* encoding) {
    CPLStringList options;
    if (encoding)
        options.SetNameValue("ENCODING", encoding->toUtf8().constData());
    // Limiting the driver list keeps GDAL from opening the path through any other driver.
    const char* const drivers[] = {"ESRI Shapefile", nullptr};
    return DatasetPtr(GDALOpenEx(QFile::encodeName(path).constData(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options.List(),
                                 nullptr));
}

QString sideFile(const QString& shpPath, const QString& ext) {
    const QFileInfo fi(shpPath);
    const QString base = fi.dir().filePath(fi.completeBaseName());
    // The lower-case extension is tried first, then the upper-case one, so a mixed-case extension
    // such as ".Shx" is found by neither.
    for (const QString& candidate : {base + ext.toLower(), base + ext.toUpper()})
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}

QString fileLabel(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString cplMessage(const QString& collected) {
    const QString last = QString::fromUtf8(CPLGetLastErrorMsg());
    // A non-empty collected message wins even when GDAL's last message differs.
    return collected.isEmpty() ? last : collected;
}

TGIS_ShapeType shapeTypeOf(OGRwkbGeometryType t) {
    // wkbFlatten drops the Z and M flags, so a 3D type maps like its 2D type. Lines and multilines
    // both become Arc.
    switch (wkbFlatten(t)) {
    case wkbPoint:
        return TGIS_ShapeType::Point;
    case wkbMultiPoint:
        return TGIS_ShapeType::MultiPoint;
    case wkbLineString:
    case wkbMultiLineString:
        return TGIS_ShapeType::Arc;
    case wkbPolygon:
    case wkbMultiPolygon:
        return TGIS_ShapeType::Polygon;
    default:
        return TGIS_ShapeType::Unknown;
    }
}

} // namespace shp
