/*
 * Exports a layer's shapes and attribute values as a shapefile set through GDAL's ESRI Shapefile
 * driver. ImportLayer writes the whole set into a temporary folder beside the target and gathers
 * GDAL's errors as it goes. It throws on the first failure, so the existing files stay untouched
 * until the new set is complete. Only then are the old files of the set removed, the new ones
 * moved in under the user's base name, and the layer reopened on them. ShapefileSetFiles decides
 * which existing files belong to the set, by base name and extension regardless of letter case.
 */
#include "gis/layer_shp.h"

#include "gis/errors.h"
#include "gis/shape_geometry.h"
#include "gis/shp_gdal_support.h"

#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>

// Writing a layer out as a shapefile.

using namespace shp;

namespace {

OGRFieldType ogrTypeOf(const TGIS_FieldInfo& f) {
    switch (f.FieldType) {
    case TGIS_FieldType::Number:
        // A whole number of width 1 to 9 always fits a 32-bit integer (999999999 < 2147483647).
        // Width 0, or 10 and more, goes to 64-bit.
        return f.Decimal > 0 ? OFTReal : (f.Width > 0 && f.Width < 10 ? OFTInteger : OFTInteger64);
    case TGIS_FieldType::Float:
        return OFTReal;
    case TGIS_FieldType::Boolean:
        return OFTInteger;
    case TGIS_FieldType::Date:
        return OFTDate;
    case TGIS_FieldType::String:
    default:
        return OFTString;
    }
}

// Every extension counted as part of a set when the old files are removed; names are compared
// ignoring case.
const char* const shapefileExtensions[] = {".shp", ".shx", ".dbf", ".prj",
                                           ".cpg", ".qix", ".sbn", ".sbx"};

} // namespace

// Returns bare file names, not paths, from the target's folder, hidden and system files included.
// For target area.shp the base is area, so AREA.SHX matches but area.shp.xml does not.
QStringList ShapefileSetFiles(const QString& path) {
    const QFileInfo target(path);
    const QString base = target.completeBaseName();
    QStringList files;
    for (const QString& name :
         target.absoluteDir().entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (std::any_of(std::begin(shapefileExtensions), std::end(shapefileExtensions),
                        [&](const char* ext) {
                            return name.compare(base + QLatin1String(ext), Qt::CaseInsensitive) ==
                                   0;
                        }))
            files << name;
    }
    return files;
}

void TGIS_LayerSHP::ImportLayer(const TGIS_LayerVector& source) {
    const QString path = Path();
    // Without a path, the base class's import is used and no files are written.
    if (path.isEmpty()) {
        TGIS_LayerVector::ImportLayer(source);
        return;
    }
    const QFileInfo target(path);
    const QString label = fileLabel(path);
    auto fail = [&](const QString& problem) {
        return EGIS_Exception(
            QStringLiteral("シェープファイル「%1」を書き込めません: %2").arg(label, problem));
    };
    // Written beside the target first, so that a failure leaves an existing file whole.
    QTemporaryDir work(target.absoluteDir().filePath(QStringLiteral(".shpwrite-XXXXXX")));
    if (!work.isValid())
        throw fail(QStringLiteral("フォルダーに書き込めません"));
    const QString base = target.completeBaseName();
    const QString tmpShp = work.filePath(base + QStringLiteral(".shp"));

    // The collector gathers GDAL errors for the whole write, including the flush when the dataset
    // closes, which is why it outlives the inner block.
    gisgeom::ensureGdal();
    GdalErrorCollector errors;
    {
        GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
        if (!driver)
            throw fail(QStringLiteral("シェープファイルのドライバーがありません"));
        DatasetPtr ds(GDALCreate(driver, QFile::encodeName(tmpShp).constData(), 0, 0, 0,
                                 GDT_Unknown, nullptr));
        if (!ds)
            throw fail(cplMessage(errors.firstFailure()));
        const TGIS_GeometryStore& g = source.Geometry();
        TGIS_ShapeType kind = TGIS_ShapeType::Unknown;
        // The file's type follows the first shape whose type is known. An empty store, or one
        // holding only unknown shapes, falls to the default and is written as polygons.
        for (size_t i = 0; i < g.ShapeCount() && kind == TGIS_ShapeType::Unknown; ++i)
            kind = g.Type(i);
        const bool withZ = g.HasZ();
        OGRwkbGeometryType gtype = wkbUnknown;
        switch (kind) {
        case TGIS_ShapeType::Point:
            gtype = wkbPoint;
            break;
        case TGIS_ShapeType::MultiPoint:
            gtype = wkbMultiPoint;
            break;
        case TGIS_ShapeType::Arc:
            gtype = wkbLineString;
            break;
        case TGIS_ShapeType::Polygon:
        default:
            gtype = wkbPolygon;
            break;
        }
        if (withZ)
            gtype = wkbSetZ(gtype);
        OGRSpatialReferenceH srs = nullptr;
        // The source's coordinate system comes first and the layer's own is the fallback. The EPSG
        // code is tried before the WKT; if both fail, the layer is created without a spatial
        // reference.
        const TGIS_CSCoordinateSystem cs = source.CS().IsValid() ? source.CS() : CS();
        OGRSpatialReference ref;
        if (cs.IsValid()) {
            // Traditional GIS order keeps x before y, even for EPSG systems whose official axis
            // order puts latitude first.
            ref.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if ((cs.EPSG() > 0 && ref.importFromEPSG(cs.EPSG()) == OGRERR_NONE) ||
                ref.SetFromUserInput(cs.WKT().toUtf8().constData()) == OGRERR_NONE)
                srs = OGRSpatialReference::ToHandle(&ref);
        }
        CPLStringList lco;
        // The attribute text is written as UTF-8, which is why field names and values below go
        // through toUtf8.
        lco.SetNameValue("ENCODING", "UTF-8");
        OGRLayerH layer =
            GDALDatasetCreateLayer(ds.get(), base.toUtf8().constData(), srs, gtype, lco.List());
        if (!layer)
            throw fail(cplMessage(errors.firstFailure()));
        for (const TGIS_FieldInfo& f : source.Fields()) {
            OGRFieldDefnH fd = OGR_Fld_Create(f.Name.toUtf8().constData(), ogrTypeOf(f));
            if (f.Width > 0)
                OGR_Fld_SetWidth(fd, f.Width);
            if (f.Decimal > 0)
                OGR_Fld_SetPrecision(fd, f.Decimal);
            // TRUE lets GDAL approximate a width or precision the format cannot hold instead of
            // failing.
            const OGRErr err = OGR_L_CreateField(layer, fd, TRUE);
            OGR_Fld_Destroy(fd);
            if (err != OGRERR_NONE)
                throw fail(cplMessage(errors.firstFailure()));
        }
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (size_t i = 0; i < g.ShapeCount(); ++i) {
            FeaturePtr f{OGR_F_Create(defn)};
            if (auto geom = gisgeom::toOgr(g, i, withZ)) {
                // Single polygons of a multi-part set stay polygons in a polygon file.
                OGR_F_SetGeometryDirectly(f.get(), OGRGeometry::ToHandle(geom.release()));
            }
            for (int k = 0; k < source.Fields().size(); ++k) {
                // Values are fetched by record number, one more than the shape index: shape 0 is
                // record 1.
                const QVariant v = source.FieldValue(static_cast<qint64>(i) + 1, k);
                // An invalid or null value gives a null field rather than zero or an empty string.
                if (!v.isValid() || v.isNull()) {
                    OGR_F_SetFieldNull(f.get(), k);
                    continue;
                }
                switch (ogrTypeOf(source.Fields()[k])) {
                case OFTInteger:
                case OFTInteger64:
                    OGR_F_SetFieldInteger64(f.get(), k, v.toLongLong());
                    break;
                case OFTReal:
                    OGR_F_SetFieldDouble(f.get(), k, v.toDouble());
                    break;
                case OFTDate: {
                    const QDate date = v.toDate();
                    // Only the date is kept; the hour, minute, second and time zone flag are all
                    // written as 0.
                    OGR_F_SetFieldDateTime(f.get(), k, date.year(), date.month(), date.day(), 0, 0,
                                           0, 0);
                    break;
                }
                default:
                    OGR_F_SetFieldString(f.get(), k, v.toString().toUtf8().constData());
                    break;
                }
            }
            if (OGR_L_CreateFeature(layer, f.get()) != OGRERR_NONE)
                throw fail(cplMessage(errors.firstFailure()));
        }
        // Any failure GDAL reported during the write aborts the export, even one that no call
        // returned as an error.
        if (errors.failures() > 0)
            throw fail(errors.firstFailure());
    } // closing the dataset flushes the files
    // Checked again because closing the dataset flushes the files, and that flush can fail on its
    // own.
    if (errors.failures() > 0)
        throw fail(errors.firstFailure());

    // Replace the old file set with the new one: every file of a set of this name, whatever
    // the case of its letters (a set written on Windows as AREA.SHP, AREA.SHX, ...), goes, so
    // that the set left is the new one. The new files are named as the user wrote the name,
    // their extensions in capitals when the user wrote it so (GDAL finds the files of a set in
    // one case or the other only).
    closeFiles();
    const QDir dir = target.absoluteDir();
    // Only the exact suffix SHP counts as upper case; a mixed-case suffix such as Shp gives
    // lower-case files.
    const bool upperCase = target.suffix() == QLatin1String("SHP");
    for (const QString& old : ShapefileSetFiles(path)) {
        if (!QFile::remove(dir.filePath(old)))
            throw fail(QStringLiteral("既存のファイル「%1」を置き換えられません")
                           .arg(fileLabel(dir.filePath(old))));
    }
    const QStringList written = QDir(work.path()).entryList(QDir::Files);
    for (const QString& name : written) {
        // The suffix is everything after the base name: with base area, area.dbf gives .dbf, or
        // .DBF when upper case is asked for.
        const QString suffix = name.mid(base.size());
        const QString final = base + (upperCase ? suffix.toUpper() : suffix);
        if (!QFile::rename(work.filePath(name), dir.filePath(final)))
            throw fail(QStringLiteral("ファイル「%1」を作成できません").arg(final));
    }
    // The layer holds the .shp written (another name only when the one chosen was not one GDAL
    // opens: a mixed-case or other extension).
    SetPath(dir.filePath(base + (upperCase ? QStringLiteral(".SHP") : QStringLiteral(".shp"))));
    // The layer now shows what it wrote.
    const int codePage = CodePage();
    // Open runs with code page 0, and the stored setting is put back afterwards, so it survives
    // the reopen unchanged.
    SetCodePage(0);
    Open();
    SetCodePage(codePage);
}
