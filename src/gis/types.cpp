/*
 * Builds TGIS_CSCoordinateSystem values through GDAL's OGRSpatialReference and keeps four things
 * from it: the EPSG code, the WKT, the name and the metres per map unit. FromText passes "EPSG:n"
 * text to FromEPSG. Other text is parsed directly, and an EPSG code is looked for afterwards. Both
 * paths fill the remaining fields through describe, with QuietErrors silencing GDAL's messages
 * while they run. Equality compares EPSG codes whenever either side has one, and WKT text
 * otherwise.
 */
#include "gis/types.h"

#include <cpl_error.h>
#include <ogr_spatialref.h>

namespace {

// Unknown codes and unreadable text are normal input here: GDAL need not print them.
class QuietErrors {
public:
    QuietErrors() { CPLPushErrorHandler(CPLQuietErrorHandler); }
    ~QuietErrors() { CPLPopErrorHandler(); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;
};

// Fills text form, name and units from a spatial reference GDAL could read.
void describe(const OGRSpatialReference& srs, QString& wkt, QString& name, double& metresPerUnit) {
    // exportToWkt allocates the text; CPLFree releases it whether or not the export succeeded. On
    // failure wkt keeps its previous value.
    char* text = nullptr;
    if (srs.exportToWkt(&text) == OGRERR_NONE && text)
        wkt = QString::fromUtf8(text);
    CPLFree(text);
    name = QString::fromUtf8(srs.GetName() ? srs.GetName() : "");
    // GetAngularUnits gives radians per unit, so for degrees 0.0174533 × 6378137 ≈ 111319.49
    // metres.
    if (srs.IsGeographic()) {
        // One angular unit along the equator of the ellipsoid.
        const double radians = srs.GetAngularUnits(nullptr);
        metresPerUnit = radians * srs.GetSemiMajor(nullptr);
    } else if (srs.IsProjected() || srs.IsLocal()) {
        const double m = srs.GetLinearUnits(nullptr);
        // A non-positive unit falls back to 1, so the factor stays usable as a positive
        // multiplier.
        metresPerUnit = m > 0 ? m : 1.0;
    } else {
        metresPerUnit = 1.0;
    }
}

} // namespace

QString TGIS_CSCoordinateSystem::Description() const {
    if (!m_name.isEmpty())
        return m_name;
    if (m_epsg > 0)
        return QStringLiteral("EPSG:%1").arg(m_epsg);
    return {};
}

double TGIS_CSCoordinateSystem::MetresPerUnit() const {
    return m_metresPerUnit;
}

TGIS_CSCoordinateSystem TGIS_CSCoordinateSystem::FromEPSG(int epsg) {
    TGIS_CSCoordinateSystem cs;
    if (epsg <= 0)
        return cs;
    // Lives until return, so both the import and describe run quietly.
    QuietErrors quiet;
    OGRSpatialReference srs;
    if (srs.importFromEPSG(epsg) != OGRERR_NONE)
        return cs;
    cs.m_epsg = epsg;
    describe(srs, cs.m_wkt, cs.m_name, cs.m_metresPerUnit);
    return cs;
}

TGIS_CSCoordinateSystem TGIS_CSCoordinateSystem::FromText(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    if (t.startsWith(QLatin1String("EPSG:"), Qt::CaseInsensitive)) {
        bool ok = false;
        // "EPSG: 6677" gives 6677. "EPSG:abc" fails toInt and yields an invalid system without
        // consulting GDAL.
        const int code = t.mid(5).trimmed().toInt(&ok);
        return ok ? FromEPSG(code) : TGIS_CSCoordinateSystem{};
    }
    TGIS_CSCoordinateSystem cs;
    QuietErrors quiet;
    OGRSpatialReference srs;
    // Keeps X as easting or longitude even where the authority defines the axes the other way
    // round.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    if (srs.SetFromUserInput(t.toUtf8().constData()) != OGRERR_NONE)
        return cs;
    // An ESRI .prj rarely carries its EPSG code; let GDAL match it when it is certain.
    if (srs.GetAuthorityName(nullptr) && qstrcmp(srs.GetAuthorityName(nullptr), "EPSG") == 0)
        cs.m_epsg = QByteArray(srs.GetAuthorityCode(nullptr)).toInt();
    if (cs.m_epsg == 0) {
        // The identification runs on a copy, so describe below writes the WKT exactly as it was
        // parsed.
        OGRSpatialReference copy(srs);
        if (copy.AutoIdentifyEPSG() == OGRERR_NONE && copy.GetAuthorityCode(nullptr))
            cs.m_epsg = QByteArray(copy.GetAuthorityCode(nullptr)).toInt();
    }
    describe(srs, cs.m_wkt, cs.m_name, cs.m_metresPerUnit);
    return cs;
}

bool TGIS_CSCoordinateSystem::operator==(const TGIS_CSCoordinateSystem& o) const {
    // Once either side has a code, WKT is not compared. A system with code 4326 and one holding
    // only the equivalent WKT are therefore unequal.
    if (m_epsg > 0 || o.m_epsg > 0)
        return m_epsg == o.m_epsg;
    return m_wkt == o.m_wkt;
}
