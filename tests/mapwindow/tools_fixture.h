#pragma once

// The whole form set with two small projects (one per window), the print
// form and the map windows' tools, for the tests of the map tools.
//
// Each project holds "建物": three 100 m squares with Japanese attributes
// (the third with null values), and "背景": a basemap square to their east.

#include "forms_fixture.h"

#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "mapwindow/map_tools.h"
#include "mapwindow/window_state.h"
#include "print/print_form.h"

#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace toolsfixture {

// Centre of building uid (1 to 3), map units.
inline TGIS_Point buildingCentre(int uid) {
    return {-10000 + (uid - 1) * 300 + 50.0, -30000 + 50.0};
}
// Centre of the basemap square.
inline TGIS_Point basemapCentre() {
    return {-8800 + 100.0, -30000 + 100.0};
}

inline QString writeToolsProject(const QString& dir, const QString& fileName) {
    using testsupport::FixtureFeature;
    using testsupport::FixtureField;
    const auto square = [](double x, double y, double size) {
        return QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
            .arg(x)
            .arg(y)
            .arg(x + size)
            .arg(y + size);
    };
    std::vector<FixtureFeature> buildings;
    const QVariantList values[] = {
        {QStringLiteral("みどり町役場"), 3, 812.5},
        {QStringLiteral("公民館"), 2, 240.25},
        {QVariant(), QVariant(), QVariant()},
    };
    for (int i = 0; i < 3; ++i)
        buildings.push_back({square(-10000 + i * 300, -30000, 100), values[i]});
    testsupport::writeShapefile(QDir(dir).filePath(QStringLiteral("tatemono.shp")), wkbPolygon,
                                {{QStringLiteral("名称"), FixtureField::Type::Text},
                                 {QStringLiteral("階数"), FixtureField::Type::Integer},
                                 {QStringLiteral("面積"), FixtureField::Type::Real}},
                                buildings);
    testsupport::writeShapefile(QDir(dir).filePath(QStringLiteral("haikei.shp")), wkbPolygon,
                                {{QStringLiteral("NO"), FixtureField::Type::Integer}},
                                {{square(-8800, -30000, 200), {1}}});
    return fixture::writeText(
        QDir(dir).filePath(fileName),
        QStringLiteral("[Project]\nCS=EPSG:6677\nView=-10100,-30200,-8500,-29700\n"
                       "[Layer]\nPath=haikei.shp\nName=背景\nBasemap=1\n"
                       "[Layer]\nPath=tatemono.shp\nName=建物\n")
            .toUtf8());
}

// The scope marker of a viewer (the last shape of the scope layer); null when none.
inline TGIS_Shape scopeMarker(TGIS_ViewerWnd* viewer) {
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer->Get(ScopeLayerName));
    return layer ? layer->GetShape(layer->GetLastUid()) : TGIS_Shape();
}

// The default locale of number texts for a scope.
struct LocaleScope {
    explicit LocaleScope(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleScope() { QLocale::setDefault(QLocale::c()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
};

class ToolsForms {
public:
    // Starts the forms; window n opens a project when withProjectN.
    void start(bool withProject1 = true, bool withProject2 = true) {
        QStringList arguments;
        arguments << (withProject1 ? writeToolsProject(dir.path(), QStringLiteral("a.ttkproject"))
                                   : QString());
        arguments << (withProject2 ? writeToolsProject(dir.path() + QStringLiteral("/b"),
                                                       QStringLiteral("b.ttkproject"))
                                   : QString());
        forms.start(arguments);
        if (!frmPrint)
            new TfrmPrint(frmMain);
        buildMapTools(*frmChildGIS1);
        buildMapTools(*frmChildGIS2);
        settle();
    }

    static void settle() { fixture::settle(); }

    static TMapWindowTools* tools(int windowNo) {
        return TMapWindowTools::of(*MapWindow(windowNo));
    }
    static TGIS_ViewerWnd* viewer(int windowNo) { return MapWindow(windowNo)->Viewer(); }
    static TGIS_LayerVector* buildings(int windowNo) {
        return dynamic_cast<TGIS_LayerVector*>(viewer(windowNo)->Get(QStringLiteral("建物")));
    }
    // The client pixel of a map point in window n's viewer.
    static QPoint pixel(int windowNo, const TGIS_Point& point) {
        return viewer(windowNo)->MapToScreen(point);
    }

    QTemporaryDir dir;

private:
    bool m_madeSubdir = QDir(dir.path()).mkpath(QStringLiteral("b"));

public:
    fixture::Forms forms;
};

} // namespace toolsfixture
