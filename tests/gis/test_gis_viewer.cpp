// The map viewer driven as a widget under the offscreen platform: view arithmetic, layer list,
// locking, opening files, locating shapes, drawing and the two-viewer extent synchronisation.

#include "gis/coverage_canvas.h"
#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_shp.h"
#include "gis/layer_vector.h"
#include "gis/map_painter.h"
#include "gis/template_print.h"
#include "gis/viewer.h"
#include "testsupport.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <ogr_core.h>

using testsupport::writeShapefile;

namespace {

// An in-memory layer with one shape of the given type per vertex list.
std::unique_ptr<TGIS_LayerVector> shapes(const QString& name, TGIS_ShapeType type,
                                         const std::vector<std::vector<TGIS_Point>>& vertices) {
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    for (const auto& list : vertices) {
        TGIS_Shape shape = layer->CreateShape(type);
        shape.Lock(TGIS_Lock::Extent);
        shape.AddPart();
        for (const TGIS_Point& p : list)
            shape.AddPoint(p);
        shape.Unlock();
    }
    return layer;
}

// An in-memory polygon layer with one axis-parallel rectangle per entry.
std::unique_ptr<TGIS_LayerVector> rectangles(const QString& name,
                                             const std::vector<TGIS_Extent>& boxes) {
    std::vector<std::vector<TGIS_Point>> rings;
    for (const TGIS_Extent& b : boxes)
        rings.push_back({{b.XMin, b.YMin},
                         {b.XMin, b.YMax},
                         {b.XMax, b.YMax},
                         {b.XMax, b.YMin},
                         {b.XMin, b.YMin}});
    return shapes(name, TGIS_ShapeType::Polygon, rings);
}

std::unique_ptr<TGIS_LayerVector> points(const QString& name, const std::vector<TGIS_Point>& pts) {
    std::vector<std::vector<TGIS_Point>> single;
    for (const TGIS_Point& p : pts)
        single.push_back({p});
    return shapes(name, TGIS_ShapeType::Point, single);
}

// A viewer of a fixed size that redraws at once when asked.
std::unique_ptr<TGIS_ViewerWnd> makeViewer(int w, int h) {
    auto viewer = std::make_unique<TGIS_ViewerWnd>();
    viewer->resize(w, h);
    viewer->SetDelayedUpdate(0);
    viewer->SetProgressiveUpdate(0);
    return viewer;
}

bool near(double a, double b, double tolerance = 1e-6) {
    return std::abs(a - b) <= tolerance;
}

QString polygonShapefile(const QTemporaryDir& dir, const QString& name) {
    return writeShapefile(
        dir.filePath(name + QStringLiteral(".shp")), wkbPolygon,
        {{QStringLiteral("NAME"), testsupport::FixtureField::Type::Text}},
        {{QStringLiteral("POLYGON((0 0,0 100,100 100,100 0,0 0))"), {QStringLiteral("a")}},
         {QStringLiteral("POLYGON((200 0,200 50,300 50,300 0,200 0))"), {QStringLiteral("b")}}});
}

constexpr double PrintDpi = 50;

// An A4 page at PrintDpi printed through a template whose one map frame (10 mm from the
// paper's top-left corner, 100 mm square) shows the viewer.
QImage printedPage(TGIS_ViewerWnd& viewer, const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("page.txt"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the print template");
    file.write("PAPER=A4\nMAP1=10,10,100,100\n");
    file.close();
    TGIS_TemplatePrint print;
    print.SetTemplatePath(path);
    print.SetGIS_Viewer(1, &viewer);
    QImage page(qRound(210 / 25.4 * PrintDpi), qRound(297 / 25.4 * PrintDpi), QImage::Format_RGB32);
    page.fill(Qt::white);
    {
        QPainter painter(&page);
        print.DrawPage(painter, QRectF(QPointF(0, 0), page.size()), PrintDpi);
    }
    return page;
}

} // namespace

class TestGisViewer : public QObject {
    Q_OBJECT

private slots:
    void visibleExtentFitsAndCentres();
    void identicalExtentRaisesNothing();
    void emptyViewerIgnoresExtent();
    void layerListChangesRaiseNoExtentEvent();
    void afterUpdateRuleSettles();
    void openingViewFitsRealSize();
    void dataWithoutWidthOrHeight_data();
    void dataWithoutWidthOrHeight();
    void lockIsCountedAndReleasedOnErrors();
    void zOrderAndItems();
    void addGetDeleteIgnoreCase();
    void scaleAsText_data();
    void scaleAsText();
    void zoomByKeepsPointInPlace_data();
    void zoomByKeepsPointInPlace();
    void locateRules();
    void openShapefileReportsBusyAndShowsIt();
    void corruptFileLeavesViewerEmptyAndUsable();
    void secondOpenFromBusyHandlerIsRefused();
    void knownPolygonLandsOnExpectedPixels();
    void tinyShapeMarksItsPixel_data();
    void tinyShapeMarksItsPixel();
    void tinyShapeRaisesOnlyItsMarkPixel_data();
    void tinyShapeRaisesOnlyItsMarkPixel();
    void tinyShapesShowHowDenseTheyLie();
    void manyTinyShapesAddUpExactly();
    void printedMapFollowsViewerLayerRules_data();
    void printedMapFollowsViewerLayerRules();
    void photoLinesUpWithVectorLayer();
    void paintExtraDrawsOverCachedPicture();
    void mouseModes();
    void flashDoesNotBlock();
    void sampleProjectRenders();
    void nonFiniteCoordinatesDrawLocateAndPrint();
    void damagedRecordsAreReportedOnce();
};

void TestGisViewer::visibleExtentFitsAndCentres() {
    auto viewer = makeViewer(400, 200);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);

    viewer->SetVisibleExtent({100, 100, 200, 200});
    QCOMPARE(changes.count(), 1);
    const TGIS_Extent shown = viewer->VisibleExtent();
    // The whole target shows, centred, and the limiting side fits exactly.
    QVERIFY(near(shown.Center().X, 150) && near(shown.Center().Y, 150));
    QVERIFY(shown.XMin <= 100 + 1e-9 && shown.XMax >= 200 - 1e-9);
    QVERIFY(near(shown.YMin, 100) && near(shown.YMax, 200));
    QVERIFY(near(viewer->Zoom(), 2.0));
    QVERIFY(near(viewer->ZoomEx(), 2.0 * 1440 / viewer->logicalDpiX()));

    // Conversions are each other's inverse and agree with the extent.
    const TGIS_Point corner = viewer->ScreenToMap(QPoint(0, 0));
    QVERIFY(near(corner.X, shown.XMin) && near(corner.Y, shown.YMax));
    QCOMPARE(viewer->MapToScreen({150, 150}), QPoint(200, 100));

    // A tall rectangle: the height limits the zoom.
    viewer->SetVisibleExtent({0, 0, 10, 400});
    QVERIFY(near(viewer->Zoom(), 0.5));
    QVERIFY(near(viewer->Center().X, 5) && near(viewer->Center().Y, 200));

    // Degenerate rectangles are ignored.
    changes.clear();
    viewer->SetVisibleExtent({5, 5, 5, 5});
    viewer->SetVisibleExtent(TGIS_Extent::Empty());
    QCOMPARE(changes.count(), 0);
}

void TestGisViewer::identicalExtentRaisesNothing() {
    auto viewer = makeViewer(333, 217);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    viewer->SetVisibleExtent({12.5, 7.25, 612.75, 419.5});
    QTRY_VERIFY(!viewer->MapPicture().isNull());
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    QSignalSpy redraws(viewer.get(), &TGIS_ViewerWnd::AfterUpdateEvent);
    for (int i = 0; i < 3; ++i)
        viewer->SetVisibleExtent(viewer->VisibleExtent());
    viewer->SetCenter(viewer->Center());
    viewer->SetZoom(viewer->Zoom());
    viewer->SetCenterZoom(viewer->Center(), viewer->Zoom());
    QTest::qWait(20);
    QCOMPARE(changes.count(), 0);
    QCOMPARE(redraws.count(), 0);
}

void TestGisViewer::emptyViewerIgnoresExtent() {
    auto viewer = makeViewer(200, 200);
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    const TGIS_Extent before = viewer->VisibleExtent();
    viewer->SetVisibleExtent({0, 0, 10, 10});
    viewer->FullExtent();
    QVERIFY(viewer->IsEmpty());
    QCOMPARE(changes.count(), 0);
    QVERIFY(viewer->VisibleExtent() == before);
}

void TestGisViewer::layerListChangesRaiseNoExtentEvent() {
    auto viewer = makeViewer(200, 200);
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 100, 100}}));
    // The first layer places the map in the empty viewer, quietly.
    QVERIFY(near(viewer->Center().X, 50) && near(viewer->Center().Y, 50));
    viewer->Add(rectangles(QStringLiteral("b"), {{500, 500, 900, 900}}));
    viewer->Get(QStringLiteral("a"))->SetZOrder(0);
    viewer->InvalidateWholeMap();
    viewer->Delete(QStringLiteral("b"));
    QTest::qWait(20);
    QCOMPARE(changes.count(), 0);
}

void TestGisViewer::afterUpdateRuleSettles() {
    // Two viewers of different sizes kept in step: after each redraw of the
    // active one, the other takes its centre and zoom.
    auto gis1 = makeViewer(500, 300);
    auto gis2 = makeViewer(320, 410);
    gis1->setObjectName(QStringLiteral("GIS1"));
    gis2->setObjectName(QStringLiteral("GIS2"));
    gis1->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    gis2->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    QTest::qWait(20);
    int active = 1;
    auto wire = [&](TGIS_ViewerWnd* self, TGIS_ViewerWnd* other, int number) {
        QObject::connect(self, &TGIS_ViewerWnd::AfterUpdateEvent, self, [&, self, other, number] {
            if (active == number)
                other->SetCenterZoom(self->Center(), self->Zoom());
        });
    };
    wire(gis1.get(), gis2.get(), 1);
    wire(gis2.get(), gis1.get(), 2);
    QSignalSpy redraws1(gis1.get(), &TGIS_ViewerWnd::AfterUpdateEvent);
    QSignalSpy redraws2(gis2.get(), &TGIS_ViewerWnd::AfterUpdateEvent);
    QSignalSpy changes1(gis1.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    QSignalSpy changes2(gis2.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);

    gis1->SetVisibleExtent({100, 100, 300, 200});
    QTest::qWait(100);
    QCOMPARE(redraws1.count(), 1);
    QCOMPARE(redraws2.count(), 1);
    QCOMPARE(changes1.count(), 1);
    QCOMPARE(changes2.count(), 1);
    QVERIFY(near(gis1->Center().X, gis2->Center().X) && near(gis1->Center().Y, gis2->Center().Y));
    QCOMPARE(gis2->Zoom(), gis1->Zoom());

    // The other window becomes active: the copy goes the other way, once.
    active = 2;
    gis2->ZoomBy(2.0, 10, 10);
    QTest::qWait(100);
    QCOMPARE(redraws2.count(), 2);
    QCOMPARE(redraws1.count(), 2);
    QCOMPARE(changes2.count(), 2);
    QCOMPARE(changes1.count(), 2);
    QCOMPARE(gis1->Zoom(), gis2->Zoom());

    // A redraw of the active viewer with no change copies an identical view: nothing moves.
    gis2->InvalidateWholeMap();
    QTest::qWait(100);
    QCOMPARE(redraws2.count(), 3);
    QCOMPARE(redraws1.count(), 2);
}

void TestGisViewer::openingViewFitsRealSize() {
    // A window builds its viewer small and lays it out after the project is
    // open: the opening view is fitted again to the size it gets.
    QTemporaryDir dir;
    const QString path = polygonShapefile(dir, QStringLiteral("parcels")); // 0..300 x 0..100
    auto viewer = makeViewer(100, 30);
    viewer->Open(path);
    viewer->show();
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    viewer->resize(640, 480);
    QVERIFY(near(viewer->Zoom(), 640.0 / 300));
    viewer->resize(600, 120);
    QVERIFY(near(viewer->Zoom(), 120.0 / 100));
    QVERIFY(near(viewer->Center().X, 150) && near(viewer->Center().Y, 50));
    QCOMPARE(changes.count(), 2);

    // Once the view was set otherwise, a resize keeps centre and zoom.
    viewer->SetCenter({100, 40});
    viewer->resize(300, 300);
    QVERIFY(near(viewer->Zoom(), 120.0 / 100));
    QVERIFY(near(viewer->Center().X, 100) && near(viewer->Center().Y, 40));
    // A follower set to the view it already has counts as set as well.
    viewer->Open(path);
    viewer->SetCenterZoom(viewer->Center(), viewer->Zoom());
    viewer->resize(600, 120);
    QVERIFY(near(viewer->Zoom(), 1.0));
}

void TestGisViewer::dataWithoutWidthOrHeight_data() {
    QTest::addColumn<QStringList>("wkt");
    QTest::addColumn<double>("centreX");
    QTest::addColumn<double>("centreY");
    QTest::newRow("one point") << QStringList{QStringLiteral("POINT(-5000 -30000)")} << -5000.0
                               << -30000.0;
    QTest::newRow("points on a row")
        << QStringList{QStringLiteral("POINT(-5000 -30000)"), QStringLiteral("POINT(-4000 -30000)")}
        << -4500.0 << -30000.0;
    QTest::newRow("points in a column")
        << QStringList{QStringLiteral("POINT(-5000 -30000)"), QStringLiteral("POINT(-5000 -29000)")}
        << -5000.0 << -29500.0;
}

void TestGisViewer::dataWithoutWidthOrHeight() {
    QFETCH(QStringList, wkt);
    QFETCH(double, centreX);
    QFETCH(double, centreY);
    QTemporaryDir dir;
    std::vector<testsupport::FixtureFeature> features;
    for (const QString& geometry : wkt)
        features.push_back({geometry, {QStringLiteral("p")}});
    const QString path =
        writeShapefile(dir.filePath(QStringLiteral("spots.shp")), wkbPoint,
                       {{QStringLiteral("NAME"), testsupport::FixtureField::Type::Text}}, features);
    auto viewer = makeViewer(400, 300);
    viewer->SetCenter({0, 0});
    viewer->Open(path);
    QVERIFY(near(viewer->Center().X, centreX) && near(viewer->Center().Y, centreY));
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:1000"));

    // The full extent does the same, also with a marker layer at the data
    // (as the working layers add) and after the view went elsewhere.
    viewer->Add(points(QStringLiteral("marker"), {viewer->CenterPtg()}));
    viewer->SetCenter({0, 0});
    viewer->SetScaleAsText(QStringLiteral("1:50000"));
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    viewer->FullExtent();
    QCOMPARE(changes.count(), 1);
    QVERIFY(near(viewer->Center().X, centreX) && near(viewer->Center().Y, centreY));
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:1000"));

    // The first layer of an empty viewer is placed the same way.
    auto empty = makeViewer(400, 300);
    empty->SetCS(viewer->CS());
    empty->Add(points(QStringLiteral("spot"), {{centreX, centreY}}));
    QVERIFY(near(empty->Center().X, centreX) && near(empty->Center().Y, centreY));
    QCOMPARE(empty->ScaleAsText(), QStringLiteral("1:1000"));
}

void TestGisViewer::lockIsCountedAndReleasedOnErrors() {
    auto viewer = makeViewer(200, 200);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    QTest::qWait(20);
    QSignalSpy redraws(viewer.get(), &TGIS_ViewerWnd::AfterUpdateEvent);
    QSignalSpy changes(viewer.get(), &TGIS_ViewerWnd::VisibleExtentChangeEvent);

    viewer->Lock();
    viewer->Lock();
    viewer->SetCenter({10, 10});
    viewer->SetScaleAsText(QStringLiteral("1:1000"));
    viewer->Unlock();
    QTest::qWait(20);
    QVERIFY(viewer->IsLocked());
    QCOMPARE(redraws.count(), 0);
    QCOMPARE(changes.count(), 0);
    viewer->Unlock();
    QTest::qWait(20);
    QVERIFY(!viewer->IsLocked());
    QCOMPARE(redraws.count(), 1); // both changes in one redraw
    QCOMPARE(changes.count(), 1);
    viewer->Unlock(); // one too many: ignored
    QVERIFY(!viewer->IsLocked());

    // The guard releases the lock when the scope is left by an error.
    try {
        TGIS_ViewerLock lock(viewer.get());
        viewer->SetScaleAsText(QStringLiteral("about 1000"));
        QFAIL("an unreadable scale must raise");
    } catch (const EGIS_Exception& e) {
        QVERIFY(!e.message().isEmpty());
    }
    QVERIFY(!viewer->IsLocked());

    // Nothing changed while locked: no redraw at the last Unlock.
    redraws.clear();
    { TGIS_ViewerLock lock(viewer.get()); }
    QTest::qWait(20);
    QCOMPARE(redraws.count(), 0);
}

void TestGisViewer::zOrderAndItems() {
    auto viewer = makeViewer(100, 100);
    TGIS_Layer* a = viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 1, 1}}));
    TGIS_Layer* b = viewer->Add(rectangles(QStringLiteral("b"), {{0, 0, 1, 1}}));
    TGIS_Layer* c = viewer->Add(rectangles(QStringLiteral("c"), {{0, 0, 1, 1}}));
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{a, b, c}));
    QCOMPARE(c->ZOrder(), 0);
    QCOMPARE(a->ZOrder(), 2);
    QSignalSpy layerChanges(viewer.get(), &TGIS_ViewerWnd::LayersChangeEvent);

    a->SetZOrder(0); // to the top
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{b, c, a}));
    c->SetZOrder(99); // past the count: the bottom
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{c, b, a}));
    b->SetZOrder(1); // where it is: nothing
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{c, b, a}));
    a->SetZOrder(1);
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{c, a, b}));
    QCOMPARE(layerChanges.count(), 3);

    viewer->Delete(QStringLiteral("a"));
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{c, b}));
    QCOMPARE(b->ZOrder(), 0);
}

void TestGisViewer::addGetDeleteIgnoreCase() {
    auto viewer = makeViewer(100, 100);
    TGIS_Layer* roads = viewer->Add(rectangles(QStringLiteral("Roads"), {{0, 0, 1, 1}}));
    QCOMPARE(viewer->Get(QStringLiteral("ROADS")), roads);
    QCOMPARE(viewer->Get(QStringLiteral("rivers")), nullptr);
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception,
                             viewer->Add(rectangles(QStringLiteral("roads"), {{0, 0, 1, 1}})));
    QCOMPARE(viewer->Items().size(), 1);

    // Two layers may come to share a name; Delete removes the last one.
    TGIS_Layer* other = viewer->Add(rectangles(QStringLiteral("tmp"), {{0, 0, 1, 1}}));
    other->SetName(QStringLiteral("rOADs"));
    viewer->Delete(QStringLiteral("roads"));
    QCOMPARE(viewer->Items(), (QList<TGIS_Layer*>{roads}));
    viewer->Delete(QStringLiteral("nothing of that name"));
    QCOMPARE(viewer->Items().size(), 1);
    QVERIFY(viewer->Add(nullptr) == nullptr);
    viewer->Delete(QStringLiteral("ROADS"));
    QVERIFY(viewer->IsEmpty());
}

void TestGisViewer::scaleAsText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("denominator"); // 0: must raise
    QTest::newRow("colon") << QStringLiteral("1:1000") << 1000.0;
    QTest::newRow("slash") << QStringLiteral("1/500") << 500.0;
    QTest::newRow("spaces") << QStringLiteral(" 1 : 2500 ") << 2500.0;
    QTest::newRow("large") << QStringLiteral("1:100000") << 100000.0;
    QTest::newRow("fraction") << QStringLiteral("1:600.5") << 600.5;
    QTest::newRow("plain number") << QStringLiteral("1000") << 0.0;
    QTest::newRow("zero") << QStringLiteral("1:0") << 0.0;
    QTest::newRow("negative") << QStringLiteral("1:-5") << 0.0;
    QTest::newRow("other numerator") << QStringLiteral("2:1000") << 0.0;
    QTest::newRow("words") << QStringLiteral("縮尺1:1000") << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
}

void TestGisViewer::scaleAsText() {
    QFETCH(QString, text);
    QFETCH(double, denominator);
    auto viewer = makeViewer(400, 300);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    const TGIS_Point centre = viewer->Center();
    const double zoomBefore = viewer->Zoom();
    if (denominator == 0) {
        QVERIFY_THROWS_EXCEPTION(EGIS_Exception, viewer->SetScaleAsText(text));
        QCOMPARE(viewer->Zoom(), zoomBefore);
        return;
    }
    viewer->SetScaleAsText(text);
    QVERIFY(near(viewer->Scale(), 1.0 / denominator, 1e-12));
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:%1").arg(std::llround(denominator)));
    // Pixels per metre at the screen's resolution, metres being the default unit.
    QVERIFY(near(viewer->Zoom(), viewer->logicalDpiX() / 0.0254 / denominator, 1e-9));
    QVERIFY(near(viewer->Center().X, centre.X) && near(viewer->Center().Y, centre.Y));
}

void TestGisViewer::zoomByKeepsPointInPlace_data() {
    QTest::addColumn<double>("factor");
    QTest::addColumn<QPoint>("point");
    QTest::newRow("in, inside") << 1.2 << QPoint(30, 170);
    QTest::newRow("out, centre") << 0.8 << QPoint(200, 100);
    QTest::newRow("in, outside the widget") << 2.0 << QPoint(-150, 600);
}

void TestGisViewer::zoomByKeepsPointInPlace() {
    QFETCH(double, factor);
    QFETCH(QPoint, point);
    auto viewer = makeViewer(400, 200);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 1000, 1000}}));
    const TGIS_Point before = viewer->ScreenToMap(point);
    const double zoom = viewer->Zoom();
    viewer->ZoomBy(factor, point);
    QVERIFY(near(viewer->Zoom(), zoom * factor));
    const TGIS_Point after = viewer->ScreenToMap(point);
    QVERIFY(near(after.X, before.X, 1e-6) && near(after.Y, before.Y, 1e-6));
    const double zoomNow = viewer->Zoom();
    viewer->ZoomBy(0, point);
    viewer->ZoomBy(-2, point);
    QCOMPARE(viewer->Zoom(), zoomNow);
}

void TestGisViewer::locateRules() {
    auto viewer = makeViewer(400, 400);
    TGIS_Layer* bottom =
        viewer->Add(rectangles(QStringLiteral("bottom"), {{0, 0, 100, 100}, {300, 300, 400, 400}}));
    TGIS_Layer* top = viewer->Add(rectangles(QStringLiteral("top"), {{50, 50, 150, 150}}));
    auto* marks = static_cast<TGIS_LayerVector*>(
        viewer->Add(points(QStringLiteral("marks"), {{350, 50}, {352, 52}})));
    viewer->SetVisibleExtent({0, 0, 400, 400});

    // Overlap: the topmost layer wins.
    TGIS_Shape hit = viewer->Locate({75, 75}, 1);
    QCOMPARE(hit.Layer(), static_cast<TGIS_LayerVector*>(top));
    // Only the bottom layer there.
    hit = viewer->Locate({20, 20}, 1);
    QCOMPARE(hit.Layer(), static_cast<TGIS_LayerVector*>(bottom));
    QCOMPARE(hit.GIS_UID(), 1);
    // Nothing: far from every shape.
    QVERIFY(viewer->Locate({250, 250}, 1).IsNull());
    // Points: within the tolerance only, and the nearer one.
    QVERIFY(viewer->Locate({340, 50}, 5).IsNull());
    hit = viewer->Locate({353, 53}, 5);
    QCOMPARE(hit.Layer(), marks);
    QCOMPARE(hit.GIS_UID(), 2);

    // A hidden shape is skipped: the layer below shows through.
    top->Invalidate();
    static_cast<TGIS_LayerVector*>(top)->GetShape(1).SetIsHidden(true);
    QCOMPARE(viewer->Locate({75, 75}, 1).Layer(), static_cast<TGIS_LayerVector*>(bottom));
    static_cast<TGIS_LayerVector*>(top)->GetShape(1).SetIsHidden(false);
    // Layers hidden from the legend, switched off or out of scale are skipped.
    top->SetHideFromLegend(true);
    QCOMPARE(viewer->Locate({75, 75}, 1).Layer(), static_cast<TGIS_LayerVector*>(bottom));
    top->SetHideFromLegend(false);
    top->SetActive(false);
    QCOMPARE(viewer->Locate({75, 75}, 1).Layer(), static_cast<TGIS_LayerVector*>(bottom));
    top->SetActive(true);
    top->Params().MinScale = viewer->Scale() * 10; // drawn only when zoomed in further
    QCOMPARE(viewer->Locate({75, 75}, 1).Layer(), static_cast<TGIS_LayerVector*>(bottom));
    top->Params().MinScale = 0;
    QCOMPARE(viewer->Locate({75, 75}, 1).Layer(), static_cast<TGIS_LayerVector*>(top));
}

void TestGisViewer::openShapefileReportsBusyAndShowsIt() {
    QTemporaryDir dir;
    const QString path = polygonShapefile(dir, QStringLiteral("parcels"));
    auto viewer = makeViewer(300, 100);
    std::vector<std::pair<int, int>> reports;
    QObject::connect(viewer.get(), &TGIS_ViewerWnd::BusyEvent, viewer.get(),
                     [&](QObject*, int pos, int end, bool&) { reports.emplace_back(pos, end); });
    QSignalSpy redraws(viewer.get(), &TGIS_ViewerWnd::AfterUpdateEvent);
    viewer->Open(path);

    QVERIFY(reports.size() >= 2);
    QVERIFY(reports.front().second > 0);
    QVERIFY(reports.back().second <= 0);
    for (size_t i = 0; i + 1 < reports.size(); ++i)
        QVERIFY(reports[i].second > 0 && reports[i].first <= reports[i].second);
    // The first picture is there before Open returns, at the full extent.
    QCOMPARE(redraws.count(), 1);
    QVERIFY(!viewer->MapPicture().isNull());
    QCOMPARE(viewer->Items().size(), 1);
    QCOMPARE(viewer->Items().front()->Name(), QStringLiteral("parcels"));
    QCOMPARE(viewer->Get(QStringLiteral("PARCELS")), viewer->Items().front());
    const TGIS_Extent shown = viewer->VisibleExtent();
    QVERIFY(near(shown.XMin, 0) && near(shown.XMax, 300));
    QCOMPARE(viewer->CS().EPSG(), 6677);

    // Opening again replaces everything.
    viewer->Open(path);
    QCOMPARE(viewer->Items().size(), 1);
}

void TestGisViewer::corruptFileLeavesViewerEmptyAndUsable() {
    QTemporaryDir dir;
    const QString good = polygonShapefile(dir, QStringLiteral("good"));
    const QString corrupt = dir.filePath(QStringLiteral("broken.shp"));
    {
        QFile file(corrupt);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(300, '\x7f'));
    }
    const QString corruptProject = dir.filePath(QStringLiteral("broken.ttkgp"));
    {
        QFile file(corruptProject);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x01\x02 not a project [[[");
    }

    auto viewer = makeViewer(200, 200);
    viewer->Open(good);
    for (const QString& path :
         {corrupt, corruptProject, dir.filePath(QStringLiteral("missing.ttkproject"))}) {
        std::vector<int> ends;
        auto connection =
            QObject::connect(viewer.get(), &TGIS_ViewerWnd::BusyEvent, viewer.get(),
                             [&](QObject*, int, int end, bool&) { ends.push_back(end); });
        QVERIFY_THROWS_EXCEPTION(EGIS_Exception, viewer->Open(path));
        QObject::disconnect(connection);
        QVERIFY2(viewer->IsEmpty(), qPrintable(path));
        QVERIFY(!viewer->IsLocked());
        QVERIFY(!ends.empty() && ends.back() <= 0);
    }
    // Still usable: layers can be added and files opened.
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 10, 10}}));
    QCOMPARE(viewer->Items().size(), 1);
    viewer->Open(good);
    QCOMPARE(viewer->Items().size(), 1);
    QVERIFY(!viewer->MapPicture().isNull());
}

void TestGisViewer::secondOpenFromBusyHandlerIsRefused() {
    QTemporaryDir dir;
    const QString first = polygonShapefile(dir, QStringLiteral("first"));
    const QString second = polygonShapefile(dir, QStringLiteral("second"));
    auto viewer = makeViewer(200, 200);
    bool refused = false;
    int nested = 0;
    QObject::connect(viewer.get(), &TGIS_ViewerWnd::BusyEvent, viewer.get(),
                     [&](QObject*, int, int end, bool&) {
                         if (end <= 0 || nested++ > 0)
                             return;
                         // A handler that pumps events may cause a redraw or another Open.
                         viewer->InvalidateWholeMap();
                         viewer->Redraw();
                         QCoreApplication::processEvents();
                         try {
                             viewer->Open(second);
                         } catch (const EGIS_Exception&) {
                             refused = true;
                         }
                     });
    viewer->Open(first);
    QVERIFY(refused);
    QCOMPARE(viewer->Items().size(), 1);
    QCOMPARE(viewer->Items().front()->Name(), QStringLiteral("first"));
}

namespace {

// A picture of `layer` where one map unit is one pixel and map (x, y) is pixel (x, 100 - y).
QImage drawnAtUnitZoom(const TGIS_LayerVector& layer) {
    QImage picture(100, 100, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::white);
    drawVectorLayer(picture, layer, {0, 0, 100, 100}, GisViewTransform{0, 100, 1, 96});
    return picture;
}

// Mean grey level of the pixels x0..x1-1, y0..y1-1.
double meanGrey(const QImage& picture, int x0, int y0, int x1, int y1) {
    double sum = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            sum += qGray(picture.pixel(x, y));
    return sum / ((x1 - x0) * (y1 - y0));
}

// One square of side `side` map units in the middle of every pixel of x0..x1-1, y0..y1-1.
std::vector<TGIS_Extent> squarePerPixel(int x0, int y0, int x1, int y1, double side) {
    std::vector<TGIS_Extent> boxes;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            boxes.push_back(
                {x + 0.5 - side / 2, y + 0.5 - side / 2, x + 0.5 + side / 2, y + 0.5 + side / 2});
    return boxes;
}

} // namespace

void TestGisViewer::tinyShapeMarksItsPixel_data() {
    QTest::addColumn<bool>("line");
    QTest::addColumn<bool>("noFill");
    QTest::addColumn<int>("outlineWidth");
    QTest::newRow("filled, no outline") << false << false << 0;
    QTest::newRow("filled, outlined") << false << false << 1;
    QTest::newRow("outline only") << false << true << 1;
    QTest::newRow("line") << true << false << 1;
}

// However small, a shape leaves a visible mark on the pixel it lies in, whatever its style.
void TestGisViewer::tinyShapeMarksItsPixel() {
    QFETCH(bool, line);
    QFETCH(bool, noFill);
    QFETCH(int, outlineWidth);
    const std::vector<TGIS_Point> tiny{{40.50, 60.50}, {40.52, 60.51}, {40.51, 60.53}};
    auto layer = line ? shapes(QStringLiteral("tiny"), TGIS_ShapeType::Arc, {tiny})
                      : shapes(QStringLiteral("tiny"), TGIS_ShapeType::Polygon, {tiny});
    layer->Params().Area.Color = Qt::black;
    layer->Params().Area.OutlineColor = Qt::black;
    layer->Params().Area.NoFill = noFill;
    layer->Params().Area.OutlineWidth = outlineWidth;
    layer->Params().Line.Color = Qt::black;
    const QImage picture = drawnAtUnitZoom(*layer);
    // Map (40.5, 60.5) is pixel (40, 39).
    QVERIFY2(qGray(picture.pixel(40, 39)) < 200, qPrintable(QColor(picture.pixel(40, 39)).name()));
    QCOMPARE(meanGrey(picture, 0, 0, 100, 30), 255.0); // nothing elsewhere
}

void TestGisViewer::tinyShapeRaisesOnlyItsMarkPixel_data() {
    QTest::addColumn<double>("centreX");
    QTest::addColumn<double>("centreY");
    QTest::addColumn<QPoint>("markPixel");
    // Map (x, y) is pixel (x, 100 - y); each square is 0.2 map units across.
    QTest::newRow("inside one pixel, off its middle") << 40.8 << 60.8 << QPoint(40, 39);
    QTest::newRow("across a pixel corner") << 41.0 << 61.0 << QPoint(41, 39);
    QTest::newRow("across a pixel side") << 40.5 << 61.0 << QPoint(40, 39);
}

// A shape far below a pixel raises the pixel of its middle to the least visible mark; every
// other pixel shows only the cover the shape really gives it: none where its box does not lie,
// a trace where a corner of it does.
void TestGisViewer::tinyShapeRaisesOnlyItsMarkPixel() {
    QFETCH(double, centreX);
    QFETCH(double, centreY);
    QFETCH(QPoint, markPixel);
    constexpr double half = 0.1;
    auto layer = rectangles(QStringLiteral("tiny"),
                            {{centreX - half, centreY - half, centreX + half, centreY + half}});
    layer->Params().Area.Color = Qt::black;
    layer->Params().Area.OutlineWidth = 0;
    const QImage picture = drawnAtUnitZoom(*layer);
    const int markGrey = qGray(picture.pixel(markPixel));
    QVERIFY2(markGrey <= 255 * (1 - CoverageCanvas::MinimumMark) + 1,
             qPrintable(QString::number(markGrey)));
    // The box in pixels: x0..x1, y0..y1.
    const double x0 = centreX - half, x1 = centreX + half;
    const double y0 = 100 - centreY - half, y1 = 100 - centreY + half;
    for (int y = markPixel.y() - 3; y <= markPixel.y() + 3; ++y) {
        for (int x = markPixel.x() - 3; x <= markPixel.x() + 3; ++x) {
            if (QPoint(x, y) == markPixel)
                continue;
            const int grey = qGray(picture.pixel(x, y));
            const QString at = QStringLiteral("pixel %1,%2: %3").arg(x).arg(y).arg(grey);
            const bool underBox = x < x1 && x + 1 > x0 && y < y1 && y + 1 > y0;
            if (underBox)
                QVERIFY2(grey >= 245, qPrintable(at)); // its 1 % share, not the minimum
            else
                QVERIFY2(grey == 255, qPrintable(at));
        }
    }
}

// Shapes below a pixel show how much of each pixel they cover: a dense block is darker than
// a sparse one, neither is blank, and a wider pen covers more.
void TestGisViewer::tinyShapesShowHowDenseTheyLie() {
    auto boxes = squarePerPixel(10, 10, 30, 30, 0.2);       // 4 % of each pixel
    const auto dense = squarePerPixel(60, 10, 80, 30, 0.9); // 81 %
    const auto half = squarePerPixel(60, 60, 80, 80, 0.7);  // 49 %
    boxes.insert(boxes.end(), dense.begin(), dense.end());
    boxes.insert(boxes.end(), half.begin(), half.end());
    auto layer = rectangles(QStringLiteral("blocks"), boxes);
    layer->Params().Area.Color = Qt::black;
    layer->Params().Area.OutlineWidth = 0;
    QImage picture = drawnAtUnitZoom(*layer);
    // Map y 10..30 is pixel rows 70..90, map y 60..80 rows 20..40.
    const double sparseGrey = meanGrey(picture, 10, 70, 30, 90);
    const double denseGrey = meanGrey(picture, 60, 70, 80, 90);
    const double halfGrey = meanGrey(picture, 60, 20, 80, 40);
    QVERIFY2(sparseGrey < 200, qPrintable(QString::number(sparseGrey))); // still marked
    QVERIFY2(denseGrey > 20, qPrintable(QString::number(denseGrey)));    // not a solid slab
    QVERIFY2(halfGrey > denseGrey + 40 && halfGrey < sparseGrey - 20,
             qPrintable(QStringLiteral("%1 %2 %3").arg(sparseGrey).arg(halfGrey).arg(denseGrey)));
    // Fill colour inside, outline colour on the pen's band: red fill with a blue outline
    // gives both hues on a covered block.
    layer->Params().Area.Color = QColor(255, 0, 0);
    layer->Params().Area.OutlineColor = QColor(0, 0, 255);
    layer->Params().Area.OutlineWidth = 1;
    picture = drawnAtUnitZoom(*layer);
    const QColor mixed(picture.pixel(70, 80));
    QVERIFY2(mixed.blue() > mixed.green() + 40, qPrintable(mixed.name()));
    // Outline only: the sparse block gets darker as the pen widens.
    layer->Params().Area.OutlineColor = Qt::black;
    layer->Params().Area.NoFill = true;
    const double thin = meanGrey(drawnAtUnitZoom(*layer), 10, 70, 30, 90);
    layer->Params().Area.OutlineWidth = 3;
    const double thick = meanGrey(drawnAtUnitZoom(*layer), 10, 70, 30, 90);
    QVERIFY2(thick < thin - 40, qPrintable(QStringLiteral("%1 %2").arg(thin).arg(thick)));
}

// More tiny shapes than a picture band holds before it sums them: every one still counts.
// Three squares of a quarter pixel each in every pixel of a block, laid block after block,
// so that a pixel's three are summed at different times: 75 % cover everywhere.
void TestGisViewer::manyTinyShapesAddUpExactly() {
    std::vector<TGIS_Extent> boxes;
    for (int round = 0; round < 3; ++round) {
        const auto block = squarePerPixel(10, 40, 90, 60, 0.5);
        boxes.insert(boxes.end(), block.begin(), block.end());
    }
    auto layer = rectangles(QStringLiteral("blocks"), boxes);
    layer->Params().Area.Color = Qt::black;
    layer->Params().Area.OutlineWidth = 0;
    const QImage picture = drawnAtUnitZoom(*layer);
    // Map y 40..60 is pixel rows 40..60.
    for (int y = 40; y < 60; ++y)
        for (int x = 10; x < 90; ++x)
            QVERIFY2(std::abs(qGray(picture.pixel(x, y)) - 64) <= 1,
                     qPrintable(QStringLiteral("pixel %1,%2: %3")
                                    .arg(x)
                                    .arg(y)
                                    .arg(qGray(picture.pixel(x, y)))));
    QCOMPARE(meanGrey(picture, 0, 0, 100, 38), 255.0);
}

void TestGisViewer::knownPolygonLandsOnExpectedPixels() {
    auto viewer = makeViewer(300, 300);
    auto layer = rectangles(QStringLiteral("a"), {{100, 100, 200, 150}});
    layer->Params().Area.Color = QColor(255, 0, 0);
    layer->Params().Area.OutlineColor = QColor(0, 0, 255);
    layer->Params().Area.OutlineWidth = 1;
    viewer->Add(std::move(layer));
    auto hidden = rectangles(QStringLiteral("hidden"), {{0, 0, 50, 50}});
    hidden->GetShape(1).SetIsHidden(true);
    viewer->Add(std::move(hidden));
    viewer->SetVisibleExtent({0, 0, 300, 300});
    viewer->Redraw();
    const QImage picture = viewer->MapPicture();
    QCOMPARE(picture.size(), QSize(300, 300));
    // Zoom 1 with the map origin at the bottom left: map (x, y) is pixel (x, 300 - y).
    QCOMPARE(QColor(picture.pixel(150, 175)), QColor(255, 0, 0)); // inside
    QCOMPARE(QColor(picture.pixel(150, 100)), QColor(Qt::white)); // above it
    QCOMPARE(QColor(picture.pixel(150, 210)), QColor(Qt::white)); // below it
    QCOMPARE(QColor(picture.pixel(50, 175)), QColor(Qt::white));  // left of it
    QCOMPARE(QColor(picture.pixel(100, 175)), QColor(0, 0, 255)); // on its left edge
    QCOMPARE(QColor(picture.pixel(25, 275)), QColor(Qt::white));  // the hidden shape
    // The grabbed widget shows the same picture.
    const QImage grabbed = viewer->grab().toImage();
    QCOMPARE(QColor(grabbed.pixel(150, 175)), QColor(255, 0, 0));

    // Transparency 50 blends the fill with the white background.
    viewer->Get(QStringLiteral("a"))->SetTransparency(50);
    viewer->Redraw();
    const QColor blended(viewer->MapPicture().pixel(150, 175));
    QVERIFY(std::abs(blended.red() - 255) <= 1 && std::abs(blended.green() - 128) <= 2);
    // Out of its scale range the layer is not drawn.
    viewer->Get(QStringLiteral("a"))->Params().MaxScale = viewer->Scale() / 2;
    viewer->Redraw();
    QCOMPARE(QColor(viewer->MapPicture().pixel(150, 175)), QColor(Qt::white));
}

void TestGisViewer::printedMapFollowsViewerLayerRules_data() {
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("transparency");
    QTest::addColumn<double>("minScale");
    QTest::addColumn<QColor>("expected");
    const QColor red(255, 0, 0), blue(0, 0, 255);
    QTest::newRow("drawn on top") << true << 100 << 0.0 << red;
    QTest::newRow("inactive") << false << 100 << 0.0 << blue;
    QTest::newRow("fully transparent") << true << 0 << 0.0 << blue;
    QTest::newRow("half transparent") << true << 50 << 0.0 << QColor(128, 0, 127);
    // 1:2 is far closer than both the screen and the printed scale.
    QTest::newRow("out of scale") << true << 100 << 0.5 << blue;
}

// The screen picture and the printed map are drawn by the same rules: the
// top layer covers the bottom one unless inactive, invisible or out of scale.
void TestGisViewer::printedMapFollowsViewerLayerRules() {
    QFETCH(bool, active);
    QFETCH(int, transparency);
    QFETCH(double, minScale);
    QFETCH(QColor, expected);
    auto viewer = makeViewer(200, 200);
    for (const auto& [name, colour] : {std::pair{QStringLiteral("bottom"), QColor(0, 0, 255)},
                                       std::pair{QStringLiteral("top"), QColor(255, 0, 0)}}) {
        auto layer = rectangles(name, {{0, 0, 1000, 1000}});
        layer->Params().Area.Color = colour;
        layer->Params().Area.OutlineWidth = 0;
        viewer->Add(std::move(layer));
    }
    TGIS_Layer* top = viewer->Get(QStringLiteral("top"));
    top->SetActive(active);
    top->SetTransparency(transparency);
    top->Params().MinScale = minScale;
    viewer->SetVisibleExtent({0, 0, 1000, 1000});
    viewer->Redraw();
    auto close = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
               std::abs(a.blue() - b.blue()) <= 2;
    };
    const QColor onScreen(viewer->MapPicture().pixel(100, 100));
    QVERIFY2(close(onScreen, expected), qPrintable(onScreen.name()));

    QTemporaryDir dir;
    const QImage page = printedPage(*viewer, dir);
    // The centre of the map frame (60 mm from the paper's top-left corner).
    const int centre = qRound(60 / 25.4 * PrintDpi);
    const QColor printed(page.pixel(centre, centre));
    QVERIFY2(close(printed, expected), qPrintable(printed.name()));
}

void TestGisViewer::photoLinesUpWithVectorLayer() {
    // A 100 x 80 photo, white with a black block at columns 20..59 and rows 10..49,
    // placed by its world file at 1000..1200 x 5000..5160 (2 map units per pixel).
    QTemporaryDir dir;
    const QString photo = dir.filePath(QStringLiteral("sheet.jpg"));
    QImage image(100, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 10; y < 50; ++y)
        for (int x = 20; x < 60; ++x)
            image.setPixel(x, y, qRgb(0, 0, 0));
    QVERIFY(image.save(photo, "JPG", 100));
    {
        QFile world(dir.filePath(QStringLiteral("sheet.jgw")));
        QVERIFY(world.open(QIODevice::WriteOnly));
        world.write("2\n0\n0\n-2\n1001\n5159\n");
    }
    // The block covers map x 1040..1120, y 5160-100=5060 .. 5160-20=5140.
    const TGIS_Extent block{1040, 5060, 1120, 5140};

    auto viewer = makeViewer(400, 320);
    auto jpg = std::make_unique<TGIS_LayerJPG>();
    jpg->SetName(QStringLiteral("photo"));
    jpg->SetPath(photo);
    viewer->Add(std::move(jpg));
    auto outline = rectangles(QStringLiteral("outline"), {block});
    outline->Params().Area.NoFill = true;
    outline->Params().Area.OutlineColor = QColor(255, 0, 0);
    viewer->Add(std::move(outline));
    viewer->SetVisibleExtent({1000, 5000, 1200, 5160});
    QSignalSpy complete(viewer.get(), &TGIS_ViewerWnd::PictureCompleteEvent);
    viewer->Redraw();
    QVERIFY(near(viewer->Zoom(), 2.0));
    // The photo is decoded on a worker thread and drawn when it comes in.
    QVERIFY(complete.count() == 1 || complete.wait(5000));
    QVERIFY(viewer->IsPictureComplete());
    const QImage picture = viewer->MapPicture();

    const QPoint topLeft = viewer->MapToScreen({block.XMin, block.YMax});
    const QPoint bottomRight = viewer->MapToScreen({block.XMax, block.YMin});
    auto dark = [&](QPoint p) { return qGray(picture.pixel(p)) < 60; };
    auto light = [&](QPoint p) { return qGray(picture.pixel(p)) > 200; };
    // Inside the block the photo is dark, outside it is light, and the red
    // outline of the vector rectangle sits on the block's edge.
    QVERIFY(dark(QPoint((topLeft.x() + bottomRight.x()) / 2, (topLeft.y() + bottomRight.y()) / 2)));
    QVERIFY(dark(topLeft + QPoint(4, 4)));
    QVERIFY(dark(bottomRight - QPoint(4, 4)));
    QVERIFY(light(topLeft - QPoint(4, 4)));
    QVERIFY(light(bottomRight + QPoint(4, 4)));
    const QColor edge(picture.pixel(topLeft.x(), (topLeft.y() + bottomRight.y()) / 2));
    QVERIFY2(edge.red() > 200 && edge.green() < 60, qPrintable(edge.name()));

    // Hidden: the photo switched off leaves white where the block was.
    viewer->Get(QStringLiteral("photo"))->SetActive(false);
    viewer->Redraw();
    const QImage without = viewer->MapPicture();
    QVERIFY2(qGray(without.pixel(topLeft + QPoint(8, 8))) > 200,
             qPrintable(QColor(without.pixel(topLeft + QPoint(8, 8))).name()));
}

void TestGisViewer::paintExtraDrawsOverCachedPicture() {
    auto viewer = makeViewer(200, 200);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 100, 100}}));
    viewer->Redraw();
    QSignalSpy redraws(viewer.get(), &TGIS_ViewerWnd::AfterUpdateEvent);
    QRect band(20, 30, 60, 40);
    QObject::connect(viewer.get(), &TGIS_ViewerWnd::PaintExtraEvent, viewer.get(),
                     [&](QObject*, TGIS_RendererAbstract* renderer, TGIS_DrawMode) {
                         renderer->CanvasPen().Width = 1;
                         renderer->CanvasPen().Color = QColor(0, 200, 0);
                         renderer->CanvasPen().Style = TGIS_PenStyle::Solid;
                         renderer->CanvasBrush().Style = TGIS_BrushStyle::Clear;
                         renderer->CanvasDrawRectangle(band.left(), band.top(), band.right(),
                                                       band.bottom());
                     });
    const QImage first = viewer->grab().toImage();
    QCOMPARE(QColor(first.pixel(20, 50)), QColor(0, 200, 0));
    QCOMPARE(first.pixel(50, 50), viewer->MapPicture().pixel(50, 50)); // clear brush
    band = QRect(100, 100, 50, 50);
    const QImage second = viewer->grab().toImage();
    QCOMPARE(QColor(second.pixel(100, 120)), QColor(0, 200, 0));
    QCOMPARE(second.pixel(20, 50), viewer->MapPicture().pixel(20, 50));
    QCOMPARE(redraws.count(), 0); // repaints for the overlay drew no layers
}

void TestGisViewer::mouseModes() {
    auto viewer = makeViewer(400, 400);
    viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 400, 400}}));
    viewer->SetVisibleExtent({0, 0, 400, 400});
    viewer->show();
    QVERIFY(QTest::qWaitForWindowExposed(viewer.get()));
    QSignalSpy downs(viewer.get(), &TGIS_ViewerWnd::MouseDownEvent);
    QSignalSpy ups(viewer.get(), &TGIS_ViewerWnd::MouseUpEvent);

    // Select: clicks are the application's; the view stays.
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QCOMPARE(downs.count(), 1);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(downs.front().at(3).toInt(), 100);
    QVERIFY(near(viewer->Center().X, 200));

    // Drag: the map follows the mouse.
    viewer->SetMode(TGIS_ViewerMode::Drag);
    QTest::mousePress(viewer.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QMouseEvent move(QEvent::MouseMove, QPointF(150, 130), viewer->mapToGlobal(QPointF(150, 130)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &move);
    QVERIFY(near(viewer->Center().X, 200)); // moves on release only
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, {}, QPoint(150, 130));
    QVERIFY(near(viewer->Center().X, 150) && near(viewer->Center().Y, 230));

    // Zoom: a click zooms in by 2 about the point.
    viewer->SetMode(TGIS_ViewerMode::Zoom);
    const TGIS_Point under = viewer->ScreenToMap(QPoint(50, 60));
    QTest::mouseClick(viewer.get(), Qt::LeftButton, {}, QPoint(50, 60));
    QVERIFY(near(viewer->Zoom(), 2.0));
    const TGIS_Point still = viewer->ScreenToMap(QPoint(50, 60));
    QVERIFY(near(still.X, under.X) && near(still.Y, under.Y));
    // Zoom: a dragged rectangle fills the view.
    const TGIS_Point a = viewer->ScreenToMap(QPoint(100, 100));
    const TGIS_Point b = viewer->ScreenToMap(QPoint(300, 200));
    QTest::mousePress(viewer.get(), Qt::LeftButton, {}, QPoint(100, 100));
    QMouseEvent drag(QEvent::MouseMove, QPointF(300, 200), viewer->mapToGlobal(QPointF(300, 200)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &drag);
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, {}, QPoint(300, 200));
    QVERIFY(near(viewer->Center().X, (a.X + b.X) / 2) && near(viewer->Center().Y, (a.Y + b.Y) / 2));
    QVERIFY(near(viewer->Zoom(), 4.0));

    // ZoomEx: dragging up zooms in.
    viewer->SetMode(TGIS_ViewerMode::ZoomEx);
    const double zoom = viewer->Zoom();
    QTest::mousePress(viewer.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QMouseEvent up(QEvent::MouseMove, QPointF(200, 150), viewer->mapToGlobal(QPointF(200, 150)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewer.get(), &up);
    QTest::mouseRelease(viewer.get(), Qt::LeftButton, {}, QPoint(200, 150));
    QVERIFY(viewer->Zoom() > zoom * 1.5);
    QCOMPARE(downs.count(), 5);
}

void TestGisViewer::flashDoesNotBlock() {
    auto viewer = makeViewer(200, 200);
    auto* layer = static_cast<TGIS_LayerVector*>(
        viewer->Add(rectangles(QStringLiteral("a"), {{0, 0, 100, 100}})));
    viewer->SetVisibleExtent({0, 0, 200, 200});
    viewer->Redraw();
    QElapsedTimer clock;
    clock.start();
    layer->FlashShape(1, 2, 5); // two flashes of 50 ms
    QVERIFY(clock.elapsed() < 40);
    const QImage during = viewer->grab().toImage();
    QVERIFY(during.pixel(50, 150) != viewer->MapPicture().pixel(50, 150));
    QTest::qWait(400);
    const QImage after = viewer->grab().toImage();
    QCOMPARE(after.pixel(50, 150), viewer->MapPicture().pixel(50, 150));
    // Unknown uids and layers are ignored.
    viewer->FlashShape(layer, 99, 2, 1);
    viewer->FlashShape(nullptr, 1, 2, 1);
}

void TestGisViewer::sampleProjectRenders() {
    const QString project = testsupport::sampleDir() + QStringLiteral("/2015/town_2015.ttkgp");
    if (!QFileInfo::exists(project))
        QSKIP("sample project not generated");
    auto viewer = makeViewer(800, 600);
    viewer->Open(project);
    QVERIFY(!viewer->IsEmpty());
    const QImage picture = viewer->MapPicture();
    int coloured = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            coloured += picture.pixel(x, y) != qRgb(255, 255, 255);
    QVERIFY(coloured > 100);
    const QString out = qEnvironmentVariable("GIS_VIEWER_SNAPSHOT");
    if (!out.isEmpty())
        viewer->grab().save(out);
}

// A project whose polygon, line and point layers carry NaN and infinite vertices (as GDAL
// writes and reads them without complaint) opens, draws at the full extent and zoomed in,
// locates, answers queries and prints; the finite parts show where they belong.
void TestGisViewer::nonFiniteCoordinatesDrawLocateAndPrint() {
    QTemporaryDir dir;
    using testsupport::FixtureField;
    const std::vector<FixtureField> fields = {{QStringLiteral("NAME"), FixtureField::Type::Text}};
    writeShapefile(
        dir.filePath(QStringLiteral("areas.shp")), wkbPolygon, fields,
        {{QStringLiteral("POLYGON((0 0,0 100,nan 50,100 100,inf 50,100 0,0 0))"),
          {QStringLiteral("square")}},
         {QStringLiteral("POLYGON((nan nan,-inf 1,inf 2,nan nan))"), {QStringLiteral("nothing")}}});
    writeShapefile(dir.filePath(QStringLiteral("roads.shp")), wkbLineString, fields,
                   {{QStringLiteral("LINESTRING(0 150,inf 150,100 150,nan nan,200 150)"),
                     {QStringLiteral("road")}}});
    writeShapefile(dir.filePath(QStringLiteral("posts.shp")), wkbPoint, fields,
                   {{QStringLiteral("POINT(150 50)"), {QStringLiteral("post")}},
                    {QStringLiteral("POINT(nan 50)"), {QStringLiteral("lost")}},
                    {QStringLiteral("POINT(inf -inf)"), {QStringLiteral("far")}}});
    const QString project = dir.filePath(QStringLiteral("odd.ttkproject"));
    {
        QFile file(project);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Project]\nCS=EPSG:6677\n"
                   "[Layer]\nPath=areas.shp\nAreaColor=#FF0000\nAreaOutlineColor=#0000FF\n"
                   "[Layer]\nPath=roads.shp\nLineColor=#008000\nLineWidth=3\n"
                   "[Layer]\nPath=posts.shp\nMarkerColor=#000000\nMarkerSize=-9\n");
    }
    auto viewer = makeViewer(400, 300);
    viewer->Open(project);
    QCOMPARE(viewer->Items().size(), 3);
    QCOMPARE(viewer->Extent(), (TGIS_Extent{0, 0, 200, 150}));
    auto colourAt = [&](const TGIS_Point& p) {
        const TGIS_Extent v = viewer->VisibleExtent();
        const QImage& picture = viewer->MapPicture();
        const int x = int((p.X - v.XMin) / v.Width() * picture.width());
        const int y = int((v.YMax - p.Y) / v.Height() * picture.height());
        return QColor(picture.pixel(x, y));
    };
    QCOMPARE(colourAt({30, 30}), QColor(255, 0, 0));
    QCOMPARE(colourAt({150, 50}), QColor(0, 0, 0));
    QCOMPARE(colourAt({50, 150}), QColor(0, 128, 0));
    // Zoomed in on the corner where the NaN vertex was dropped.
    viewer->SetVisibleExtent({40, 40, 60, 60});
    viewer->Redraw();
    QCOMPARE(colourAt({50, 45}), QColor(255, 0, 0));
    viewer->SetVisibleExtent({-1e6, -1e6, 1e6, 1e6});
    viewer->Redraw();
    viewer->FullExtent();
    viewer->Redraw();

    QCOMPARE(viewer->Locate({30, 30}, 1).GetField(QStringLiteral("NAME")).toString(),
             QStringLiteral("square"));
    QCOMPARE(viewer->Locate({150, 50}, 1).GetField(QStringLiteral("NAME")).toString(),
             QStringLiteral("post"));
    auto* posts = dynamic_cast<TGIS_LayerVector*>(viewer->Get(QStringLiteral("posts")));
    QVERIFY(posts);
    QCOMPARE(posts->Loop(viewer->Extent(), QStringLiteral("NAME <> 'x'")).size(), size_t(1));
    QCOMPARE(posts->GetShape(3).GetField(QStringLiteral("NAME")).toString(), QStringLiteral("far"));

    const QImage paper = printedPage(*viewer, dir);
    int red = 0;
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x)
            red += QColor(paper.pixel(x, y)) == QColor(255, 0, 0);
    QVERIFY(red > 100);
}

// Layers that opened with records passed over are told in one event per opening, a line
// per file; a clean opening tells nothing.
void TestGisViewer::damagedRecordsAreReportedOnce() {
    QTemporaryDir dir;
    const QString a = polygonShapefile(dir, QStringLiteral("a"));
    const QString b = polygonShapefile(dir, QStringLiteral("b"));
    const QString clean = polygonShapefile(dir, QStringLiteral("clean"));
    testsupport::damageShapefileRecord(a, 0, 36, 100000000);
    testsupport::damageShapefileRecord(b, 1, 40, -5);
    const QString project = dir.filePath(QStringLiteral("two.ttkproject"));
    {
        QFile file(project);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(
            "[Project]\n[Layer]\nPath=a.shp\n[Layer]\nPath=clean.shp\n[Layer]\nPath=b.shp\n");
    }
    auto viewer = makeViewer(200, 100);
    QSignalSpy warnings(viewer.get(), &TGIS_ViewerWnd::OpenWarningEvent);
    viewer->Open(project);
    QCOMPARE(warnings.count(), 1);
    const QStringList lines = warnings.front().at(1).toString().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].contains(QDir::toNativeSeparators(a)) &&
            lines[0].contains(QStringLiteral(" 1 件")));
    QVERIFY(lines[1].contains(QDir::toNativeSeparators(b)));
    QCOMPARE(viewer->Items().size(), 3);
    // The shape left shows; the view covers it.
    QVERIFY(viewer->VisibleExtent().Contains({200, 0, 300, 50}));

    viewer->Open(clean);
    QCOMPARE(warnings.count(), 1);
    auto layer = std::make_unique<TGIS_LayerSHP>();
    layer->SetPath(a);
    layer->SetName(QStringLiteral("added"));
    viewer->Add(std::move(layer));
    QCOMPARE(warnings.count(), 2);
}

QTEST_MAIN(TestGisViewer)
#include "test_gis_viewer.moc"
