#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_shp.h"
#include "gis/project_file.h"

#include "testsupport.h"

#include <QtTest>

#include <gdal.h>

namespace {

// Copies a real shapefile set (every side file) into dir under a new base name.
QString copyShapefile(const QString& realShp, const QString& dir, const QString& base) {
    const QFileInfo src(testsupport::realData(realShp));
    QDir().mkpath(dir);
    for (const QFileInfo& f :
         src.dir().entryInfoList({src.completeBaseName() + ".*"}, QDir::Files)) {
        const QString to = dir + "/" + base + "." + f.suffix();
        QFile::remove(to);
        QFile::copy(f.filePath(), to);
    }
    return dir + "/" + base + ".shp";
}

QString writeText(const QString& path, const QByteArray& text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
    return path;
}

} // namespace

class TestGisProject : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void readsLayersStyleAndView();
    void badFiles_data();
    void badFiles();
    void singleLayerFiles();

private:
    QTemporaryDir m_dir;
};

void TestGisProject::initTestCase() {
    const QString data = m_dir.filePath(QStringLiteral("data"));
    copyShapefile(QStringLiteral("gdal-shp-poly/poly.shp"), data, QStringLiteral("zukaku"));
    copyShapefile(QStringLiteral("jp-ogr2osm-n03-sjis/japanese.shp"), data,
                  QStringLiteral("gyosei"));
    QFile::copy(testsupport::realData(QStringLiteral("gdal-raster-georef/byte.tif")),
                data + QStringLiteral("/photo.tif"));
    // A shapefile whose index is cut short (records whose geometry alone is damaged are
    // read without it; a file without a readable index is refused).
    const QString cut =
        copyShapefile(QStringLiteral("gdal-shp-poly/poly.shp"), data, QStringLiteral("cut"));
    QFile f(cut.chopped(4) + QStringLiteral(".shx"));
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.resize(f.size() / 2));
}

void TestGisProject::readsLayersStyleAndView() {
    const QString path =
        writeText(m_dir.filePath(QStringLiteral("町.ttkproject")), QByteArray(R"(﻿# sample
[Project]
Format=1
Name=サンプル町 2024年
CS=EPSG:6677
View=-1000,-800,-200,-200

[layer]
path=data/photo.tif
Basemap=1
HideFromLegend=1
Transparency=150

[Layer]
Path = data\zukaku.shp
Name=図郭
Group=基本図/枠
AreaColor=none
AreaOutlineColor=#0000FF
MinScale=1:10000
MaxScale=0.01

[Layer]
Path=data/gyosei.shp
Name=行政区域
Caption=市町村
Visible=0
CodePage=932
AreaColor=#80F0D0A0
LineWidth=3
MarkerStyle=circle
MarkerSize=120
)")
                                                                       .replace("\n", "\r\n"));
    QList<std::pair<int, int>> reports;
    TGIS_Project project = ReadProjectFile(path, [&](int pos, int end) {
        reports.append({pos, end});
    });
    QCOMPARE(project.Name, QStringLiteral("サンプル町 2024年"));
    QCOMPARE(project.CS.EPSG(), 6677);
    QVERIFY(project.View.has_value());
    QCOMPARE(*project.View, (TGIS_Extent{-1000, -800, -200, -200}));
    QCOMPARE(project.Layers.size(), size_t(3));
    QCOMPARE(reports, (QList<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));

    TGIS_Layer& photo = *project.Layers[0];
    QCOMPARE(photo.ClassName(), QStringLiteral("TGIS_LayerTIFF"));
    QCOMPARE(photo.Name(), QStringLiteral("photo"));
    QVERIFY(photo.Basemap() && photo.HideFromLegend() && photo.IsOpened());
    QCOMPARE(photo.Transparency(), 100);

    TGIS_Layer& frame = *project.Layers[1];
    QCOMPARE(frame.Name(), QStringLiteral("図郭"));
    QCOMPARE(frame.Caption(), QStringLiteral("図郭"));
    QCOMPARE(frame.Group(), QStringLiteral("基本図/枠"));
    QVERIFY(frame.Params().Area.NoFill);
    QCOMPARE(frame.Params().Area.OutlineColor, QColor(0, 0, 255));
    QCOMPARE(frame.Params().MinScale, 0.0001);
    QCOMPARE(frame.Params().MaxScale, 0.01);
    QVERIFY(frame.Params().InScale(0.0001) && frame.Params().InScale(0.01));
    QVERIFY(!frame.Params().InScale(0.00009) && !frame.Params().InScale(0.02));
    QCOMPARE(static_cast<TGIS_LayerSHP&>(frame).GetLastUid(), 10);
    QCOMPARE(frame.CS().EPSG(), 27700);

    auto& towns = static_cast<TGIS_LayerSHP&>(*project.Layers[2]);
    QCOMPARE(towns.Caption(), QStringLiteral("市町村"));
    QVERIFY(!towns.Active());
    QCOMPARE(towns.CodePage(), 932);
    QCOMPARE(towns.GetShape(2).GetField(QStringLiteral("N03_004")).toString(),
             QStringLiteral("茂原市"));
    QCOMPARE(towns.Params().Area.Color, QColor(0xF0, 0xD0, 0xA0, 0x80));
    QCOMPARE(towns.Params().Line.Width, 3);
    QCOMPARE(towns.Params().Marker.Style, TGIS_MarkerStyle::Circle);
    QCOMPARE(towns.Params().Marker.Size, 120);
    // Without a .prj the layer is taken to be in the project's system; a .prj wins.
    QCOMPARE(towns.CS().EPSG(), 6677);

    // The other two extensions read the same format; a minimal file names layers by file.
    const QString gp = writeText(m_dir.filePath(QStringLiteral("min.ttkgp")),
                                 "[Project]\n[Layer]\nPath=data/zukaku.shp\n");
    TGIS_Project minimal = ReadProjectFile(gp);
    QCOMPARE(minimal.Name, QStringLiteral("min"));
    QVERIFY(!minimal.View);
    QVERIFY(!minimal.CS.IsValid());
    QCOMPARE(minimal.Layers.front()->Name(), QStringLiteral("zukaku"));
    QCOMPARE(minimal.Layers.front()->Params().Area.Color, QColor(200, 200, 200));
}

void TestGisProject::badFiles_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("problem"); // part of the message naming the problem
    QTest::newRow("extension") << "p.txt" << QByteArray("[Project]\n") << "拡張子";
    QTest::newRow("no project section")
        << "p.ttkproject" << QByteArray("# nothing\n") << "[Project] セクションがありません";
    QTest::newRow("layer first") << "p.ttkproject" << QByteArray("[Layer]\nPath=data/zukaku.shp\n")
                                 << "1行目";
    QTest::newRow("key before header") << "p.ttkls" << QByteArray("Name=x\n[Project]\n") << "1行目";
    QTest::newRow("unreadable line")
        << "p.ttkproject" << QByteArray("[Project]\nName=a\nthis is not a setting\n") << "3行目";
    QTest::newRow("unknown section")
        << "p.ttkproject" << QByteArray("[Project]\n[Layers]\n") << "不明なセクション";
    QTest::newRow("format") << "p.ttkproject" << QByteArray("[Project]\nFormat=2\n") << "Format=2";
    QTest::newRow("bad view") << "p.ttkproject" << QByteArray("[Project]\nView=1,2,3\n") << "View";
    QTest::newRow("bad cs") << "p.ttkproject" << QByteArray("[Project]\nCS=EPSG:999999\n")
                            << "座標系";
    QTest::newRow("no path") << "p.ttkproject" << QByteArray("[Project]\n[Layer]\nName=a\n")
                             << "Path がありません";
    QTest::newRow("missing layer file")
        << "p.ttkproject" << QByteArray("[Project]\n[Layer]\nPath=data/nothere.shp\n")
        << "nothere.shp";
    QTest::newRow("layer extension")
        << "p.ttkproject" << QByteArray("[Project]\n[Layer]\nPath=data/zukaku.dbf\n")
        << "zukaku.dbf";
    QTest::newRow("duplicate names")
        << "p.ttkproject"
        << QByteArray("[Project]\n[Layer]\nPath=data/zukaku.shp\nName=Roads\n"
                      "[Layer]\nPath=data/gyosei.shp\nName=ROADS\n")
        << "重複";
    QTest::newRow("corrupt shapefile")
        << "p.ttkproject"
        << QByteArray("[Project]\n[Layer]\nPath=data/zukaku.shp\n[Layer]\nPath=data/cut.shp\n")
        << "cut.shp";
    QTest::newRow("bad colour") << "p.ttkproject"
                                << QByteArray(
                                       "[Project]\n[Layer]\nPath=data/zukaku.shp\nLineColor=red\n")
                                << "LineColor";
    QTest::newRow("bad scale") << "p.ttkproject"
                               << QByteArray(
                                      "[Project]\n[Layer]\nPath=data/zukaku.shp\nMinScale=1:0\n")
                               << "MinScale";
    QTest::newRow("not utf8") << "p.ttkproject" << QByteArray("[Project]\nName=\x93\x8c\x8b\x9e\n")
                              << "UTF-8";
    QTest::newRow("missing project") << "absent.ttkproject" << QByteArray() << "見つかりません";
}

void TestGisProject::badFiles() {
    QFETCH(QString, fileName);
    QFETCH(QByteArray, text);
    QFETCH(QString, problem);
    const QString path = m_dir.filePath(fileName);
    QFile::remove(path);
    if (!text.isEmpty())
        writeText(path, text);
    try {
        ReadProjectFile(path);
        QFAIL("a bad project was read");
    } catch (const EGIS_Exception& e) {
        QVERIFY2(e.message().contains(fileName), qPrintable(e.message()));
        QVERIFY2(e.message().contains(problem), qPrintable(e.message()));
    }
}

void TestGisProject::singleLayerFiles() {
    auto shp = OpenLayerFile(m_dir.filePath(QStringLiteral("data/zukaku.shp")));
    QCOMPARE(shp->ClassName(), QStringLiteral("TGIS_LayerSHP"));
    QCOMPARE(shp->Name(), QStringLiteral("zukaku"));
    QVERIFY(shp->IsVector() && shp->IsOpened());
    auto tif = OpenLayerFile(m_dir.filePath(QStringLiteral("data/photo.tif")));
    QCOMPARE(tif->UnitName(), QStringLiteral("GisLayerTIFF"));
    QVERIFY(tif->IsPixel());
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception,
                             OpenLayerFile(m_dir.filePath(QStringLiteral("data/zukaku.dbf"))));
    try {
        OpenLayerFile(m_dir.filePath(QStringLiteral("data/cut.shp")));
        QFAIL("a corrupt shapefile was opened");
    } catch (const EGIS_Exception& e) {
        QVERIFY2(e.message().contains(QStringLiteral("cut.shp")), qPrintable(e.message()));
    }
}

QTEST_GUILESS_MAIN(TestGisProject)
#include "test_gis_project.moc"
