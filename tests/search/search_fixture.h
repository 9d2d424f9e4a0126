#pragma once

// Shapefiles and projects for the element search tests.
//
// "建物" (Shift_JIS attributes, CP932): six 100 m squares in a row with
// 名称 (text), 階数 (integer), 面積 (real), OBJECTID and db.code; the fifth
// has null values. "道路" (UTF-8): one line with the fields objectid and 路線名.

#include "gis/types.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <ogr_core.h>

namespace searchfixture {

// Centre of building uid (1 to 6), map units.
inline TGIS_Point buildingCentre(int uid) {
    return {-10000 + (uid - 1) * 300 + 50.0, -30000 + 50.0};
}

// The names of the buildings, by uid - 1 (the fifth is null).
inline QVariant buildingName(int uid) {
    static const QVariant names[] = {
        QStringLiteral("みどり小学校"),
        QStringLiteral("北小学校体育館"),
        QStringLiteral("O'Brien 商店"),
        QStringLiteral("100%果汁店"),
        QVariant(),
        QStringLiteral("1000円ショップ"),
    };
    return names[uid - 1];
}

inline QString writeBuildings(const QString& dir) {
    using testsupport::FixtureFeature;
    using testsupport::FixtureField;
    std::vector<FixtureFeature> features;
    const QVariantList numbers[] = {
        {3, 812.5}, {1, 240.25}, {2, 100.0}, {1, 50.0}, {QVariant(), QVariant()}, {2, 75.5}};
    for (int uid = 1; uid <= 6; ++uid) {
        const double x = -10000 + (uid - 1) * 300, y = -30000;
        features.push_back({QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                                .arg(x)
                                .arg(y)
                                .arg(x + 100)
                                .arg(y + 100),
                            {buildingName(uid), numbers[uid - 1][0], numbers[uid - 1][1], uid * 10,
                             QStringLiteral("C%1").arg(uid)}});
    }
    return testsupport::writeShapefile(QDir(dir).filePath(QStringLiteral("tatemono.shp")),
                                       wkbPolygon,
                                       {{QStringLiteral("名称"), FixtureField::Type::Text},
                                        {QStringLiteral("階数"), FixtureField::Type::Integer},
                                        {QStringLiteral("面積"), FixtureField::Type::Real},
                                        {QStringLiteral("OBJECTID"), FixtureField::Type::Integer},
                                        {QStringLiteral("db.code"), FixtureField::Type::Text}},
                                       features, 6677, QStringLiteral("CP932"));
}

inline QString writeRoads(const QString& dir) {
    using testsupport::FixtureField;
    return testsupport::writeShapefile(QDir(dir).filePath(QStringLiteral("douro.shp")),
                                       wkbLineString,
                                       {{QStringLiteral("objectid"), FixtureField::Type::Integer},
                                        {QStringLiteral("路線名"), FixtureField::Type::Text}},
                                       {{QStringLiteral("LINESTRING(-10000 -29800,-8400 -29800)"),
                                         {7, QStringLiteral("町道1号")}}});
}

// A project in dir showing 道路 and 建物; returns its path.
inline QString writeProject(const QString& dir, const QString& fileName) {
    QDir().mkpath(dir);
    writeBuildings(dir);
    writeRoads(dir);
    const QString path = QDir(dir).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the project fixture");
    file.write(QStringLiteral("[Project]\nCS=EPSG:6677\nView=-10100,-30300,-8300,-29600\n"
                              "[Layer]\nPath=douro.shp\nName=道路\n"
                              "[Layer]\nPath=tatemono.shp\nName=建物\n")
                   .toUtf8());
    return path;
}

} // namespace searchfixture
