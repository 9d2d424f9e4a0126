/*
 * Tests the layer helpers of the shared library against a viewer: which class names count as
 * vector layers, how a vector layer is found by name, how every selection is cleared, and which
 * name a legend has selected. Layers come from addLayer, which can give a plain vector layer
 * another class name through NamedClassLayer, so the class filter is tested without the matching
 * drivers. One case opens a real shapefile. The legend case runs inside the forms fixture and
 * reaches the child window through the global frmChildGIS2.
 */
#include "util/mvlib.h"

#include "forms_fixture.h"
#include "gis/layer_vector.h"
#include "gis/legend.h"

#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// A vector layer reporting another class name of the component pack.
class NamedClassLayer : public TGIS_LayerVector {
public:
    // ClassName then reports this string, so the layer passes for that class while it behaves as a
    // plain TGIS_LayerVector.
    explicit NamedClassLayer(QString className) : m_className(std::move(className)) {}
    QString ClassName() const override { return m_className; }

private:
    QString m_className;
};

// Adds a layer called name that holds one point shape at (10, 20), gives ownership to the viewer
// and returns the viewer's pointer to it. An empty className gives a plain TGIS_LayerVector and
// any other value gives a NamedClassLayer. deselectAllLayers reaches the single shape as
// GetShape(1).
TGIS_Layer* addLayer(TGIS_ViewerWnd& viewer, const QString& name, const QString& className = {}) {
    std::unique_ptr<TGIS_LayerVector> layer = className.isEmpty()
                                                  ? std::make_unique<TGIS_LayerVector>()
                                                  : std::make_unique<NamedClassLayer>(className);
    layer->SetName(name);
    TGIS_Shape shape = layer->CreateShape(TGIS_ShapeType::Point);
    shape.Lock(TGIS_Lock::Extent);
    shape.AddPart();
    shape.AddPoint({10, 20});
    shape.Unlock();
    return viewer.Add(std::move(layer));
}

} // namespace

class TestMvlibLayers : public QObject {
    Q_OBJECT
private slots:
    void isVectorLayerClass_data();
    void isVectorLayerClass();
    void findVectorLayer();
    void findVectorLayerInShapefile();
    void deselectAllLayers();
    void legendSelectedLayerName();
};

// Each of the fourteen names expected to be a vector class gets its own true row. The false rows
// are near misses: TGIS_LayerShp differs only in letter case and the trailing-blank row by one
// space. Together they expect an exact, case-sensitive match on the whole string.
void TestMvlibLayers::isVectorLayerClass_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("vector");
    for (const char* name :
         {"TGIS_LayerVector", "TGIS_LayerSHP", "TGIS_LayerSqlSqlite", "TGIS_LayerFGDB",
          "TGIS_LayerDGN", "TGIS_LayerDXF", "TGIS_LayerDWG", "TGIS_LayerGML", "TGIS_LayerSqlGmAdo",
          "TGIS_LayerSqlAdo", "TGIS_LayerSqlGpkgSqlite", "TGIS_LayerLAS", "TGIS_LayerOGR",
          "TGIS_LayerMIF"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("letter case counts") << QStringLiteral("TGIS_LayerShp") << false;
    QTest::newRow("raster") << QStringLiteral("TGIS_LayerJPG") << false;
    QTest::newRow("other vector class") << QStringLiteral("TGIS_LayerKML") << false;
    QTest::newRow("trailing blank") << QStringLiteral("TGIS_LayerSHP ") << false;
    QTest::newRow("empty") << QString() << false;
}

void TestMvlibLayers::isVectorLayerClass() {
    QFETCH(QString, name);
    QFETCH(bool, vector);
    QCOMPARE(IsVectorLayerClass(name), vector);
}

// The layers sit at positions 0 (Roads, reporting the KML class), 1 and 2, and the expected
// results are those positions, so the index also counts layers the class filter skips. Finding
// Rivers with rIVERS shows that ASCII letter case is ignored in the name.
void TestMvlibLayers::findVectorLayer() {
    TGIS_ViewerWnd viewer;
    addLayer(viewer, QStringLiteral("Roads"), QStringLiteral("TGIS_LayerKML"));
    TGIS_Layer* buildings = addLayer(viewer, QStringLiteral("建物ａ"));
    TGIS_Layer* rivers =
        addLayer(viewer, QStringLiteral("Rivers"), QStringLiteral("TGIS_LayerOGR"));

    TGIS_LayerVector* found = nullptr;
    QCOMPARE(FindVectorLayer(&viewer, QStringLiteral("rIVERS"), found), 2);
    QCOMPARE(found, rivers);
    // A class outside the fourteen is never found, whatever its name.
    found = nullptr;
    QCOMPARE(FindVectorLayer(&viewer, QStringLiteral("roads"), found), -1);
    QVERIFY(!found);
    // Full-width letters compare as they are.
    QCOMPARE(FindVectorLayer(&viewer, QStringLiteral("建物Ａ"), found), -1);
    QCOMPARE(FindVectorLayer(&viewer, QStringLiteral("建物ａ"), found), 1);
    QCOMPARE(found, buildings);
    // No match leaves the out argument as it was.
    QCOMPARE(FindVectorLayer(&viewer, QStringLiteral("none"), found), -1);
    QCOMPARE(found, buildings);
}

// A shapefile opened by the viewer must come back as the first layer, named POLY and of class
// TGIS_LayerSHP.
void TestMvlibLayers::findVectorLayerInShapefile() {
    TGIS_ViewerWnd viewer;
    viewer.Open(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    TGIS_LayerVector* found = nullptr;
    QCOMPARE(FindVectorLayer(&viewer, QStringLiteral("POLY"), found), 0);
    QVERIFY(found);
    QCOMPARE(found->ClassName(), QStringLiteral("TGIS_LayerSHP"));
}

// The second layer is a NamedClassLayer reporting TGIS_LayerKML but is still a TGIS_LayerVector,
// so dynamic_cast succeeds on both. Each layer holds shape 1 from addLayer.
void TestMvlibLayers::deselectAllLayers() {
    TGIS_ViewerWnd viewer;
    auto* a = dynamic_cast<TGIS_LayerVector*>(addLayer(viewer, QStringLiteral("a")));
    auto* b =
        dynamic_cast<TGIS_LayerVector*>(addLayer(viewer, QStringLiteral("b"), "TGIS_LayerKML"));
    a->GetShape(1).SetIsSelected(true);
    b->GetShape(1).SetIsSelected(true);
    DeselectAllLayers(&viewer);
    // Every vector layer, also of a class the look-up does not know.
    QVERIFY(!a->GetShape(1).IsSelected());
    QVERIFY(!b->GetShape(1).IsSelected());
    // The call must leave the viewer unlocked, and a null viewer must be accepted without a crash.
    QVERIFY(!viewer.IsLocked());
    DeselectAllLayers(nullptr);
}

void TestMvlibLayers::legendSelectedLayerName() {
    fixture::Forms forms;
    forms.start();
    TGIS_Layer* layer = addLayer(*frmChildGIS2->GIS2, QStringLiteral("道路"));
    // Window 2's legend starts with no layer set, so the name is empty until one is set.
    QVERIFY(GetLegendSelectedLayerName(2).isEmpty());
    frmChildGIS2->GIS_ControlLegendLayer->SetGIS_Layer(layer);
    QCOMPARE(GetLegendSelectedLayerName(2), QStringLiteral("道路"));
    // Any number other than 1 means window 2.
    QCOMPARE(GetLegendSelectedLayerName(7), QStringLiteral("道路"));
    // Only window 2's legend was given the layer, so window 1 still reports an empty name.
    QVERIFY(GetLegendSelectedLayerName(1).isEmpty());
    // On the group page the group legend's selection counts.
    frmChildGIS2->PageControlLegend->setCurrentIndex(1);
    QVERIFY(GetLegendSelectedLayerName(2).isEmpty());
    frmChildGIS2->GIS_ControlLegendGroup->SetGIS_Layer(layer);
    QCOMPARE(GetLegendSelectedLayerName(2), QStringLiteral("道路"));
    forms.stop();
    // Once the fixture has stopped, the call must still return, now with an empty name.
    QVERIFY(GetLegendSelectedLayerName(2).isEmpty());
}

QTEST_MAIN(TestMvlibLayers)
#include "test_mvlib_layers.moc"
