/*
 * Tests the test helpers themselves. One test checks that a TempProgramFolder takes the program
 * folder's place only while it lives, and one that the shared real data can be found. The last
 * writes a two-feature shapefile through writeShapefile in both UTF-8 and CP932 and checks that
 * GDAL reads back its Japanese text, its integer and its nulls.
 */
#include "testsupport.h"

#include "platform/program_folder.h"

#include <QFileInfo>
#include <QtTest>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

class TestSupport : public QObject {
    Q_OBJECT
private slots:
    void programFolderFollowsTemporaryFolder();
    void realDataIsReachable();
    void fixtureShapefileReadsBack_data();
    void fixtureShapefileReadsBack();
};

void TestSupport::programFolderFollowsTemporaryFolder() {
    QString inside;
    {
        testsupport::TempProgramFolder folder;
        inside = platform::programFolder();
        QCOMPARE(inside, folder.path());
        QVERIFY(inside.endsWith(QLatin1Char('/')));
    }
    QVERIFY(platform::programFolder() != inside);
}

void TestSupport::realDataIsReachable() {
    QVERIFY(QFileInfo::exists(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp"))));
}

void TestSupport::fixtureShapefileReadsBack_data() {
    QTest::addColumn<QString>("encoding");
    QTest::newRow("utf-8") << QStringLiteral("UTF-8");
    QTest::newRow("cp932") << QStringLiteral("CP932");
}

void TestSupport::fixtureShapefileReadsBack() {
    QFETCH(QString, encoding);
    testsupport::TempProgramFolder folder;
    // The second feature's two invalid QVariants make writeShapefile write nulls, which the end of
    // this test checks for.
    const QString path = testsupport::writeShapefile(
        folder.filePath(QStringLiteral("bldg.shp")), wkbPolygon,
        {{QStringLiteral("名称"), testsupport::FixtureField::Type::Text, 40},
         {QStringLiteral("階数"), testsupport::FixtureField::Type::Integer, 0}},
        {{QStringLiteral("POLYGON((0 0,10 0,10 10,0 10,0 0))"), {QStringLiteral("市役所"), 3}},
         {QStringLiteral("POLYGON((20 0,30 0,30 10,20 10,20 0))"), {QVariant(), QVariant()}}},
        6677, encoding);

    GDALDatasetUniquePtr ds(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    QVERIFY(ds);
    OGRLayer* layer = ds->GetLayer(0);
    QCOMPARE(layer->GetFeatureCount(), GIntBig(2));
    OGRFeatureUniquePtr first(layer->GetNextFeature());
    // Reading back the same text under either encoding shows that the DBF encoding written matches
    // what GDAL decodes on reading.
    QCOMPARE(QString::fromUtf8(first->GetFieldAsString(0)), QStringLiteral("市役所"));
    QCOMPARE(first->GetFieldAsInteger(1), 3);
    OGRFeatureUniquePtr second(layer->GetNextFeature());
    QVERIFY(second->IsFieldNull(0));
}

QTEST_MAIN(TestSupport)
#include "test_support.moc"
