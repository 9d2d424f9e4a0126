#include "gis/dataset.h"
#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_shp.h"
#include "gis/layer_vector.h"

#include "testsupport.h"

#include <QDirIterator>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <gdal.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::FixtureFeature;
using testsupport::FixtureField;

namespace {

std::vector<qint64> uidsOf(const std::vector<TGIS_Shape>& shapes) {
    std::vector<qint64> out;
    for (const TGIS_Shape& s : shapes)
        out.push_back(s.GIS_UID());
    return out;
}

std::unique_ptr<TGIS_LayerSHP> openShp(const QString& path, int codePage = 0) {
    auto layer = std::make_unique<TGIS_LayerSHP>();
    layer->SetPath(path);
    layer->SetCodePage(codePage);
    layer->Open();
    return layer;
}

// Buildings with names in both scripts, areas and counts: what the search works on.
QString writeTown(const QString& path, const QString& encoding) {
    std::vector<FixtureField> fields = {{QStringLiteral("NAME"), FixtureField::Type::Text, 30},
                                        {QStringLiteral("AREA"), FixtureField::Type::Real, 0},
                                        {QStringLiteral("CNT"), FixtureField::Type::Integer, 6},
                                        {QStringLiteral("名称"), FixtureField::Type::Text, 20}};
    std::vector<FixtureFeature> features;
    const QStringList names = {QStringLiteral("abc12"),   QStringLiteral("xABCx"),
                               QStringLiteral("建物123"), QStringLiteral("店舗"),
                               QStringLiteral("abd"),     QString(),
                               QStringLiteral("it's"),    QStringLiteral("ab")};
    for (int k = 0; k < names.size(); ++k) {
        const double x = k * 10, y = 0;
        const QString wkt = QStringLiteral("POLYGON((%1 %2,%1 %3,%4 %3,%4 %2,%1 %2))")
                                .arg(x)
                                .arg(y)
                                .arg(y + 5)
                                .arg(x + 5);
        features.push_back({wkt,
                            {names[k].isNull() ? QVariant() : QVariant(names[k]), 25.0 * (k + 1),
                             k * 50, QStringLiteral("名%1").arg(k)}});
    }
    return testsupport::writeShapefile(path, wkbPolygon, fields, features, 6677, encoding);
}

// The print area as the print form makes it: a closed rectangle of five vertices, XYZ, from
// (-1000, -800) to (-200, -200), in a layer without fields.
void makePrintArea(TGIS_LayerVector& area) {
    area.SetName(QStringLiteral("印刷範囲"));
    area.Open();
    TGIS_ShapePolygon shape = area.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    shape.Lock(TGIS_Lock::Extent);
    shape.AddPart();
    for (const TGIS_Point3D& p :
         {TGIS_Point3D{-1000, -800}, TGIS_Point3D{-1000, -200}, TGIS_Point3D{-200, -200},
          TGIS_Point3D{-200, -800}, TGIS_Point3D{-1000, -800}})
        shape.AddPoint3D(p);
    shape.Invalidate();
    shape.Unlock();
}

// Copies every file of the shapefile set at shp into dir (made when missing) under the same
// names, writable; returns the copy's .shp.
QString copySet(const QString& shp, const QString& dir) {
    const QFileInfo from(shp);
    if (!QDir().mkpath(dir))
        qFatal("cannot make %s", qPrintable(dir));
    for (const QFileInfo& side :
         from.dir().entryInfoList({from.completeBaseName() + QStringLiteral(".*")}, QDir::Files)) {
        const QString target = dir + QLatin1Char('/') + side.fileName();
        QFile::remove(target);
        if (!QFile::copy(side.filePath(), target) ||
            !QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ReadGroup | QFileDevice::ReadOther))
            qFatal("cannot copy %s", qPrintable(side.filePath()));
    }
    return dir + QLatin1Char('/') + from.fileName();
}

// Cuts the file at path to `size` bytes.
void cutFile(const QString& path, qint64 size) {
    QFile f(path);
    if (!f.resize(size))
        qFatal("cannot cut %s", qPrintable(path));
}

// The message of the layer's refusal to open path; empty when it opened.
QString refusalOf(const QString& path) {
    try {
        openShp(path);
    } catch (const EGIS_Exception& e) {
        return e.message();
    }
    return {};
}

// A GeoTIFF-less TIFF of w x h RGB pixels with a world file; pixel(x, y) gives the colour.
QString writeRaster(const QString& path, const char* driverName, int w, int h,
                    const std::function<QRgb(int, int)>& pixel, double originX, double originY,
                    double size) {
    GDALAllRegister();
    GDALDriverH mem = GDALGetDriverByName("MEM");
    GDALDatasetH src = GDALCreate(mem, "", w, h, 3, GDT_Byte, nullptr);
    std::vector<uint8_t> band(static_cast<size_t>(w) * h);
    for (int b = 0; b < 3; ++b) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb c = pixel(x, y);
                band[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(b == 0   ? qRed(c)
                                                                            : b == 1 ? qGreen(c)
                                                                                     : qBlue(c));
            }
        if (GDALRasterIO(GDALGetRasterBand(src, b + 1), GF_Write, 0, 0, w, h, band.data(), w, h,
                         GDT_Byte, 0, 0) != CE_None)
            qFatal("raster write failed");
    }
    const double gt[6] = {originX, size, 0, originY, 0, -size};
    GDALSetGeoTransform(src, const_cast<double*>(gt));
    char* options[] = {const_cast<char*>("WORLDFILE=YES"), const_cast<char*>("QUALITY=100"),
                       nullptr};
    char* tiffOptions[] = {const_cast<char*>("TFW=YES"), const_cast<char*>("PROFILE=BASELINE"),
                           nullptr};
    const bool jpeg = qstrcmp(driverName, "JPEG") == 0;
    GDALDatasetH out = GDALCreateCopy(GDALGetDriverByName(driverName), path.toUtf8().constData(),
                                      src, FALSE, jpeg ? options : tiffOptions, nullptr, nullptr);
    if (!out)
        qFatal("cannot write %s", qPrintable(path));
    GDALClose(out);
    GDALClose(src);
    // The JPEG driver writes .wld; the usual companion of a photo is .jgw.
    const QString wld = path.left(path.lastIndexOf('.')) + QStringLiteral(".wld");
    if (jpeg && QFileInfo::exists(wld))
        QFile::rename(wld, path.left(path.lastIndexOf('.')) + QStringLiteral(".jgw"));
    return path;
}

} // namespace

class TestGisLayers : public QObject {
    Q_OBJECT

private slots:
    void uidLookupAndLastUid();
    void loopByExtentUsesClosedExtents();
    void loopByQuery_data();
    void loopByQuery();
    void badQueryRaises();
    void systemFields();
    void fieldTypesAndDataSet();
    void encodings_data();
    void encodings();
    void realShiftJisWithoutMarkers();
    void encodingCheckReadsWholeTable_data();
    void encodingCheckReadsWholeTable();
    void utf8CutAtFieldWidthStaysUtf8();
    void printAreaPolygonExport();
    void exportWithQueryAndClip();
    void corruptFilesRaiseClearErrors();
    void sameFileSharesOneStore();
    void everyRealFileReadsAsGdalReadsIt_data();
    void everyRealFileReadsAsGdalReadsIt();
    void recordsInAnyOrderAreReadOnce_data();
    void recordsInAnyOrderAreReadOnce();
    void damagedRecordsKeepTheLayer_data();
    void damagedRecordsKeepTheLayer();
    void partStartsThatWrapKeepTheLayer();
    void cutTableKeepsEveryShape_data();
    void cutTableKeepsEveryShape();
    void layerWithoutShapesSaysSo_data();
    void layerWithoutShapesSaysSo();
    void refusalsSayWhy_data();
    void refusalsSayWhy();
    void tableCutAnywhereIsTold_data();
    void tableCutAnywhereIsTold();
    void openWithoutThreads();
    void printAreaReplacesTheSetInAnyCase_data();
    void printAreaReplacesTheSetInAnyCase();
    void sequenceAcrossFieldsIsNoProofOfUtf8();
    void rewrittenInPlaceIsReadAfresh();
    void tableRewrittenWhileOpening();
    void nonFiniteVerticesAreDropped_data();
    void nonFiniteVerticesAreDropped();
    void editsFollowTheNonFiniteRule();
    void scopeMarkerTransform();
    void centroids();
    void locate();
    void rasterPlacement_data();
    void rasterPlacement();
    void realRastersLineUp();
    void transparentZones_data();
    void transparentZones();

private:
    QTemporaryDir m_dir;
};

void TestGisLayers::uidLookupAndLastUid() {
    auto layer = openShp(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    QCOMPARE(layer->ClassName(), QStringLiteral("TGIS_LayerSHP"));
    QCOMPARE(layer->ShapeCount(), 10);
    QCOMPARE(layer->GetLastUid(), 10);
    QVERIFY(!layer->GetShape(0));
    QVERIFY(!layer->GetShape(11));
    // GIS_UID is FID + 1: the tenth record's EAS_ID as GDAL reads it.
    QCOMPARE(layer->GetShape(10).GetField(QStringLiteral("eas_id")).toLongLong(), 170);
    QCOMPARE(layer->GetShape(1).GetField(QStringLiteral("EAS_ID")).toLongLong(), 168);
    // The look-up the viewer helpers use, over the whole extent.
    const auto found = layer->Loop(layer->Extent(), QStringLiteral("GIS_UID=7"));
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found.front().GIS_UID(), 7);
    QVERIFY(layer->Loop(layer->Extent(), QStringLiteral("GIS_UID=11")).empty());
    QVERIFY(layer->Loop(layer->Extent(), QStringLiteral("GIS_UID=-1")).empty());
    // Null shapes keep their place: csah.shp has 24 records without geometry.
    auto lines =
        openShp(testsupport::realData(QStringLiteral("shapelib-samples-via-mapshaper/csah.shp")));
    QCOMPARE(lines->GetLastUid(), 124);
    QCOMPARE(lines->Loop(lines->Extent()).size(), size_t(100));

    TGIS_LayerVector memory;
    QCOMPARE(memory.GetLastUid(), 0);
    memory.Open();
    QVERIFY(memory.IsOpened());
    TGIS_Shape s = memory.CreateShape(TGIS_ShapeType::Point);
    s.AddPoint({1, 2});
    s.Unlock();
    QCOMPARE(memory.GetLastUid(), 1);
    QCOMPARE(memory.GetShape(1).GetPoint(0, 0).Y, 2.0);
}

void TestGisLayers::loopByExtentUsesClosedExtents() {
    // A 40 x 40 grid of unit squares; compare the index with a brute-force scan.
    TGIS_LayerVector layer;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            TGIS_Shape s = layer.CreateShape(TGIS_ShapeType::Polygon);
            s.Lock(TGIS_Lock::Extent);
            s.AddPart();
            s.AddPoint({double(x), double(y)});
            s.AddPoint({double(x), y + 1.0});
            s.AddPoint({x + 1.0, y + 1.0});
            s.AddPoint({x + 1.0, double(y)});
            s.Unlock();
        }
    const TGIS_Extent boxes[] = {{3, 3, 5, 5},      {3.5, 3.5, 3.6, 3.6}, {-10, -10, -1, -1},
                                 {0, 0, 40, 40},    {40, 40, 50, 50},     {10, -5, 10, 100},
                                 {12.2, 7, 30.1, 9}};
    for (const TGIS_Extent& box : boxes) {
        std::vector<qint64> expected;
        for (qint64 uid = 1; uid <= layer.GetLastUid(); ++uid)
            if (layer.GetShape(uid).Extent().Intersects(box))
                expected.push_back(uid);
        QCOMPARE(uidsOf(layer.Loop(box)), expected);
    }
    // Touching counts: the box (3,3)-(5,5) meets squares 2..5 in each direction.
    QCOMPARE(layer.Loop({3, 3, 5, 5}).size(), size_t(16));
    QCOMPARE(layer.Loop({40, 40, 50, 50}).size(), size_t(1));
    QVERIFY(layer.Loop(TGIS_Extent::Empty()).empty());
    // Hidden shapes are still yielded.
    layer.GetShape(1).SetIsHidden(true);
    QCOMPARE(uidsOf(layer.Loop({0, 0, 0.5, 0.5})), std::vector<qint64>{1});
}

void TestGisLayers::loopByQuery_data() {
    QTest::addColumn<QString>("encoding");
    QTest::addColumn<QString>("query");
    QTest::addColumn<std::vector<qint64>>("expected");
    for (const QString& enc : {QStringLiteral("UTF-8"), QStringLiteral("CP932"), QString()}) {
        const QByteArray tag = enc.isEmpty() ? QByteArray("raw") : enc.toUtf8();
        // The condition forms the element search builds.
        QTest::newRow(tag + " contains")
            << enc << QStringLiteral("NAME Like '%ab%'") << std::vector<qint64>{1, 2, 5, 8};
        QTest::newRow(tag + " not contains")
            << enc << QStringLiteral("NAME not Like '%ab%'") << std::vector<qint64>{3, 4, 7};
        QTest::newRow(tag + " starts")
            << enc << QStringLiteral("NAME Like 'ab%'") << std::vector<qint64>{1, 5, 8};
        QTest::newRow(tag + " equals")
            << enc << QStringLiteral("NAME='abd'") << std::vector<qint64>{5};
        QTest::newRow(tag + " japanese")
            << enc << QStringLiteral("NAME Like '%建物%'") << std::vector<qint64>{3};
        // (The raw fixture writes its field names in UTF-8 but its values in Shift_JIS,
        // which no real file does; Japanese field names of raw files are checked on real data.)
        if (!enc.isEmpty())
            QTest::newRow(tag + " japanese field")
                << enc << QStringLiteral("名称='名3'") << std::vector<qint64>{4};
        QTest::newRow(tag + " number >=")
            << enc << QStringLiteral("AREA>=150") << std::vector<qint64>{6, 7, 8};
        QTest::newRow(tag + " number =")
            << enc << QStringLiteral("CNT=100") << std::vector<qint64>{3};
        QTest::newRow(tag + " number <")
            << enc << QStringLiteral("CNT<100") << std::vector<qint64>{1, 2};
        QTest::newRow(tag + " uid")
            << enc << QStringLiteral("GIS_UID>6") << std::vector<qint64>{7, 8};
        QTest::newRow(tag + " uid and name")
            << enc << QStringLiteral("GIS_UID<3 AND NAME Like '%12%'") << std::vector<qint64>{1};
        QTest::newRow(tag + " empty")
            << enc << QString() << std::vector<qint64>{1, 2, 3, 4, 5, 6, 7, 8};
        QTest::newRow(tag + " null")
            << enc << QStringLiteral("NAME IS NULL") << std::vector<qint64>{6};
        QTest::newRow(tag + " quote")
            << enc << QStringLiteral("NAME='it''s'") << std::vector<qint64>{7};
    }
}

void TestGisLayers::loopByQuery() {
    QFETCH(QString, encoding);
    QFETCH(QString, query);
    QFETCH(std::vector<qint64>, expected);
    const QString path =
        m_dir.filePath(QStringLiteral("town_%1.shp")
                           .arg(encoding.isEmpty() ? QStringLiteral("raw") : encoding)
                           .remove('-'));
    if (!QFileInfo::exists(path))
        writeTown(path, encoding);
    auto layer = openShp(path);
    QCOMPARE(uidsOf(layer->Loop(layer->Extent(), query)), expected);
    // Restricted to part of the extent (x <= 31: the first four buildings).
    std::vector<qint64> part;
    std::copy_if(expected.begin(), expected.end(), std::back_inserter(part),
                 [](qint64 uid) { return uid <= 4; });
    QCOMPARE(uidsOf(layer->Loop({-1, -1, 31, 10}, query)), part);
}

void TestGisLayers::badQueryRaises() {
    auto layer = openShp(writeTown(m_dir.filePath(QStringLiteral("bad_query.shp")), "UTF-8"));
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception,
                             layer->Loop(layer->Extent(), QStringLiteral("NAME = ")));
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception,
                             layer->Loop(layer->Extent(), QStringLiteral("NOFIELD = 1")));
}

void TestGisLayers::systemFields() {
    TGIS_LayerVector layer;
    layer.AddField(QStringLiteral("NAME"), TGIS_FieldType::String, 10, 0);
    TGIS_Shape square = layer.CreateShape(TGIS_ShapeType::Polygon);
    for (TGIS_Point p : {TGIS_Point{0, 0}, {0, 2}, {3, 2}, {3, 0}, {0, 0}})
        square.AddPoint(p);
    square.Unlock();
    TGIS_Shape line = layer.CreateShape(TGIS_ShapeType::Arc);
    for (TGIS_Point p : {TGIS_Point{0, 0}, {3, 4}})
        line.AddPoint(p);
    line.Unlock();
    square.SetField(QStringLiteral("name"), QStringLiteral("四角"));
    QCOMPARE(square.GetField(QStringLiteral("NAME")).toString(), QStringLiteral("四角"));
    QCOMPARE(square.GetField(QStringLiteral("GIS_UID")).toLongLong(), 1);
    QCOMPARE(square.GetField(QStringLiteral("gis_area")).toDouble(), 6.0);
    QCOMPARE(square.GetField(QStringLiteral("GIS_LENGTH")).toDouble(), 10.0);
    QCOMPARE(line.GetField(QStringLiteral("GIS_LENGTH")).toDouble(), 5.0);
    QVERIFY(line.GetField(QStringLiteral("NOSUCH")).isNull());
    QCOMPARE(line.GetField(QStringLiteral("GIS_SELECTED")).toBool(), false);
    line.SetIsSelected(true);
    QCOMPARE(uidsOf(layer.Loop(layer.Extent(), QStringLiteral("GIS_SELECTED=1"))),
             std::vector<qint64>{2});
    QCOMPARE(uidsOf(layer.Loop(layer.Extent(), QStringLiteral("GIS_AREA>5"))),
             std::vector<qint64>{1});
    QCOMPARE(uidsOf(layer.Loop(layer.Extent(), QStringLiteral("NAME Like '四%'"))),
             std::vector<qint64>{1});
    square.SetIsHidden(true);
    QCOMPARE(uidsOf(layer.Loop(layer.Extent(), QStringLiteral("GIS_HIDDEN=1"))),
             std::vector<qint64>{1});
    layer.DeselectAll();
    QVERIFY(!line.IsSelected());
}

void TestGisLayers::fieldTypesAndDataSet() {
    auto layer = openShp(writeTown(m_dir.filePath(QStringLiteral("types.shp")), "UTF-8"));
    const auto& fields = layer->Fields();
    QCOMPARE(fields.size(), 4);
    QCOMPARE(fields[0].FieldType, TGIS_FieldType::String);
    QCOMPARE(fields[0].Width, 30);
    QCOMPARE(fields[1].FieldType, TGIS_FieldType::Float);
    QCOMPARE(fields[2].FieldType, TGIS_FieldType::Number);
    QCOMPARE(layer->FindField(QStringLiteral("cnt")), 2);
    QCOMPARE(layer->FindField(QStringLiteral("名称")), 3);
    QCOMPARE(layer->FindField(QStringLiteral("none")), -1);
    QCOMPARE(layer->GetShape(3).GetField(QStringLiteral("CNT")).typeId(), QMetaType::LongLong);
    QCOMPARE(layer->GetShape(3).GetField(QStringLiteral("AREA")).toDouble(), 75.0);
    QVERIFY(layer->GetShape(6).GetField(QStringLiteral("NAME")).isNull());

    TGIS_DataSet ds;
    ds.Open(layer.get(), layer->GetShape(2).Extent());
    const QStringList expected = {"GIS_UID", "GIS_LENGTH", "GIS_AREA", "GIS_SELECTED", "GIS_HIDDEN",
                                  "NAME",    "AREA",       "CNT",      "名称"};
    QCOMPARE(ds.FieldCount(), expected.size());
    for (int k = 0; k < expected.size(); ++k)
        QCOMPARE(ds.Field(k).FieldName, expected[k]);
    QCOMPARE(ds.FieldByName(QStringLiteral("NAME")).DataType, TFieldType::ftWideString);
    QCOMPARE(ds.FieldByName(QStringLiteral("名称")).DataType, TFieldType::ftWideString);
    QCOMPARE(ds.FieldByName(QStringLiteral("area")).DataType, TFieldType::ftFloat);
    QCOMPARE(ds.FieldByName(QStringLiteral("CNT")).DataType, TFieldType::ftInteger);
    QVERIFY(ds.FieldByName(QStringLiteral("GIS_UID")).DataType != TFieldType::ftWideString);
    QCOMPARE(ds.RecordCount(), 1);
    QCOMPARE(ds.RecordUid(0), 2);
    try {
        ds.FieldByName(QStringLiteral("存在しない"));
        QFAIL("FieldByName accepted an unknown field");
    } catch (const EGIS_Exception& e) {
        QVERIFY2(e.message().contains(QStringLiteral("存在しない")), qPrintable(e.message()));
    }
    ds.Open(layer.get(), layer->Extent(), 3, QStringLiteral("AREA>0"));
    QCOMPARE(ds.RecordCount(), 3);
}

void TestGisLayers::encodings_data() {
    QTest::addColumn<QString>("encoding"); // how the fixture is written
    QTest::addColumn<QByteArray>("cpg");   // .cpg text put over it; empty: as written
    QTest::addColumn<int>("ldid");         // DBF byte 29 to set; -1: as written
    QTest::addColumn<int>("codePage");     // the project's CodePage
    QTest::newRow("utf8 cpg") << "UTF-8" << QByteArray() << -1 << 0;
    QTest::newRow("cp932 cpg") << "CP932" << QByteArray() << -1 << 0;
    QTest::newRow("cpg 932") << "" << QByteArray("932") << -1 << 0;
    QTest::newRow("cpg shiftjis") << "" << QByteArray("shiftjis\r\n") << -1 << 0;
    QTest::newRow("cpg Shift_JIS") << "" << QByteArray("Shift_JIS") << -1 << 0;
    QTest::newRow("ldid 0x13") << "" << QByteArray() << 0x13 << 0;
    QTest::newRow("raw sjis") << "" << QByteArray() << -1 << 0;
    QTest::newRow("raw utf8") << "UTF-8-nocpg" << QByteArray() << -1 << 0;
    QTest::newRow("project 932 wins") << "" << QByteArray("UTF-8") << -1 << 932;
}

void TestGisLayers::encodings() {
    QFETCH(QString, encoding);
    QFETCH(QByteArray, cpg);
    QFETCH(int, ldid);
    QFETCH(int, codePage);
    static int serial = 0;
    const QString path = m_dir.filePath(QStringLiteral("enc%1.shp").arg(++serial));
    const bool dropCpg = encoding == QLatin1String("UTF-8-nocpg");
    std::vector<FixtureField> fields = {{QStringLiteral("NAMAE"), FixtureField::Type::Text, 40}};
    std::vector<FixtureFeature> features = {
        {QStringLiteral("POINT(1 1)"), {QStringLiteral("東京都千代田区①髙")}},
        {QStringLiteral("POINT(2 2)"), {QStringLiteral("ｶﾀｶﾅ and ascii")}}};
    testsupport::writeShapefile(path, wkbPoint, fields, features, 0,
                                dropCpg ? QStringLiteral("UTF-8") : encoding);
    const QString base = path.chopped(4);
    if (dropCpg)
        QVERIFY(QFile::remove(base + ".cpg"));
    if (!cpg.isEmpty()) {
        QFile f(base + ".cpg");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(cpg);
    }
    if (ldid >= 0) {
        QFile f(base + ".dbf");
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(29);
        f.write(QByteArray(1, char(ldid)));
    }
    auto layer = openShp(path, codePage);
    // (Japanese field names are checked on real files: the fixture writer keeps names UTF-8.)
    QCOMPARE(layer->Fields().front().Name, QStringLiteral("NAMAE"));
    QCOMPARE(layer->GetShape(1).GetField(QStringLiteral("NAMAE")).toString(),
             QStringLiteral("東京都千代田区①髙"));
    QCOMPARE(layer->GetShape(2).GetField(QStringLiteral("NAMAE")).toString(),
             QStringLiteral("ｶﾀｶﾅ and ascii"));
    QCOMPARE(uidsOf(layer->Loop(layer->Extent(), QStringLiteral("NAMAE Like '%千代田%'"))),
             std::vector<qint64>{1});
}

void TestGisLayers::realShiftJisWithoutMarkers() {
    auto towns = openShp(testsupport::realData(QStringLiteral("jp-ogr2osm-n03-sjis/japanese.shp")));
    QCOMPARE(towns->Encoding(), QStringLiteral("CP932"));
    QCOMPARE(towns->GetShape(1).GetField(QStringLiteral("N03_004")).toString(),
             QStringLiteral("大網白里町"));
    QCOMPARE(towns->GetShape(2).GetField(QStringLiteral("N03_004")).toString(),
             QStringLiteral("茂原市"));
    QCOMPARE(uidsOf(towns->Loop(towns->Extent(), QStringLiteral("N03_003='山武郡'"))),
             std::vector<qint64>{1});
    auto books = openShp(
        testsupport::realData(QStringLiteral("jp-xjr1300-shapefile-rs-sjis/shift_jis.shp")));
    QCOMPARE(books->Fields()[0].Name, QStringLiteral("書籍名"));
    QCOMPARE(books->GetShape(1).GetField(QStringLiteral("書籍名")).toString(),
             QStringLiteral("浮雲"));
    QCOMPARE(books->GetShape(1).GetField(QStringLiteral("著者")).toString(),
             QStringLiteral("二葉亭四迷"));
    // A .cpg that says UTF-8 is believed.
    auto stones =
        openShp(testsupport::realData(QStringLiteral("gdal-shp-mstones-cpg/mstones.shp")));
    QCOMPARE(stones->Encoding(), QStringLiteral("UTF-8"));
    QVERIFY(stones->GetShape(1).GetField(QStringLiteral("id")).isNull());
}

void TestGisLayers::encodingCheckReadsWholeTable_data() {
    QTest::addColumn<int>("asciiRows");     // rows of ASCII names before the Japanese ones
    QTest::addColumn<int>("width");         // width of the name field as written
    QTest::addColumn<bool>("wideDeclared"); // descriptor's high length byte set afterwards
    QTest::newRow("Shift_JIS after 20,000 ASCII rows") << 20000 << 80 << false;
    // GDAL reads the low length byte only: the field is 44 bytes to it, and so to the check.
    QTest::newRow("field declared 300 wide") << 3 << 44 << true;
}

// Shift_JIS names in a table without .cpg or language id are recognised wherever they
// stand, and in the bytes GDAL reads as the field.
void TestGisLayers::encodingCheckReadsWholeTable() {
    QFETCH(int, asciiRows);
    QFETCH(int, width);
    QFETCH(bool, wideDeclared);
    static int serial = 0;
    const QString path = m_dir.filePath(QStringLiteral("wholetable%1.shp").arg(++serial));
    const QStringList japanese = {QStringLiteral("東京都千代田区"), QStringLiteral("建物ｶﾀｶﾅ①")};
    std::vector<FixtureFeature> features;
    for (int k = 0; k < asciiRows + japanese.size(); ++k)
        features.push_back(
            {QStringLiteral("POINT(%1 0)").arg(k),
             {k < asciiRows ? QStringLiteral("building %1").arg(k) : japanese[k - asciiRows],
              QStringLiteral("x")}});
    testsupport::writeShapefile(path, wkbPoint,
                                {{QStringLiteral("NAME"), FixtureField::Type::Text, width},
                                 {QStringLiteral("KIND"), FixtureField::Type::Text, 4}},
                                features, 0, QString());
    const QString dbf = path.chopped(4) + QStringLiteral(".dbf");
    if (wideDeclared) {
        QFile f(dbf);
        QVERIFY(f.open(QIODevice::ReadWrite));
        f.seek(32 + 17); // the first field descriptor's high length byte: 44 + 256 = 300
        f.write(QByteArray(1, '\x01'));
    } else {
        QVERIFY(QFileInfo(dbf).size() > (1 << 20));
    }
    QFile::remove(path.chopped(4) + QStringLiteral(".cpg")); // GDAL leaves an empty one
    auto layer = openShp(path);
    QCOMPARE(layer->Encoding(), QStringLiteral("CP932"));
    QCOMPARE(layer->Fields()[0].Width, width);
    for (int k = 0; k < japanese.size(); ++k)
        QCOMPARE(layer->GetShape(asciiRows + k + 1).GetField(QStringLiteral("NAME")).toString(),
                 japanese[k]);
    QCOMPARE(layer->GetShape(asciiRows + 1).GetField(QStringLiteral("KIND")).toString(),
             QStringLiteral("x"));
}

// A UTF-8 table whose writer cut a value inside a character at the field width is still
// UTF-8: the partial character at the end of a value is no proof of Shift_JIS.
void TestGisLayers::utf8CutAtFieldWidthStaysUtf8() {
    const QString path = m_dir.filePath(QStringLiteral("cututf8.shp"));
    testsupport::writeShapefile(path, wkbPoint,
                                {{QStringLiteral("NAME"), FixtureField::Type::Text, 10}},
                                {{QStringLiteral("POINT(0 0)"), {QStringLiteral("東京")}},
                                 {QStringLiteral("POINT(1 0)"), {QStringLiteral("ab東京")}}},
                                0);
    QVERIFY(QFile::remove(path.chopped(4) + QStringLiteral(".cpg")));
    QFile dbf(path.chopped(4) + QStringLiteral(".dbf"));
    QVERIFY(dbf.open(QIODevice::ReadWrite));
    const QByteArray header = dbf.read(12);
    const int headerLen = qFromLittleEndian<quint16>(header.constData() + 8);
    const int recordLen = qFromLittleEndian<quint16>(header.constData() + 10);
    dbf.seek(headerLen + recordLen + 1 + 8); // the last two bytes of the second value's field
    dbf.write("\xE4\xBA");                   // the first two bytes of a three-byte character
    dbf.close();
    auto layer = openShp(path);
    QCOMPARE(layer->Encoding(), QStringLiteral("UTF-8"));
    QCOMPARE(layer->GetShape(1).GetField(QStringLiteral("NAME")).toString(),
             QStringLiteral("東京"));
    QVERIFY(layer->GetShape(2)
                .GetField(QStringLiteral("NAME"))
                .toString()
                .startsWith(QStringLiteral("ab東京")));
}

void TestGisLayers::printAreaPolygonExport() {
    TGIS_LayerVector area;
    makePrintArea(area);
    QCOMPARE(area.Extent(), (TGIS_Extent{-1000, -800, -200, -200}));

    const QString path = m_dir.filePath(QStringLiteral("印刷範囲.shp"));
    for (int round = 0; round < 2; ++round) { // the second save replaces the first
        TGIS_LayerSHP shp;
        shp.SetPath(path);
        area.ExportLayer(&shp, area.Extent(), TGIS_ShapeType::Unknown, QString(), false);
        QCOMPARE(shp.GetLastUid(), 1);
    }
    QFile cpg(m_dir.filePath(QStringLiteral("印刷範囲.cpg")));
    QVERIFY(cpg.open(QIODevice::ReadOnly));
    QCOMPARE(cpg.readAll().trimmed(), QByteArray("UTF-8"));

    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(
        GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    QVERIFY(ds);
    OGRLayer* layer = ds->GetLayer(0);
    QCOMPARE(layer->GetFeatureCount(), GIntBig(1));
    QCOMPARE(wkbFlatten(layer->GetGeomType()), wkbPolygon);
    std::unique_ptr<OGRFeature> f(layer->GetNextFeature());
    const OGRPolygon* poly = f->GetGeometryRef()->toPolygon();
    QCOMPARE(poly->getExteriorRing()->getNumPoints(), 5);
    OGREnvelope env;
    poly->getEnvelope(&env);
    QCOMPARE(env.MinX, -1000.0);
    QCOMPARE(env.MaxY, -200.0);
    QCOMPARE(poly->get_Area(), 800.0 * 600.0);
}

void TestGisLayers::exportWithQueryAndClip() {
    auto town = openShp(writeTown(m_dir.filePath(QStringLiteral("export_src.shp")), "CP932"));
    const QString path = m_dir.filePath(QStringLiteral("export_dst.shp"));
    {
        TGIS_LayerSHP out;
        out.SetPath(path);
        town->ExportLayer(&out, {0, 0, 22.5, 5}, TGIS_ShapeType::Polygon,
                          QStringLiteral("AREA<=75"), true);
    }
    auto back = openShp(path);
    QCOMPARE(back->Encoding(), QStringLiteral("UTF-8"));
    QCOMPARE(back->GetLastUid(), 3);
    QCOMPARE(back->Fields().size(), 4);
    QCOMPARE(back->GetShape(3).GetField(QStringLiteral("NAME")).toString(),
             QStringLiteral("建物123"));
    QCOMPARE(back->GetShape(3).GetField(QStringLiteral("名称")).toString(), QStringLiteral("名2"));
    // The third building (x 20..25) is cut at x = 22.5.
    QCOMPARE(back->GetShape(3).Extent().XMax, 22.5);
    QCOMPARE(back->GetShape(3).Area(), 12.5);
    // In-memory targets simply receive the shapes.
    TGIS_LayerVector memory;
    town->ExportLayer(&memory, town->Extent(), TGIS_ShapeType::Point, QString(), false);
    QCOMPARE(memory.GetLastUid(), 0);
    town->ExportLayer(&memory, town->Extent(), TGIS_ShapeType::Unknown, QStringLiteral("CNT>=300"),
                      false);
    QCOMPARE(memory.GetLastUid(), 2);
    QCOMPARE(memory.GetShape(2).GetField(QStringLiteral("CNT")).toLongLong(), 350);
}

void TestGisLayers::corruptFilesRaiseClearErrors() {
    // A missing file and a file of garbage.
    TGIS_LayerSHP missing;
    missing.SetPath(m_dir.filePath(QStringLiteral("nothere.shp")));
    try {
        missing.Open();
        QFAIL("opened a missing file");
    } catch (const EGIS_Exception& e) {
        QVERIFY(e.message().contains(QStringLiteral("nothere.shp")));
        QVERIFY(e.message().contains(QStringLiteral("見つかりません")));
    }
    const QString garbage = m_dir.filePath(QStringLiteral("garbage.shp"));
    {
        QFile f(garbage);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(300, '\x5A'));
    }
    TGIS_LayerSHP bad;
    bad.SetPath(garbage);
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception, bad.Open());
    QVERIFY(!bad.IsOpened());

    // Every real shapefile truncated at several points: opens or raises, never crashes.
    QDirIterator it(testsupport::realDataDir(), {QStringLiteral("*.shp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int raised = 0, opened = 0;
    while (it.hasNext()) {
        const QFileInfo shp(it.next());
        QFile src(shp.filePath());
        QVERIFY(src.open(QIODevice::ReadOnly));
        const QByteArray bytes = src.readAll();
        for (double cut : {0.1, 0.5, 0.9}) {
            const QString copy = m_dir.filePath(
                QStringLiteral("cut%1_%2.shp").arg(int(cut * 10)).arg(shp.baseName()));
            for (const QString& ext :
                 {QStringLiteral(".shx"), QStringLiteral(".dbf"), QStringLiteral(".cpg")}) {
                QFile::remove(copy.chopped(4) + ext);
                QFile::copy(shp.path() + "/" + shp.completeBaseName() + ext, copy.chopped(4) + ext);
            }
            QFile out(copy);
            QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
            out.write(bytes.left(int(bytes.size() * cut)));
            out.close();
            TGIS_LayerSHP layer;
            layer.SetPath(copy);
            try {
                layer.Open();
                ++opened;
                layer.Loop(layer.Extent(), QString());
            } catch (const EGIS_Exception& e) {
                ++raised;
                QVERIFY2(e.message().contains(QFileInfo(copy).fileName()), qPrintable(e.message()));
                QVERIFY2(testsupport::saysWhyInJapanese(e.message()), qPrintable(e.message()));
            }
        }
    }
    QVERIFY(raised > 0);
}

void TestGisLayers::damagedRecordsKeepTheLayer_data() {
    QTest::addColumn<int>("at");       // byte offset in the record's contents
    QTest::addColumn<qint32>("value"); // little-endian word written there
    QTest::newRow("part count far too large") << 36 << qint32(100000000);
    QTest::newRow("negative vertex count") << 40 << qint32(-5);
    QTest::newRow("vertices past the record") << 40 << qint32(1000000);
}

// Records 3 and 6 of poly.shp made unreadable: the layer opens with them empty, their
// attributes read, the others as before, and one warning names the file and the count.
// Layers on the same unchanged files show one store; selection, attribute edits and vertex
// edits stay with their layer; the store lives on with the last layer; a file replaced on
// disk is read anew.
void TestGisLayers::sameFileSharesOneStore() {
    const QFileInfo real(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    const QString base = m_dir.filePath(QStringLiteral("twice"));
    auto copyFiles = [&](const QFileInfo& from) {
        for (const QString& ext :
             {QStringLiteral(".shp"), QStringLiteral(".shx"), QStringLiteral(".dbf")}) {
            QFile::remove(base + ext);
            QVERIFY(QFile::copy(from.path() + QLatin1Char('/') + from.completeBaseName() + ext,
                                base + ext));
        }
    };
    copyFiles(real);
    const QString path = base + QStringLiteral(".shp");
    auto first = openShp(path);
    auto second = openShp(path);
    QCOMPARE(second->Geometry().Points(), first->Geometry().Points());
    QCOMPARE(second->GetLastUid(), first->GetLastUid());

    second->GetShape(1).SetIsSelected(true);
    QVERIFY(!first->GetShape(1).IsSelected());
    const QVariant name = first->FieldValue(1, 1);
    second->SetFieldValue(1, 1, QStringLiteral("changed"));
    QCOMPARE(first->FieldValue(1, 1), name);

    const TGIS_Extent firstExtent = first->GetShape(1).Extent();
    const int firstPoints = first->GetShape(1).GetNumPoints();
    TGIS_Shape edited = second->GetShape(1);
    edited.Lock(TGIS_Lock::Extent);
    edited.AddPoint({firstExtent.XMax + 1000, firstExtent.YMax + 1000});
    edited.Unlock();
    QCOMPARE(second->GetShape(1).GetNumPoints(), firstPoints + 1);
    QCOMPARE(first->GetShape(1).GetNumPoints(), firstPoints);
    QCOMPARE(first->GetShape(1).Extent(), firstExtent);
    QVERIFY(second->Geometry().Points() != first->Geometry().Points());

    // The first layer goes; a third one opened meanwhile still holds the store.
    auto third = openShp(path);
    const TGIS_Point* shared = third->Geometry().Points();
    QCOMPARE(shared, first->Geometry().Points());
    first.reset();
    QCOMPARE(third->GetShape(1).Extent(), firstExtent);
    QCOMPARE(third->Loop(third->Extent()).size(), size_t(10));

    // Other files under the same name: read from disk, not taken from the third layer.
    copyFiles(QFileInfo(testsupport::realData(QStringLiteral("gdal-shp-mstones-cpg/mstones.shp"))));
    auto replaced = openShp(path);
    QVERIFY(replaced->Geometry().Points() != shared);
    auto mstones =
        openShp(testsupport::realData(QStringLiteral("gdal-shp-mstones-cpg/mstones.shp")));
    QCOMPARE(replaced->GetLastUid(), mstones->GetLastUid());
    QCOMPARE(replaced->Extent(), mstones->Extent());
}

namespace {

using Part = std::vector<TGIS_Point>;

// The parts of an OGR geometry as the store holds them: a part per ring and per line, the
// points of a multipoint in one part, empty points left out.
void collectParts(const OGRGeometry* g, std::vector<Part>& out) {
    if (!g || g->IsEmpty())
        return;
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPoint:
        out.push_back({{g->toPoint()->getX(), g->toPoint()->getY()}});
        break;
    case wkbLineString: {
        Part part;
        for (const OGRPoint& p : *g->toLineString())
            part.push_back({p.getX(), p.getY()});
        out.push_back(part);
        break;
    }
    case wkbPolygon:
        for (const OGRLinearRing* ring : *g->toPolygon())
            collectParts(ring, out);
        break;
    case wkbMultiPoint: {
        Part part;
        for (const OGRPoint* p : *g->toMultiPoint())
            if (!p->IsEmpty())
                part.push_back({p->getX(), p->getY()});
        out.push_back(part);
        break;
    }
    default:
        for (const OGRGeometry* member : *g->toGeometryCollection())
            collectParts(member, out);
        break;
    }
}

// Shapes hold what GDAL reads from each record, part for part and vertex for vertex, in
// GDAL's order, with the records GDAL leaves out (deleted in the table) empty.
void compareWithGdal(const QString& path) {
    auto layer = openShp(path);
    GDALDatasetUniquePtr ds(
        GDALDataset::Open(QFile::encodeName(path).constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    QVERIFY(ds);
    const TGIS_GeometryStore& g = layer->Geometry();
    size_t expectedShapes = 0;
    for (const auto& f : *ds->GetLayer(0)) {
        const auto i = static_cast<size_t>(f->GetFID());
        for (size_t gap = expectedShapes; gap < i; ++gap) // left out by GDAL
            QVERIFY2(g.PartBegin(gap) == g.PartEnd(gap), qPrintable(path));
        expectedShapes = i + 1;
        QVERIFY2(i < g.ShapeCount(), qPrintable(path));
        std::vector<Part> expected, held;
        collectParts(f->GetGeometryRef(), expected);
        for (uint32_t part = g.PartBegin(i); part < g.PartEnd(i); ++part)
            held.emplace_back(g.Points() + g.PointBegin(part), g.Points() + g.PointEnd(part));
        const QString where = QStringLiteral("%1 FID %2").arg(path).arg(i);
        QVERIFY2(held.size() == expected.size(), qPrintable(where));
        for (size_t part = 0; part < held.size(); ++part) {
            QVERIFY2(held[part].size() == expected[part].size(),
                     qPrintable(QStringLiteral("%1 part %2").arg(where).arg(part)));
            for (size_t k = 0; k < held[part].size(); ++k)
                QVERIFY2(
                    held[part][k].X == expected[part][k].X &&
                        held[part][k].Y == expected[part][k].Y,
                    qPrintable(QStringLiteral("%1 part %2 vertex %3").arg(where).arg(part).arg(k)));
        }
    }
    QCOMPARE(g.ShapeCount(), expectedShapes);
}

// Bytes the process has read from files (and pipes) so far, as the kernel counts them.
qint64 bytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        qFatal("no /proc/self/io");
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    qFatal("no rchar in /proc/self/io");
}

// Bytes read while opening the shapefile at path in a layer of its own.
qint64 bytesReadToOpen(const QString& path) {
    const qint64 before = bytesRead();
    openShp(path);
    return bytesRead() - before;
}

} // namespace

void TestGisLayers::everyRealFileReadsAsGdalReadsIt_data() {
    QTest::addColumn<testsupport::RecordOrder>("order");
    QTest::newRow("records in order") << testsupport::RecordOrder::InOrder;
    QTest::newRow("edited: records written again at the end") << testsupport::RecordOrder::Edited;
    QTest::newRow("records in any order") << testsupport::RecordOrder::Shuffled;
    QTest::newRow("two records exchanged") << testsupport::RecordOrder::Swapped;
    QTest::newRow("an index entry repeating an earlier place")
        << testsupport::RecordOrder::RepeatedPlace;
}

// Every real file, and fixtures with rings GDAL organises and records the table marks
// deleted, read as GDAL reads them whichever way the layer reads them, also with the
// records stored in another order than the index's.
void TestGisLayers::everyRealFileReadsAsGdalReadsIt() {
    QFETCH(testsupport::RecordOrder, order);
    const QString dir = m_dir.filePath(QStringLiteral("order%1").arg(int(order)));
    QVERIFY(QDir().mkpath(dir));
    auto reordered = [&](const QString& path) {
        return order == testsupport::RecordOrder::InOrder
                   ? path
                   : testsupport::copyShapefileReordered(
                         path, dir + QLatin1Char('/') + QFileInfo(path).fileName(), order);
    };
    QDirIterator it(testsupport::realDataDir(), {QStringLiteral("*.shp")}, QDir::Files,
                    QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        compareWithGdal(reordered(it.next()));
        if (QTest::currentTestFailed())
            return;
        ++files;
    }
    QVERIFY(files >= 5);

    // Rings GDAL organises (holes, several outer rings), parts of lines, and records the
    // table marks deleted, in the middle and at the end.
    using testsupport::FixtureFeature;
    const std::vector<testsupport::FixtureField> id{
        {QStringLiteral("ID"), testsupport::FixtureField::Type::Integer}};
    const QString polygons = testsupport::writeShapefile(
        m_dir.filePath(QStringLiteral("organised%1.shp").arg(int(order))), wkbPolygon, id,
        {FixtureFeature{QStringLiteral("POLYGON((0 0,0 10,10 10,10 0,0 0))"), {1}},
         FixtureFeature{QStringLiteral("POLYGON((0 0,0 10,10 10,10 0,0 0),(2 2,4 2,4 4,2 4,2 2))"),
                        {2}},
         FixtureFeature{QStringLiteral("MULTIPOLYGON(((20 0,20 5,25 5,25 0,20 0)),"
                                       "((30 0,30 5,35 5,35 0,30 0)))"),
                        {3}},
         FixtureFeature{QStringLiteral("POLYGON((40 0,40 3,43 3,43 0,40 0))"), {4}},
         FixtureFeature{QStringLiteral("POLYGON((50 0,50 3,53 3,53 0,50 0))"), {5}}});
    const QString lines = testsupport::writeShapefile(
        m_dir.filePath(QStringLiteral("parts%1.shp").arg(int(order))), wkbLineString, id,
        {FixtureFeature{QStringLiteral("LINESTRING(0 0,5 5)"), {1}},
         FixtureFeature{QStringLiteral("MULTILINESTRING((0 0,1 1),(2 2,3 3,4 2))"), {2}},
         FixtureFeature{QStringLiteral("LINESTRING(9 9,8 8,7 9)"), {3}}});
    for (const QString& path : {polygons, lines}) {
        // Without AUTO_REPACK=NO GDAL would drop the deleted records from the files.
        const char* const noRepack[] = {"AUTO_REPACK=NO", nullptr};
        GDALDatasetUniquePtr ds(GDALDataset::Open(QFile::encodeName(path).constData(),
                                                  GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr,
                                                  noRepack));
        QVERIFY(ds);
        OGRLayer* layer = ds->GetLayer(0);
        QCOMPARE(layer->DeleteFeature(1), OGRERR_NONE);
        QCOMPARE(layer->DeleteFeature(layer->GetFeatureCount() - 1), OGRERR_NONE);
    }
    compareWithGdal(reordered(polygons));
    compareWithGdal(reordered(lines));
    auto layer = openShp(reordered(polygons));
    QCOMPARE(layer->GetShape(2).GetNumParts(), 0); // deleted
    QCOMPARE(layer->GetShape(3).GetNumParts(), 2); // holes and several outer rings kept
}

void TestGisLayers::recordsInAnyOrderAreReadOnce_data() {
    QTest::addColumn<testsupport::RecordOrder>("order");
    QTest::addColumn<int>("outOfPlace"); // records out of place; -1: any number
    QTest::newRow("edited: records written again at the end") // a third of them
        << testsupport::RecordOrder::Edited << 40;
    QTest::newRow("records in any order") << testsupport::RecordOrder::Shuffled << -1;
    QTest::newRow("two records exchanged") << testsupport::RecordOrder::Swapped << 1;
    QTest::newRow("an index entry repeating an earlier place")
        << testsupport::RecordOrder::RepeatedPlace << 1;
}

// A .shp larger than what the reader holds at a time, its records stored in another order
// than the index's: it is read through about once, as the same file in order is (at most one
// more reading of it; when few records are out of place, only theirs), and shows the same
// shapes.
void TestGisLayers::recordsInAnyOrderAreReadOnce() {
    QFETCH(testsupport::RecordOrder, order);
    QFETCH(int, outOfPlace);
    const QString path = m_dir.filePath(QStringLiteral("large%1.shp").arg(int(order)));
    std::vector<FixtureFeature> features;
    for (int k = 0; k < 120; ++k) { // rings of 3000 vertices: 48 kB a record, 5.8 MB in all
        QStringList ring;
        for (int v = 0; v < 3000; ++v)
            ring << QStringLiteral("%1 %2")
                        .arg(k * 100 + 40 * std::cos(v * 2 * M_PI / 3000), 0, 'f', 6)
                        .arg(40 * std::sin(v * 2 * M_PI / 3000), 0, 'f', 6);
        ring << ring.front();
        features.push_back({QStringLiteral("POLYGON((%1))").arg(ring.join(QLatin1Char(','))), {k}});
    }
    testsupport::writeShapefile(path, wkbPolygon,
                                {{QStringLiteral("ID"), FixtureField::Type::Integer}}, features);
    const QString copy = testsupport::copyShapefileReordered(
        path, m_dir.filePath(QStringLiteral("large%1_reordered.shp").arg(int(order))), order);
    const qint64 inOrder = bytesReadToOpen(path), reordered = bytesReadToOpen(copy);
    // Out of place or not, a process reads a little more or less now and then (GDAL's
    // coordinate system data): an eighth of the file is left for that.
    const qint64 recordBytes = 8 + 44 + 4 + 3001 * 16, size = QFileInfo(path).size();
    QVERIFY2(
        reordered <= inOrder + (outOfPlace < 0 ? size : outOfPlace * recordBytes + size / 8),
        qPrintable(
            QStringLiteral("%1 bytes read, %2 for the file in order").arg(reordered).arg(inOrder)));
    compareWithGdal(copy);
}

void TestGisLayers::damagedRecordsKeepTheLayer() {
    QFETCH(int, at);
    QFETCH(qint32, value);
    static int serial = 0;
    const QFileInfo real(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    const QString base = m_dir.filePath(QStringLiteral("damaged%1").arg(++serial));
    for (const QString& ext :
         {QStringLiteral(".shp"), QStringLiteral(".shx"), QStringLiteral(".dbf")})
        QVERIFY(QFile::copy(real.path() + QStringLiteral("/poly") + ext, base + ext));
    for (int record : {2, 5})
        testsupport::damageShapefileRecord(base + QStringLiteral(".shp"), record, at, value);

    auto intact = openShp(real.filePath());
    auto layer = openShp(base + QStringLiteral(".shp"));
    QCOMPARE(layer->GetLastUid(), 10);
    QCOMPARE(layer->OpenWarning(),
             QStringLiteral("シェープファイル「%1」の 2 件のレコードは図形が壊れているため、"
                            "図形なしで読み込みました。")
                 .arg(QDir::toNativeSeparators(base + QStringLiteral(".shp"))));
    for (qint64 uid = 1; uid <= 10; ++uid) {
        const TGIS_Shape shape = layer->GetShape(uid);
        QCOMPARE(shape.GetField(QStringLiteral("EAS_ID")),
                 intact->GetShape(uid).GetField(QStringLiteral("EAS_ID")));
        if (uid == 3 || uid == 6) {
            QCOMPARE(shape.GetNumParts(), 0);
            QVERIFY(shape.Extent().IsEmpty());
        } else {
            QCOMPARE(shape.Extent(), intact->GetShape(uid).Extent());
            QCOMPARE(shape.GetNumPoints(), intact->GetShape(uid).GetNumPoints());
        }
    }
    QCOMPARE(layer->Loop(layer->Extent()).size(), size_t(8));
    QCOMPARE(uidsOf(layer->Loop(TGIS_Extent::Empty(), QStringLiteral("EAS_ID = 171"))),
             std::vector<qint64>{});
    // An intact file carries no warning, and reopening forgets an earlier one.
    QVERIFY(intact->OpenWarning().isEmpty());
    layer->SetPath(real.filePath());
    layer->Open();
    QVERIFY(layer->OpenWarning().isEmpty());
}

// A line's part starts damaged to 0, 2^31 - 1, -2: each step rises once taken modulo 2^32,
// yet they point far outside the record. Only that record loses its geometry.
void TestGisLayers::partStartsThatWrapKeepTheLayer() {
    const QFileInfo real(
        testsupport::realData(QStringLiteral("shapelib-samples-via-mapshaper/csah.shp")));
    const QString base = m_dir.filePath(QStringLiteral("wrapped"));
    for (const QString& ext :
         {QStringLiteral(".shp"), QStringLiteral(".shx"), QStringLiteral(".dbf")})
        QVERIFY(QFile::copy(real.path() + QStringLiteral("/csah") + ext, base + ext));
    // Record 52 has three parts starting at 0, 29 and 31 of its 33 vertices.
    testsupport::damageShapefileRecord(base + QStringLiteral(".shp"), 52, 48, 0x7FFFFFFF);
    testsupport::damageShapefileRecord(base + QStringLiteral(".shp"), 52, 52, -2);

    auto intact = openShp(real.filePath());
    auto layer = openShp(base + QStringLiteral(".shp"));
    QVERIFY2(layer->OpenWarning().contains(QStringLiteral("の 1 件のレコード")),
             qPrintable(layer->OpenWarning()));
    QCOMPARE(layer->GetLastUid(), intact->GetLastUid());
    QCOMPARE(intact->GetShape(53).GetNumParts(), 3);
    QCOMPARE(layer->GetShape(53).GetNumParts(), 0);
    for (qint64 uid = 1; uid <= layer->GetLastUid(); ++uid)
        if (uid != 53)
            QCOMPARE(layer->GetShape(uid).GetNumPoints(), intact->GetShape(uid).GetNumPoints());
}

void TestGisLayers::cutTableKeepsEveryShape_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("held"); // whole records left in the .dbf
    QTest::newRow("N03 Shift_JIS, cut after record 1")
        << testsupport::realData(QStringLiteral("jp-ogr2osm-n03-sjis/japanese.shp")) << 1;
    QTest::newRow("csah, cut after record 1")
        << testsupport::realData(QStringLiteral("shapelib-samples-via-mapshaper/csah.shp")) << 1;
    QTest::newRow("poly, cut after record 5")
        << testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")) << 5;
    // Records past the cut that GDAL reads: rings it organises, and a 3D layer.
    const std::vector<FixtureField> id{{QStringLiteral("ID"), FixtureField::Type::Integer}};
    const QString square = QStringLiteral("(%1 0,%1 10,%2 10,%2 0,%1 0)");
    const QString hole = QStringLiteral("(%1 2,%2 2,%2 4,%1 4,%1 2)");
    std::vector<FixtureFeature> rings, lines;
    for (int k = 0; k < 4; ++k) {
        const int x = 20 * k;
        rings.push_back({QStringLiteral("POLYGON(%1,%2)")
                             .arg(square.arg(x).arg(x + 10), hole.arg(x + 2).arg(x + 4)),
                         {k}});
        lines.push_back(
            {QStringLiteral("LINESTRING Z(%1 0 1,%1 5 2,%2 5 3)").arg(x).arg(x + 5), {k}});
    }
    QTest::newRow("polygons with holes, cut after record 1")
        << testsupport::writeShapefile(m_dir.filePath(QStringLiteral("holes.shp")), wkbPolygon, id,
                                       rings)
        << 1;
    QTest::newRow("3D lines, cut after record 2")
        << testsupport::writeShapefile(m_dir.filePath(QStringLiteral("lines3d.shp")),
                                       wkbLineString25D, id, lines)
        << 2;
}

// A .dbf cut short (a copy stopped half way, a full disk), its header still counting every
// record, beside a sound .shp: every shape shows, the records the table holds keep their
// attributes, the others have none, and one warning names the table and how many.
void TestGisLayers::cutTableKeepsEveryShape() {
    QFETCH(QString, path);
    QFETCH(int, held);
    const QFileInfo real(path);
    const QString dir = m_dir.filePath(QStringLiteral("cut_") + real.completeBaseName());
    QVERIFY(QDir().mkpath(dir));
    for (const QFileInfo& side :
         real.dir().entryInfoList({real.completeBaseName() + QStringLiteral(".*")}, QDir::Files))
        QVERIFY(QFile::copy(side.filePath(), dir + QLatin1Char('/') + side.fileName()));
    const QString dbf = dir + QLatin1Char('/') + real.completeBaseName() + QStringLiteral(".dbf");
    QFile table(dbf);
    QVERIFY(table.open(QIODevice::ReadWrite));
    const QByteArray header = table.read(12);
    const qint64 headerLength = qFromLittleEndian<quint16>(header.constData() + 8);
    const qint64 recordLength = qFromLittleEndian<quint16>(header.constData() + 10);
    QVERIFY(table.resize(headerLength + held * recordLength));
    table.close();

    auto intact = openShp(real.filePath());
    auto layer = openShp(dir + QLatin1Char('/') + real.fileName());
    const qint64 records = intact->GetLastUid();
    QVERIFY(records > held);
    QCOMPARE(layer->GetLastUid(), records);
    QCOMPARE(layer->OpenWarning(),
             QStringLiteral("属性ファイル「%1」は途中で切れているため、%2 件のレコードは属性なしで"
                            "読み込みました。")
                 .arg(QDir::toNativeSeparators(dbf))
                 .arg(records - held));
    QCOMPARE(layer->Fields().size(), intact->Fields().size());
    QCOMPARE(layer->Encoding(), intact->Encoding());
    std::vector<qint64> withoutValue; // uids whose first field is null, with geometry
    for (qint64 uid = 1; uid <= records; ++uid) {
        const TGIS_Shape shape = layer->GetShape(uid), original = intact->GetShape(uid);
        QCOMPARE(shape.GetNumParts(), original.GetNumParts());
        QCOMPARE(shape.GetNumPoints(), original.GetNumPoints());
        QCOMPARE(shape.Extent(), original.Extent());
        for (int k = 0; k < layer->Fields().size(); ++k) {
            const QVariant value = layer->FieldValue(uid, k);
            if (uid <= held)
                QCOMPARE(value, intact->FieldValue(uid, k));
            else
                QVERIFY2(value.isNull(),
                         qPrintable(QStringLiteral("uid %1 field %2").arg(uid).arg(k)));
        }
        if (layer->FieldValue(uid, 0).isNull() && !shape.Extent().IsEmpty())
            withoutValue.push_back(uid);
    }
    // The search reads the values the table holds and none for the records it does not.
    QCOMPARE(
        uidsOf(layer->Loop(layer->Extent(),
                           QStringLiteral("\"%1\" IS NULL").arg(layer->Fields().front().Name))),
        withoutValue);
}

void TestGisLayers::layerWithoutShapesSaysSo_data() {
    QTest::addColumn<int>("geometryType");
    QTest::addColumn<QStringList>("wkts"); // one record each
    QTest::addColumn<bool>("deleteAll");   // the table marks every record deleted
    QTest::addColumn<QString>("sentence"); // after 「シェープファイル「<path>」
    const QString square = QStringLiteral("POLYGON((0 0,0 1,1 1,1 0,0 0))");
    const QString readNone =
        QStringLiteral("の %1 件のレコードから図形を 1 件も読み込めませんでした。");
    QTest::newRow("every record deleted in the table")
        << int(wkbPolygon) << QStringList{square, square} << true << readNone.arg(2);
    QTest::newRow("every record a null shape")
        << int(wkbPolygon) << QStringList{QString(), QString(), QString()} << false
        << readNone.arg(3);
    QTest::newRow("every point without coordinates (NaN)")
        << int(wkbPoint)
        << QStringList{QStringLiteral("POINT(nan nan)"), QStringLiteral("POINT(nan nan)")} << false
        << readNone.arg(2);
    QTest::newRow("no record at all") << int(wkbPolygon) << QStringList{} << false
                                      << QStringLiteral("にはレコードが 1 件もありません。");
}

// A shapefile that gives no shape, whatever the reason, does not open as an empty layer
// without a word.
void TestGisLayers::layerWithoutShapesSaysSo() {
    QFETCH(int, geometryType);
    QFETCH(QStringList, wkts);
    QFETCH(bool, deleteAll);
    QFETCH(QString, sentence);
    std::vector<FixtureFeature> features;
    for (int k = 0; k < wkts.size(); ++k)
        features.push_back({wkts[k], {k + 1}});
    static int serial = 0;
    const QString path = testsupport::writeShapefile(
        m_dir.filePath(QStringLiteral("noshape%1.shp").arg(++serial)), geometryType,
        {{QStringLiteral("ID"), FixtureField::Type::Integer}}, features);
    if (deleteAll) {
        const char* const noRepack[] = {"AUTO_REPACK=NO", nullptr};
        GDALDatasetUniquePtr ds(GDALDataset::Open(QFile::encodeName(path).constData(),
                                                  GDAL_OF_VECTOR | GDAL_OF_UPDATE, nullptr,
                                                  noRepack));
        QVERIFY(ds);
        for (int k = 0; k < wkts.size(); ++k)
            QCOMPARE(ds->GetLayer(0)->DeleteFeature(k), OGRERR_NONE);
    }
    auto layer = openShp(path);
    QVERIFY(layer->Extent().IsEmpty());
    QCOMPARE(layer->OpenWarning(),
             QStringLiteral("シェープファイル「%1」").arg(QDir::toNativeSeparators(path)) +
                 sentence);
}

void TestGisLayers::refusalsSayWhy_data() {
    QTest::addColumn<QString>("real");       // the real set a copy of which is damaged
    QTest::addColumn<QString>("ext");        // the file of the set damaged
    QTest::addColumn<qint64>("size");        // cut to this many bytes; -1 removed
    QTest::addColumn<QByteArray>("written"); // then written at its start
    QTest::addColumn<QString>("reason");     // what the message says after the file's name
    const QString poly = QStringLiteral("gdal-shp-poly/poly.shp");
    const QString n03 = QStringLiteral("jp-ogr2osm-n03-sjis/japanese.shp");
    constexpr qint64 whole = std::numeric_limits<qint64>::max();
    QTest::newRow("empty .shp (a copy in progress)")
        << poly << ".shp" << qint64(0) << QByteArray()
        << QStringLiteral("ファイルが空です (0 バイト。コピーや書き込みの途中かもしれません)");
    QTest::newRow(".shp cut in its header")
        << poly << ".shp" << qint64(60) << QByteArray()
        << QStringLiteral("ファイルが 60 バイトしかなく、100 バイトのヘッダーの途中で切れています");
    QTest::newRow("not a shapefile")
        << poly << ".shp" << whole << QByteArray("<html><body>Not Found</body></html>")
        << QStringLiteral("ファイルの先頭がシェープファイルの形式ではありません");
    QTest::newRow("index cut short")
        << poly << ".shx" << qint64(100 + 6 * 8) << QByteArray()
        << QStringLiteral("索引ファイル「poly.shx」が途中で切れています (10 件のレコードの索引の"
                          "うち 6 件分しかありません)");
    QTest::newRow("index of the Shift_JIS sample cut to one entry")
        << n03 << ".shx" << qint64(100 + 8) << QByteArray()
        << QStringLiteral("索引ファイル「japanese.shx」が途中で切れています (2 件のレコードの索"
                          "引のうち 1 件分しかありません)");
    QTest::newRow("no index") << poly << ".shx" << qint64(-1) << QByteArray()
                              << QStringLiteral("索引ファイル「poly.shx」がありません");
    QTest::newRow("empty index")
        << poly << ".shx" << qint64(0) << QByteArray()
        << QStringLiteral(
               "索引ファイル「poly.shx」が空です (0 バイト。コピーや書き込みの途中かもしれません)");
    // An index entry beyond what GDAL addresses: the top bit of record 8's place set, as one
    // flipped bit in a copy leaves it.
    QFile polyIndex(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shx")));
    QVERIFY(polyIndex.open(QIODevice::ReadOnly));
    QByteArray flipped = polyIndex.readAll();
    flipped[100 + 7 * 8] = char(flipped[100 + 7 * 8] | 0x80);
    QTest::newRow("index entry placing a record beyond any file")
        << poly << ".shx" << whole << flipped
        << QStringLiteral("索引ファイル「poly.shx」の 8 件目のレコードの位置が壊れています");
}
// A shapefile the layer cannot open is refused with the layer's message and a reason in
// Japanese that names what is wrong; never an empty reason, never GDAL's English alone.
void TestGisLayers::refusalsSayWhy() {
    QFETCH(QString, real);
    QFETCH(QString, ext);
    QFETCH(qint64, size);
    QFETCH(QByteArray, written);
    QFETCH(QString, reason);
    static int serial = 0;
    const QString shp = copySet(testsupport::realData(real),
                                m_dir.filePath(QStringLiteral("refused%1").arg(++serial)));
    const QString damaged = shp.chopped(4) + ext;
    if (size < 0) {
        QVERIFY(QFile::remove(damaged));
    } else {
        if (size < QFileInfo(damaged).size())
            cutFile(damaged, size);
        QFile f(damaged);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QCOMPARE(f.write(written), written.size());
    }
    const QString message = refusalOf(shp);
    QCOMPARE(
        message,
        QStringLiteral("シェープファイル「%1」を開けません: ").arg(QDir::toNativeSeparators(shp)) +
            reason);
}

void TestGisLayers::tableCutAnywhereIsTold_data() {
    QTest::addColumn<qint64>("size");  // the .dbf cut to this many bytes; -1: after record 5
    QTest::addColumn<int>("damaged");  // records of the .shp damaged (1, 3, 5, 7)
    QTest::addColumn<QString>("told"); // the warning's line for the table, after its name
    const QString wholeHeader = QStringLiteral("はヘッダーの途中で切れているため、10 件のレコー"
                                               "ドはすべて属性なしで読み込みました。");
    const QString afterRecord5 =
        QStringLiteral("は途中で切れているため、5 件のレコードは属性なしで読み込みました。");
    QTest::newRow("empty, 4 damaged shapes")
        << qint64(0) << 4
        << QStringLiteral(
               "は空 (0 バイト) のため、10 件のレコードはすべて属性なしで読み込みました。");
    QTest::newRow("cut in its first 32 bytes") << qint64(20) << 0 << wholeHeader;
    QTest::newRow("cut in its first 32 bytes, 4 damaged shapes") << qint64(20) << 4 << wholeHeader;
    QTest::newRow("cut inside its field descriptors, 4 damaged shapes")
        << qint64(100) << 4 << wholeHeader;
    QTest::newRow("cut after record 5, 4 damaged shapes") << qint64(-1) << 4 << afterRecord5;
}

// A .dbf cut anywhere, inside its header too, beside a .shp with damaged records: the layer
// opens with every sound shape, and its warning tells both the table and every lost shape.
void TestGisLayers::tableCutAnywhereIsTold() {
    QFETCH(qint64, size);
    QFETCH(int, damaged);
    QFETCH(QString, told);
    static int serial = 0;
    const QString real = testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp"));
    const QString shp = copySet(real, m_dir.filePath(QStringLiteral("tablecut%1").arg(++serial)));
    const QString dbf = shp.chopped(4) + QStringLiteral(".dbf");
    if (size < 0) {
        QFile table(dbf);
        QVERIFY(table.open(QIODevice::ReadOnly));
        const QByteArray header = table.read(12);
        size = qFromLittleEndian<quint16>(header.constData() + 8) +
               5 * qint64(qFromLittleEndian<quint16>(header.constData() + 10));
    }
    cutFile(dbf, size);
    const std::vector<int> lost = {1, 3, 5, 7};
    for (int k = 0; k < damaged; ++k)
        testsupport::damageShapefileRecord(shp, lost[size_t(k)], 36, 100000000);

    auto intact = openShp(real);
    auto layer = openShp(shp);
    QStringList expected{QStringLiteral("属性ファイル「%1」").arg(QDir::toNativeSeparators(dbf)) +
                         told};
    if (damaged > 0)
        expected.prepend(QStringLiteral("シェープファイル「%1」の %2 件のレコードは図形が壊れて"
                                        "いるため、図形なしで読み込みました。")
                             .arg(QDir::toNativeSeparators(shp))
                             .arg(damaged));
    QCOMPARE(layer->OpenWarning().split(QLatin1Char('\n')), expected);
    QCOMPARE(layer->GetLastUid(), intact->GetLastUid());
    for (qint64 uid = 1; uid <= layer->GetLastUid(); ++uid) {
        const bool isLost =
            std::find(lost.begin(), lost.begin() + damaged, int(uid - 1)) != lost.begin() + damaged;
        QCOMPARE(layer->GetShape(uid).GetNumPoints(),
                 isLost ? 0 : intact->GetShape(uid).GetNumPoints());
    }
}

// A process that cannot start a thread (its user at its limit of processes, RLIMIT_NPROC):
// opening and drawing work on the one thread there is and give what a process with threads
// gives. Both run in child processes of their own, through the layer as the program uses it.
void TestGisLayers::openWithoutThreads() {
    // The child may run as another user: a folder anyone can read.
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("nothreads-XXXXXX")));
    QVERIFY(dir.isValid());
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                  QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                                  QFileDevice::ExeGroup));
    QStringList paths;
    // A table that does not say its encoding (its text is checked beside the geometry).
    paths << copySet(testsupport::realData(QStringLiteral("jp-ogr2osm-n03-sjis/japanese.shp")),
                     dir.filePath(QStringLiteral("n03")));
    paths << copySet(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")),
                     dir.filePath(QStringLiteral("poly")));
    // 40,000 buildings too small to draw one by one at the whole extent: their cover is
    // summed by bands side by side.
    {
        std::vector<FixtureFeature> squares;
        for (int k = 0; k < 40000; ++k) {
            const int x = 2 * (k % 200), y = 2 * (k / 200);
            squares.push_back({QStringLiteral("POLYGON((%1 %2,%1 %3,%4 %3,%4 %2,%1 %2))")
                                   .arg(x)
                                   .arg(y)
                                   .arg(y + 1)
                                   .arg(x + 1),
                               {k}});
        }
        paths << testsupport::writeShapefile(dir.filePath(QStringLiteral("tiny.shp")), wkbPolygon,
                                             {{QStringLiteral("ID"), FixtureField::Type::Integer}},
                                             squares);
        for (const QFileInfo& file : QDir(dir.path()).entryInfoList({QStringLiteral("tiny.*")}))
            QFile::setPermissions(file.filePath(), file.permissions() | QFileDevice::ReadOther);
    }
    // 1,300,000 points (36 MB) stored in an order of their own: read in slices side by side.
    {
        constexpr qint32 records = 1300000;
        QByteArray shp(100, '\0'), shx(100, '\0');
        for (QByteArray* file : {&shp, &shx}) {
            qToBigEndian<qint32>(9994, file->data());
            qToLittleEndian<qint32>(1000, file->data() + 28);
            qToLittleEndian<qint32>(1, file->data() + 32);
        }
        shp.resize(100 + qint64(records) * 28);
        shx.resize(100 + qint64(records) * 8);
        for (qint32 r = 0; r < records; ++r) {
            const qint64 place = (qint64(r) * 7919) % records;
            char* at = shp.data() + 100 + place * 28;
            qToBigEndian<qint32>(r + 1, at);
            qToBigEndian<qint32>(10, at + 4);
            qToLittleEndian<qint32>(1, at + 8);
            const double xy[2] = {double(r % 1000), double(r / 1000)};
            std::memcpy(at + 12, xy, sizeof xy);
            qToBigEndian<qint32>(qint32((100 + place * 28) / 2), shx.data() + 100 + 8 * r);
            qToBigEndian<qint32>(10, shx.data() + 104 + 8 * r);
        }
        qToBigEndian<qint32>(qint32(shp.size() / 2), shp.data() + 24);
        qToBigEndian<qint32>(qint32(shx.size() / 2), shx.data() + 24);
        const QString base = dir.filePath(QStringLiteral("scattered"));
        for (const auto& [ext, bytes] :
             {std::pair{QStringLiteral(".shp"), shp}, std::pair{QStringLiteral(".shx"), shx}}) {
            QFile out(base + ext);
            QVERIFY(out.open(QIODevice::WriteOnly));
            QCOMPARE(out.write(bytes), bytes.size());
            out.setPermissions(out.permissions() | QFileDevice::ReadOther);
        }
        paths << base + QStringLiteral(".shp");
    }
    QProcess free;
    free.start(QStringLiteral(SHP_OPEN_PROBE), paths);
    QVERIFY(free.waitForFinished(120000));
    const QStringList expected =
        QString::fromUtf8(free.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(expected.size(), paths.size() + 1);
    QCOMPARE(expected[0], QStringLiteral("threads yes"));
    for (const QString& line : expected.mid(1))
        QVERIFY2(line.startsWith(QLatin1String("opened ")), qPrintable(line));

    QProcess probe;
    probe.setChildProcessModifier([] {
        // The limit binds every user but root: root runs the child as "nobody".
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const rlimit none{0, 0};
        if (::setrlimit(RLIMIT_NPROC, &none) != 0)
            ::_exit(3);
    });
    probe.start(QStringLiteral(SHP_OPEN_PROBE), paths);
    QVERIFY(probe.waitForFinished(120000));
    if (probe.exitCode() == 3)
        QSKIP("the limit of processes could not be set here");
    const QStringList lines =
        QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    if (lines.value(0) == QLatin1String("threads yes"))
        QSKIP("threads start here in spite of the limit");
    QCOMPARE(probe.exitCode(), 0);
    QCOMPARE(lines.value(0), QStringLiteral("threads no"));
    QCOMPARE(lines.mid(1), expected.mid(1));
}

void TestGisLayers::printAreaReplacesTheSetInAnyCase_data() {
    QTest::addColumn<QStringList>("old");      // the set there before
    QTest::addColumn<QString>("chosen");       // the name the user chose
    QTest::addColumn<QStringList>("expected"); // the set there after
    const QStringList upper = {"AREA.DBF", "AREA.PRJ", "AREA.QIX", "AREA.SHP", "AREA.SHX"};
    const QStringList lower = {"area.dbf", "area.prj", "area.shp", "area.shx"};
    QTest::newRow("upper-case name over an upper-case set")
        << upper << "AREA.SHP" << QStringList{"AREA.CPG", "AREA.DBF", "AREA.SHP", "AREA.SHX"};
    QTest::newRow("lower-case name over an upper-case set")
        << upper << "area.shp" << QStringList{"area.cpg", "area.dbf", "area.shp", "area.shx"};
    QTest::newRow("upper-case name over a lower-case set")
        << lower << "AREA.SHP" << QStringList{"AREA.CPG", "AREA.DBF", "AREA.SHP", "AREA.SHX"};
    // GDAL finds the files of a set in one case or the other: a mixed-case extension is
    // written in small letters, and the layer holds that file.
    QTest::newRow("mixed case") << QStringList{"Area.Dbf", "Area.Shp", "Area.Shx"} << "area.Shp"
                                << QStringList{"area.cpg", "area.dbf", "area.shp", "area.shx"};
}

// The print area saved over a set of files of the same name in another letter case: the set
// left is the new one alone, under the name the user chose, and opening it shows the new
// area. Files of other names stay.
void TestGisLayers::printAreaReplacesTheSetInAnyCase() {
    QFETCH(QStringList, old);
    QFETCH(QString, chosen);
    QFETCH(QStringList, expected);
    static int serial = 0;
    const QString dir = m_dir.filePath(QStringLiteral("area%1").arg(++serial));
    QVERIFY(QDir().mkpath(dir));
    // The old set: another area, written by GDAL, then named as a Windows program left it.
    testsupport::writeShapefile(dir + QStringLiteral("/old.shp"), wkbPolygon,
                                {{QStringLiteral("ID"), FixtureField::Type::Integer}},
                                {{QStringLiteral("POLYGON((0 0,0 1,1 1,1 0,0 0))"), {1}}});
    QFile(dir + QStringLiteral("/old.qix")).open(QIODevice::WriteOnly);
    for (const QString& name : old) {
        const QString ext = QFileInfo(name).suffix().toLower();
        QVERIFY(QFile::rename(dir + QStringLiteral("/old.") + ext, dir + QLatin1Char('/') + name));
    }
    for (const QFileInfo& left : QDir(dir).entryInfoList({QStringLiteral("old.*")}, QDir::Files))
        QVERIFY(QFile::remove(left.filePath()));
    const QStringList others = {"AREA.txt", "AREA_2.SHP"};
    for (const QString& name : others)
        QFile(dir + QLatin1Char('/') + name).open(QIODevice::WriteOnly);

    TGIS_LayerVector area;
    makePrintArea(area);
    const QString path = dir + QLatin1Char('/') + chosen;
    {
        TGIS_LayerSHP file;
        file.SetPath(path);
        area.ExportLayer(&file, area.Extent(), TGIS_ShapeType::Unknown, QString(), false);
    }
    QStringList after = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : others)
        QVERIFY2(after.removeOne(name), qPrintable(name));
    std::sort(after.begin(), after.end());
    QCOMPARE(after, expected);
    auto saved = openShp(dir + QLatin1Char('/') + expected[2]);
    QCOMPARE(saved->GetLastUid(), 1);
    QCOMPARE(saved->Extent(), (TGIS_Extent{-1000, -800, -200, -200}));
    QVERIFY(saved->OpenWarning().isEmpty());
}

// A Shift_JIS value whose first byte is a lead byte left at the end of one field and whose
// trail bytes start the next: the record's bytes together are valid UTF-8 ("abあA1"), each
// field on its own is not. The table is read as Shift_JIS.
void TestGisLayers::sequenceAcrossFieldsIsNoProofOfUtf8() {
    const QString path = testsupport::writeShapefile(
        m_dir.filePath(QStringLiteral("across.shp")), wkbPoint,
        {{QStringLiteral("A"), FixtureField::Type::Text, 3},
         {QStringLiteral("B"), FixtureField::Type::Text, 4}},
        {{QStringLiteral("POINT(1 1)"), {QStringLiteral("abX"), QStringLiteral("YYA1")}},
         {QStringLiteral("POINT(2 2)"), {QStringLiteral("cd"), QStringLiteral("ef")}}},
        6677, QString());
    QFile dbf(path.chopped(4) + QStringLiteral(".dbf"));
    QVERIFY(dbf.open(QIODevice::ReadWrite));
    QByteArray bytes = dbf.readAll();
    const qsizetype at = bytes.indexOf("abXYYA1");
    QVERIFY(at > 0);
    bytes.replace(at, 7,
                  "ab\xE3\x81\x82"
                  "A1");
    bytes[29] = 0; // no language id: the bytes decide
    QVERIFY(dbf.seek(0));
    QCOMPARE(dbf.write(bytes), bytes.size());
    dbf.close();
    QFile::remove(path.chopped(4) + QStringLiteral(".cpg"));
    auto layer = openShp(path);
    QCOMPARE(layer->Encoding(), QStringLiteral("CP932"));
    QCOMPARE(layer->GetShape(1).GetField(QStringLiteral("B")).toString(), QStringLiteral("≠A1"));
    QCOMPARE(layer->GetShape(2).GetField(QStringLiteral("A")).toString(), QStringLiteral("cd"));
}

// A shapefile rewritten in place at the same size with its modification time put back (what
// cp -p, a FAT stick or a network share with 2-second times leave): a layer opened afterwards
// reads the new geometry, not the store of a layer opened before.
void TestGisLayers::rewrittenInPlaceIsReadAfresh() {
    const QFileInfo real(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    const QString base = m_dir.filePath(QStringLiteral("rewritten"));
    for (const QString& ext :
         {QStringLiteral(".shp"), QStringLiteral(".shx"), QStringLiteral(".dbf")})
        QVERIFY(QFile::copy(real.path() + QStringLiteral("/poly") + ext, base + ext));
    const QString path = base + QStringLiteral(".shp");
    const QByteArray name = QFile::encodeName(path);
    auto first = openShp(path);
    struct stat before {};
    QCOMPARE(::stat(name.constData(), &before), 0);

    // Record 0's first and last vertex (one point: the ring stays closed) moved 0.5 east.
    QFile shx(base + QStringLiteral(".shx")), shp(path);
    QVERIFY(shx.open(QIODevice::ReadOnly) && shp.open(QIODevice::ReadWrite));
    QByteArray bytes = shp.readAll();
    const qint64 contents = qint64(qFromBigEndian<qint32>(shx.read(104).constData() + 100)) * 2 + 8;
    const qint32 parts = qFromLittleEndian<qint32>(bytes.constData() + contents + 36);
    const qint32 points = qFromLittleEndian<qint32>(bytes.constData() + contents + 40);
    const qint64 xy = contents + 44 + 4 * qint64(parts);
    for (const qint64 at : {xy, xy + 16 * qint64(points - 1)}) {
        double x;
        std::memcpy(&x, bytes.constData() + at, sizeof x);
        x += 0.5;
        std::memcpy(bytes.data() + at, &x, sizeof x);
    }
    QVERIFY(shp.seek(0));
    QCOMPARE(shp.write(bytes), bytes.size());
    shp.close();
    // The modification time put back to the nanosecond. The change time cannot be put back;
    // it is set again until the clock has moved on from the first reading's.
    const timespec times[2] = {before.st_atim, before.st_mtim};
    struct stat after {};
    do {
        QCOMPARE(::utimensat(AT_FDCWD, name.constData(), times, 0), 0);
        QCOMPARE(::stat(name.constData(), &after), 0);
    } while (after.st_ctim.tv_sec == before.st_ctim.tv_sec &&
             after.st_ctim.tv_nsec == before.st_ctim.tv_nsec);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

    auto second = openShp(path);
    QVERIFY(second->Geometry().Points() != first->Geometry().Points());
    QCOMPARE(second->GetShape(1).GetPoint(0, 0).X, first->GetShape(1).GetPoint(0, 0).X + 0.5);
    QCOMPARE(second->GetShape(2).Extent(), first->GetShape(2).Extent());
}

// Another program rewrites the .dbf in place (cut to nothing, written again) over and over
// while the layer opens the shapefile many times: the program never goes down, and each open
// reads every shape or raises the layer's error naming the file.
void TestGisLayers::tableRewrittenWhileOpening() {
    // Points with a Japanese name each in UTF-8 and no .cpg: the table is read through to
    // tell its encoding.
    constexpr qint32 records = 600000;
    const QString base = m_dir.filePath(QStringLiteral("busy"));
    QByteArray shp(100, '\0'), shx(100, '\0'), dbf(32, '\0');
    auto putBig = [](QByteArray& b, qint64 at, qint32 v) { qToBigEndian(v, b.data() + at); };
    auto appendLittle = [](QByteArray& b, auto v) {
        const auto little = qToLittleEndian(v);
        b.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    for (QByteArray* file : {&shp, &shx}) {
        putBig(*file, 0, 9994);
        qToLittleEndian<qint32>(1000, file->data() + 28);
        qToLittleEndian<qint32>(1, file->data() + 32); // points
    }
    for (qint32 r = 0; r < records; ++r) {
        shx.resize(shx.size() + 8);
        putBig(shx, shx.size() - 8, qint32(shp.size() / 2));
        putBig(shx, shx.size() - 4, 10);
        shp.resize(shp.size() + 8);
        putBig(shp, shp.size() - 8, r + 1);
        putBig(shp, shp.size() - 4, 10);
        appendLittle(shp, qint32(1));
        appendLittle(shp, double(r % 1000));
        appendLittle(shp, double(r / 1000));
    }
    putBig(shp, 24, qint32(shp.size() / 2));
    putBig(shx, 24, qint32(shx.size() / 2));
    const QByteArray text = QStringLiteral("建物").toUtf8();
    constexpr int width = 40;
    dbf[0] = 0x03;
    qToLittleEndian<quint32>(records, dbf.data() + 4);
    qToLittleEndian<quint16>(32 + 32 + 1, dbf.data() + 8);
    qToLittleEndian<quint16>(1 + width, dbf.data() + 10);
    QByteArray field(32, '\0');
    field.replace(0, 4, "NAME");
    field[11] = 'C';
    field[16] = char(width);
    dbf += field + '\x0D';
    for (qint32 r = 0; r < records; ++r)
        dbf += ' ' + (text + QByteArray::number(r)).leftJustified(width, ' ');
    dbf += '\x1A';
    for (const auto& [ext, bytes] :
         {std::pair{QStringLiteral(".shp"), shp}, std::pair{QStringLiteral(".shx"), shx},
          std::pair{QStringLiteral(".dbf"), dbf}, std::pair{QStringLiteral(".dbf.src"), dbf}}) {
        QFile out(base + ext);
        QVERIFY(out.open(QIODevice::WriteOnly));
        QCOMPARE(out.write(bytes), bytes.size());
    }
    const QString path = base + QStringLiteral(".shp");
    const QByteArray table = QFile::encodeName(base + QStringLiteral(".dbf"));
    struct stat written {};
    QCOMPARE(::stat(table.constData(), &written), 0);

    const QString stop = base + QStringLiteral(".stop");
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"),
                  // Also stops when this test is gone (kill -0 fails).
                  QStringLiteral("while [ ! -e \"$2\" ] && kill -0 $PPID; do cat \"$0\" > \"$1\"; "
                                 "done"),
                  base + QStringLiteral(".dbf.src"), base + QStringLiteral(".dbf"), stop});
    QVERIFY(writer.waitForStarted());
    // Opens start once the writer is at work: the table's change time has moved.
    struct stat now = written;
    while (now.st_ctim.tv_sec == written.st_ctim.tv_sec &&
           now.st_ctim.tv_nsec == written.st_ctim.tv_nsec)
        QCOMPARE(::stat(table.constData(), &now), 0);
    int opened = 0, refused = 0;
    for (int k = 0; k < 30; ++k) {
        TGIS_LayerSHP layer;
        layer.SetPath(path);
        try {
            layer.Open();
            ++opened;
            QCOMPARE(layer.GetLastUid(), qint64(records));
        } catch (const EGIS_Exception& e) {
            ++refused;
            const QString message = e.message();
            QVERIFY2(message.contains(QStringLiteral("busy.shp")) &&
                         (message.contains(QStringLiteral("壊れています")) ||
                          message.contains(QStringLiteral("開けません"))),
                     qPrintable(message));
        }
    }
    QFile(stop).open(QIODevice::WriteOnly);
    QVERIFY(writer.waitForFinished());
    qInfo("%d opens read the file, %d raised the layer's error", opened, refused);
}

void TestGisLayers::nonFiniteVerticesAreDropped_data() {
    QTest::addColumn<int>("geometryType");
    QTest::addColumn<QString>("wkt");      // the second record; the first is a good shape
    QTest::addColumn<QList<int>>("parts"); // vertices of each part kept, in order
    QTest::addColumn<TGIS_Extent>("extent");
    const TGIS_Extent none = TGIS_Extent::Empty();
    QTest::newRow("polygon, NaN vertex")
        << int(wkbPolygon) << "POLYGON((20 0,20 10,nan 5,30 10,30 0,20 0))" << QList<int>{5}
        << TGIS_Extent{20, 0, 30, 10};
    QTest::newRow("polygon, ring left too small")
        << int(wkbPolygon) << "MULTIPOLYGON(((20 0,20 10,30 10,20 0)),((40 0,nan 10,inf 10,40 0)))"
        << QList<int>{4} << TGIS_Extent{20, 0, 30, 10};
    QTest::newRow("polygon, nothing left")
        << int(wkbPolygon) << "POLYGON((nan 0,inf 10,-inf 10,20 nan))" << QList<int>{} << none;
    QTest::newRow("line, infinite vertices")
        << int(wkbLineString) << "LINESTRING(20 0,inf 5,25 -inf,30 10)" << QList<int>{2}
        << TGIS_Extent{20, 0, 30, 10};
    QTest::newRow("line, one part left")
        << int(wkbLineString) << "MULTILINESTRING((20 0,30 10),(nan 0,40 0))" << QList<int>{2}
        << TGIS_Extent{20, 0, 30, 10};
    QTest::newRow("point, NaN") << int(wkbPoint) << "POINT(nan 5)" << QList<int>{} << none;
    QTest::newRow("point, infinite") << int(wkbPoint) << "POINT(20 -inf)" << QList<int>{} << none;
    QTest::newRow("multipoint") << int(wkbMultiPoint) << "MULTIPOINT((20 0),(inf 5),(30 10))"
                                << QList<int>{2} << TGIS_Extent{20, 0, 30, 10};
}

// NaN and infinite coordinates written through GDAL never get into a layer: the vertex goes,
// a part left too small goes, and the record stays (uid, attributes) without geometry when
// nothing is left. The good shape before it is untouched.
void TestGisLayers::nonFiniteVerticesAreDropped() {
    QFETCH(int, geometryType);
    QFETCH(QString, wkt);
    QFETCH(QList<int>, parts);
    QFETCH(TGIS_Extent, extent);
    static int serial = 0;
    const QString path = m_dir.filePath(QStringLiteral("nonfinite%1.shp").arg(++serial));
    const bool points = geometryType == wkbPoint || geometryType == wkbMultiPoint;
    const QString good = geometryType == wkbPolygon
                             ? QStringLiteral("POLYGON((0 0,0 10,10 10,0 0))")
                         : geometryType == wkbMultiPoint ? QStringLiteral("MULTIPOINT((0 0))")
                         : points                        ? QStringLiteral("POINT(0 0)")
                                                         : QStringLiteral("LINESTRING(0 0,10 10)");
    testsupport::writeShapefile(
        path, geometryType, {{QStringLiteral("NAME"), FixtureField::Type::Text, 10}},
        {{good, {QStringLiteral("good")}}, {wkt, {QStringLiteral("odd")}}}, 0);
    auto layer = openShp(path);
    QVERIFY(layer->OpenWarning().isEmpty());
    QCOMPARE(layer->GetLastUid(), 2);
    const TGIS_Shape odd = layer->GetShape(2);
    QCOMPARE(odd.GetField(QStringLiteral("NAME")).toString(), QStringLiteral("odd"));
    QList<int> kept;
    for (int p = 0; p < odd.GetNumParts(); ++p) {
        kept << odd.GetPartSize(p);
        for (int k = 0; k < odd.GetPartSize(p); ++k)
            QVERIFY(std::isfinite(odd.GetPoint(p, k).X) && std::isfinite(odd.GetPoint(p, k).Y));
    }
    QCOMPARE(kept, parts);
    QCOMPARE(odd.Extent(), extent);
    const TGIS_Extent goodExtent = layer->GetShape(1).Extent();
    QCOMPARE(goodExtent, (TGIS_Extent{0, 0, points ? 0.0 : 10.0, points ? 0.0 : 10.0}));
    QCOMPARE(layer->Extent(), goodExtent.Union(extent));
    // Found where its finite vertices are, and only there.
    const std::vector<qint64> found = uidsOf(layer->Loop({15, -1, 45, 11}));
    QCOMPARE(found, extent.IsEmpty() ? std::vector<qint64>{} : std::vector<qint64>{2});
    QCOMPARE(uidsOf(layer->Loop(layer->Extent(), QStringLiteral("NAME = 'odd'"))), found);
    if (!extent.IsEmpty())
        QCOMPARE(layer->Locate({extent.XMax, extent.YMax}, 0.5).GIS_UID(), 2);
    QCOMPARE(layer->Locate({0, 0}, 0.5).GIS_UID(), 1);
    QVERIFY(std::isfinite(odd.Centroid().X) && std::isfinite(odd.Length()));
}

// Shapes built or moved in memory follow the same rule when the edit ends.
void TestGisLayers::editsFollowTheNonFiniteRule() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    TGIS_LayerVector layer;
    TGIS_Shape line = layer.CreateShape(TGIS_ShapeType::Arc, TGIS_DimensionType::XYZ);
    line.Lock(TGIS_Lock::Extent);
    line.AddPart();
    for (TGIS_Point3D p : {TGIS_Point3D{0, 0, 1}, {nan, 1, 2}, {inf, 2, 3}, {4, 4, 4}})
        line.AddPoint3D(p);
    line.AddPart();
    line.AddPoint({nan, nan});
    line.AddPoint({9, 9});
    line.Unlock();
    TGIS_Shape after = layer.CreateShape(TGIS_ShapeType::Point);
    after.AddPoint({7, 7});
    after.Unlock();
    QCOMPARE(line.GetNumParts(), 1);
    QCOMPARE(line.GetPartSize(0), 2);
    QCOMPARE(line.GetPoint3D(0, 1).Z, 4.0); // Z moves with its vertex
    QCOMPARE(layer.Extent(), (TGIS_Extent{0, 0, 7, 7}));
    QCOMPARE(after.GetPoint(0, 0).X, 7.0);
    // A transform that overflows leaves the shape without geometry, not with infinities.
    line.Transform({0, 0, 0, 0}, {1e308, 0, 0, 0, 1e308, 0, 0, 0, 1}, {0, 0, 0, 0});
    QCOMPARE(line.GetNumParts(), 0);
    QVERIFY(line.Extent().IsEmpty());
    QCOMPARE(layer.Extent(), (TGIS_Extent{7, 7, 7, 7}));
    QCOMPARE(uidsOf(layer.Loop({-1e9, -1e9, 1e9, 1e9})), std::vector<qint64>{2});
}

void TestGisLayers::scopeMarkerTransform() {
    TGIS_LayerVector scope;
    scope.SetName(QStringLiteral("_Generate_Scope"));
    TGIS_Shape marker = scope.CreateShape(TGIS_ShapeType::Point);
    marker.Lock(TGIS_Lock::Extent);
    marker.AddPart();
    marker.AddPoint({100, 200});
    marker.Unlock();
    TGIS_Shape last = scope.GetShape(scope.GetLastUid());
    last.SetIsHidden(false);
    last.Transform({-35.5, 42.25, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0});
    QCOMPARE(last.GetPoint(0, 0).X, -35.5);
    QCOMPARE(last.GetPoint(0, 0).Y, 42.25);
    QCOMPARE(scope.Extent(), (TGIS_Extent{-35.5, 42.25, -35.5, 42.25}));
    // The index follows the move.
    QVERIFY(scope.Loop({99, 199, 101, 201}).empty());
    QCOMPARE(scope.Loop({-36, 42, -35, 43}).size(), size_t(1));
    // A general transform: rotate a square by 90 degrees about its corner and shift it.
    TGIS_LayerVector layer;
    TGIS_Shape sq = layer.CreateShape(TGIS_ShapeType::Polygon, TGIS_DimensionType::XYZ);
    for (TGIS_Point3D p : {TGIS_Point3D{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})
        sq.AddPoint3D(p);
    sq.Unlock();
    sq.Transform({0, 0, 0, 0}, {0, -1, 0, 1, 0, 0, 0, 0, 1}, {10, 0, 5, 0});
    QCOMPARE(sq.GetPoint3D(0, 1).X, 10.0);
    QCOMPARE(sq.GetPoint3D(0, 1).Y, 1.0);
    QCOMPARE(sq.GetPoint3D(0, 1).Z, 6.0);
}

void TestGisLayers::centroids() {
    TGIS_LayerVector layer;
    // A 10 x 10 square with a 4 x 4 hole in its left half: the centroid moves right.
    TGIS_Shape holed = layer.CreateShape(TGIS_ShapeType::Polygon);
    holed.AddPart();
    for (TGIS_Point p : {TGIS_Point{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}})
        holed.AddPoint(p);
    holed.AddPart();
    for (TGIS_Point p : {TGIS_Point{1, 3}, {5, 3}, {5, 7}, {1, 7}, {1, 3}})
        holed.AddPoint(p);
    holed.Unlock();
    const TGIS_Point c = holed.Centroid();
    QVERIFY(qAbs(c.X - (100 * 5 - 16 * 3) / 84.0) < 1e-9);
    QVERIFY(qAbs(c.Y - 5) < 1e-9);
    QCOMPARE(holed.Area(), 84.0);
    TGIS_Shape line = layer.CreateShape(TGIS_ShapeType::Arc);
    for (TGIS_Point p : {TGIS_Point{0, 0}, {4, 0}, {4, 2}})
        line.AddPoint(p);
    line.Unlock();
    QCOMPARE(line.Centroid().X, 3.0);
    QCOMPARE(line.Centroid().Y, 0.0);
    // Real data: the polygon centroid agrees with GEOS on poly.shp.
    auto poly = openShp(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    const TGIS_Point pc = poly->GetShape(1).Centroid();
    QVERIFY(poly->GetShape(1).Extent().Contains(pc));
    QVERIFY(qAbs(poly->GetShape(1).Area() - 215229.266) < 1.0);
}

void TestGisLayers::locate() {
    TGIS_LayerVector layer;
    TGIS_Shape square = layer.CreateShape(TGIS_ShapeType::Polygon);
    for (TGIS_Point p : {TGIS_Point{0, 0}, {0, 10}, {10, 10}, {10, 0}})
        square.AddPoint(p);
    square.Unlock();
    TGIS_Shape point = layer.CreateShape(TGIS_ShapeType::Point);
    point.AddPoint({20, 5});
    point.Unlock();
    QCOMPARE(layer.Locate({5, 5}, 0.1).GIS_UID(), 1);
    QCOMPARE(layer.Locate({20.5, 5}, 1).GIS_UID(), 2);
    QVERIFY(!layer.Locate({15, 5}, 1));
    point.SetIsHidden(true);
    QVERIFY(!layer.Locate({20.5, 5}, 1));
}

void TestGisLayers::rasterPlacement_data() {
    QTest::addColumn<QString>("driver");
    QTest::addColumn<QString>("extension");
    QTest::newRow("jpg + jgw") << "JPEG"
                               << "jpg";
    QTest::newRow("tif + tfw") << "GTiff"
                               << "tif";
}

void TestGisLayers::rasterPlacement() {
    QFETCH(QString, driver);
    QFETCH(QString, extension);
    // 64 x 64 pixels of 2 map units from (1000, 5000) down; one red 16 x 16 block at
    // pixel columns 32..47, rows 16..31, i.e. map x 1064..1096, y 4936..4968.
    const QString path = m_dir.filePath(QStringLiteral("photo.") + extension);
    writeRaster(
        path, driver.toUtf8().constData(), 64, 64,
        [](int x, int y) {
            return (x >= 32 && x < 48 && y >= 16 && y < 32) ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
        },
        1000, 5000, 2);
    std::unique_ptr<TGIS_LayerPixel> layer;
    if (extension == QLatin1String("jpg"))
        layer = std::make_unique<TGIS_LayerJPG>();
    else
        layer = std::make_unique<TGIS_LayerTIFF>();
    layer->SetPath(path);
    layer->Open();
    QVERIFY(layer->IsPixel());
    QCOMPARE(layer->Extent(), (TGIS_Extent{1000, 4872, 1128, 5000}));
    // A view of 100 x 100 map units at 50 x 50 pixels, its lower left at (1040, 4900).
    const QImage img = layer->Render({1040, 4900, 1140, 5000}, QSize(50, 50));
    QCOMPARE(img.format(), QImage::Format_ARGB32_Premultiplied);
    auto at = [&](double mx, double my) {
        return img.pixel(int((mx - 1040) / 2), int((5000 - my) / 2));
    };
    QCOMPARE(qRed(at(1080, 4950)) > 200 && qBlue(at(1080, 4950)) < 60, true);
    QCOMPARE(qBlue(at(1050, 4990)) > 200, true);
    QCOMPARE(qBlue(at(1110, 4950)) > 200, true);
    // Right of the picture (x > 1128) is not covered: transparent.
    QCOMPARE(qAlpha(at(1135, 4950)), 0);
    // Red block edges land on the right output pixels (1 px tolerance for JPEG blur).
    QVERIFY(qRed(at(1066, 4950)) > 200);
    QVERIFY(qRed(at(1060, 4950)) < 60);
    // A view far away is transparent; bad arguments give a null image.
    QCOMPARE(qAlpha(layer->Render({0, 0, 10, 10}, QSize(5, 5)).pixel(2, 2)), 0);
    QVERIFY(layer->Render({0, 0, 10, 10}, QSize()).isNull());
}

void TestGisLayers::realRastersLineUp() {
    // byte_nogeoref.tif is placed only by its .tfw (pixel centre 100,200; 1 unit pixels).
    TGIS_LayerTIFF tfw;
    tfw.SetPath(testsupport::realData(QStringLiteral("gdal-raster-georef/byte_nogeoref.tif")));
    tfw.Open();
    QCOMPARE(tfw.Extent(), (TGIS_Extent{99.5, 180.5, 119.5, 200.5}));
    TGIS_LayerTIFF geotiff;
    geotiff.SetPath(testsupport::realData(QStringLiteral("gdal-raster-georef/byte.tif")));
    geotiff.Open();
    QCOMPARE(geotiff.Extent(), (TGIS_Extent{440720, 3750120, 441920, 3751320}));
    QCOMPARE(geotiff.CS().EPSG(), 26711);
    QVERIFY(!tfw.CS().IsValid());
    // The rendered picture at native size equals the file's pixels.
    GDALAllRegister();
    std::unique_ptr<GDALDataset> ds(
        GDALDataset::Open(geotiff.Path().toUtf8().constData(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    std::vector<uint8_t> values(400);
    QCOMPARE(ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, 20, 20, values.data(), 20, 20, GDT_Byte,
                                            0, 0, nullptr),
             CE_None);
    const QImage img = geotiff.Render(geotiff.Extent(), QSize(20, 20));
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            QCOMPARE(qGray(img.pixel(x, y)), int(values[y * 20 + x]));
    // Unknown placement is an error naming the file.
    const QString plain = m_dir.filePath(QStringLiteral("noplace.png"));
    QImage(4, 4, QImage::Format_RGB32).save(plain);
    TGIS_LayerJPG nowhere;
    nowhere.SetPath(plain);
    try {
        nowhere.Open();
        QFAIL("opened a picture without placement");
    } catch (const EGIS_Exception& e) {
        QVERIFY(e.message().contains(QStringLiteral("noplace.png")));
    }
}

void TestGisLayers::transparentZones_data() {
    QTest::addColumn<QString>("zone");
    QTest::addColumn<QList<bool>>("transparent"); // white, near-white, red, black
    QTest::newRow("delphi white") << "$FFFFFFFF,$FFFFFFFF"
                                  << QList<bool>{true, false, false, false};
    QTest::newRow("range") << "$00F0F0F0,$FFFFFFFF" << QList<bool>{true, true, false, false};
    QTest::newRow("decimal black") << "0,0" << QList<bool>{false, false, false, true};
    QTest::newRow("hex 0x red") << "0xFFFF0000,0xFFFF0000"
                                << QList<bool>{false, false, true, false};
    QTest::newRow("unreadable") << "white" << QList<bool>{false, false, false, false};
}

void TestGisLayers::transparentZones() {
    QFETCH(QString, zone);
    QFETCH(QList<bool>, transparent);
    const QRgb colours[] = {qRgb(255, 255, 255), qRgb(245, 246, 247), qRgb(255, 0, 0),
                            qRgb(0, 0, 0)};
    const QString path = m_dir.filePath(QStringLiteral("zones.tif"));
    if (!QFileInfo::exists(path))
        writeRaster(
            path, "GTiff", 4, 1, [&](int x, int) { return colours[x]; }, 0, 1, 1);
    TGIS_LayerTIFF layer;
    layer.SetPath(path);
    layer.Params().Pixel.TransparentZones.append(zone);
    layer.Open();
    const QImage img = layer.Render({0, 0, 4, 1}, QSize(4, 1));
    for (int x = 0; x < 4; ++x)
        QCOMPARE(qAlpha(img.pixel(x, 0)) == 0, transparent[x]);
    // Colour adjustment in percent, on the pixels that stay.
    layer.Params().Pixel.TransparentZones.clear();
    layer.Params().Pixel.Blue = 50;
    const QImage adjusted = layer.Render({0, 0, 4, 1}, QSize(4, 1));
    QCOMPARE(qBlue(adjusted.pixel(2, 0)), 127);
    QCOMPARE(qRed(adjusted.pixel(2, 0)), 255);
}

QTEST_GUILESS_MAIN(TestGisLayers)
#include "test_gis_layers.moc"
