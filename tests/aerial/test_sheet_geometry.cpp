// Which map sheets meet the view and which sheet holds a point: rings of any
// length, sheets of several parts, and the layer look-up cases.

#include "aerial/sheet_geometry.h"
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "testsupport.h"

#include <QtTest>

#include <cmath>
#include <memory>
#include <vector>

using Ring = std::vector<TGIS_Point>;
using Sheet = std::vector<Ring>; // one ring per part
Q_DECLARE_METATYPE(Sheet)

namespace {

const QString kLayer = QStringLiteral("図郭");
const QString kField = QStringLiteral("図郭No");

// Corners run (x0,y0), (x0,y1), (x1,y1), (x1,y0), so box(0,0,10,10) is (0,0),(0,10),(10,10),(10,0)
// plus a repeat of (0,0) when closed: 5 points closed, 4 open.
Ring box(double x0, double y0, double x1, double y1, bool closed = true) {
    Ring r{{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    if (closed)
        r.push_back({x0, y0});
    return r;
}

// A regular polygon whose first vertex sits at angle 0 and which is never closed. With 2000
// vertices of radius 10 each chord dips inward by only about 0.00001, so test points at 9.9 and
// 10.1 stay well clear of the edge.
Ring circle(double cx, double cy, double radius, int vertices) {
    Ring r;
    for (int k = 0; k < vertices; ++k) {
        const double a = 2 * M_PI * k / vertices;
        r.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
    }
    return r;
}

// A viewer 200 x 200 pixels showing map (0,0)-(100,100), holding the sheets
// layer (sheet i numbered numbers[i]) and a far-away anchor so the layer
// extent never decides the view.
class SheetViewer {
public:
    // numbers must hold at least sheets.size() entries. Each ring of a sheet becomes one part of a
    // single polygon shape, and the field is set only after the points are in. The visible extent
    // is set last, after both layers have been added.
    SheetViewer(const std::vector<Sheet>& sheets, const QStringList& numbers) {
        viewer.resize(200, 200);
        auto layer = std::make_unique<TGIS_LayerVector>();
        layer->SetName(kLayer);
        layer->AddField(kField, TGIS_FieldType::String, 20);
        for (size_t i = 0; i < sheets.size(); ++i) {
            TGIS_Shape shape = layer->CreateShape(TGIS_ShapeType::Polygon);
            shape.Lock(TGIS_Lock::Extent);
            // An empty Sheet adds no part, giving the shape without geometry that the "without
            // parts" rows expect never to be listed or found.
            for (const Ring& ring : sheets[i]) {
                shape.AddPart();
                for (const TGIS_Point& p : ring)
                    shape.AddPoint(p);
            }
            shape.Unlock();
            shape.SetField(kField, numbers[static_cast<int>(i)]);
        }
        auto anchor = std::make_unique<TGIS_LayerVector>();
        anchor->SetName(QStringLiteral("anchor"));
        TGIS_Shape a = anchor->CreateShape(TGIS_ShapeType::Polygon);
        a.Lock(TGIS_Lock::Extent);
        for (const TGIS_Point& p : box(-5000, -5000, 5000, 5000))
            a.AddPoint(p);
        a.Unlock();
        viewer.Add(std::move(anchor));
        viewer.Add(std::move(layer));
        viewer.SetVisibleExtent({0, 0, 100, 100});
    }
    TGIS_ViewerWnd viewer;
};

} // namespace

class TestSheetGeometry : public QObject {
    Q_OBJECT
private slots:
    void pointInPolygon_data();
    void pointInPolygon();
    void sheetsInView_data();
    void sheetsInView();
    void sheetsInViewSortedOnce();
    void sheetsInViewLayerLookup();
    void sheetAtPoint_data();
    void sheetAtPoint();
    void sheetAtPointLayerLookup();
};

void TestSheetGeometry::pointInPolygon_data() {
    QTest::addColumn<Ring>("ring");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("expected");
    const Ring cw = box(0, 0, 10, 10);
    // Reversing the closed square gives (0,0),(10,0),(10,10),(0,10),(0,0): the same ring walked
    // the other way, still closed.
    const Ring ccw(cw.rbegin(), cw.rend());
    const Ring open = box(0, 0, 10, 10, false);
    // expected is -1 for a point inside and 0 for outside, whatever the winding or closing vertex.
    QTest::newRow("centre, clockwise, closed") << cw << 5 << 5.0 << 5.0 << -1;
    QTest::newRow("centre, counter-clockwise") << ccw << 5 << 5.0 << 5.0 << -1;
    QTest::newRow("centre, without closing vertex") << open << 4 << 5.0 << 5.0 << -1;
    QTest::newRow("outside") << cw << 5 << 15.0 << 5.0 << 0;
    // A count of zero or below means no ring at all, so even the centre is outside.
    QTest::newRow("count 0") << cw << 0 << 5.0 << 5.0 << 0;
    QTest::newRow("count -1") << cw << -1 << 5.0 << 5.0 << 0;
    // Only the first count points are the ring: the first three of the
    // square are a triangle that leaves out the point.
    QTest::newRow("count shorter than the ring") << cw << 3 << 8.0 << 2.0 << 0;
    QTest::newRow("2000 vertices, inside") << circle(0, 0, 10, 2000) << 2000 << 9.9 << 0.0 << -1;
    QTest::newRow("2000 vertices, outside") << circle(0, 0, 10, 2000) << 2000 << 10.1 << 0.0 << 0;
}

void TestSheetGeometry::pointInPolygon() {
    QFETCH(Ring, ring);
    QFETCH(int, count);
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, expected);
    // Only the first count points of ring.data() are read, which is why the full square can be
    // passed with count 3.
    QCOMPARE(PointInPolygon(ring.data(), count, {x, y}), expected);
}

void TestSheetGeometry::sheetsInView_data() {
    QTest::addColumn<Sheet>("sheet");
    QTest::addColumn<bool>("listed");
    // The view is (0,0)-(100,100).
    QTest::newRow("wholly inside") << Sheet{box(10, 10, 20, 20)} << true;
    QTest::newRow("wholly containing the view") << Sheet{box(-50, -50, 150, 150)} << true;
    // None of this sheet's vertices lie in the view and no view corner lies in the sheet, so only
    // the crossing of edges can list it.
    QTest::newRow("narrow, crossing side to side") << Sheet{box(-50, 40, 150, 60)} << true;
    // The sheet's edge x = 100 lies on the view's right side; touching is enough to be listed.
    QTest::newRow("only touching a side") << Sheet{box(100, 40, 150, 60)} << true;
    QTest::newRow("outside") << Sheet{box(200, 200, 300, 300)} << false;
    // Its extent reaches (50,50)-(160,160), its polygon stops at x + y = 210.
    QTest::newRow("extent but not polygon in view")
        << Sheet{{{50, 160}, {160, 50}, {160, 160}, {50, 160}}} << false;
    QTest::newRow("sheet without parts") << Sheet{} << false;
    QTest::newRow("second island in view")
        << Sheet{box(300, 300, 400, 400), box(40, 40, 60, 60)} << true;
    // The second part lies wholly inside the first, so it acts as a hole; the view sits entirely
    // within that hole and touches no sheet area.
    QTest::newRow("view inside a hole")
        << Sheet{box(-100, -100, 200, 200), box(-50, -50, 150, 150)} << false;
    // The hole starts at x = 50, so the strip 0 <= x < 50 of the view still lies in the sheet.
    QTest::newRow("hole edge crossing the view")
        << Sheet{box(-100, -100, 200, 200), box(50, -50, 150, 150)} << true;
    // Radius 500 puts every vertex outside the view, so only containment of the view can list it;
    // radius 20 puts every vertex inside with no edge crossing.
    QTest::newRow("2000-vertex ring around the view") << Sheet{circle(50, 50, 500, 2000)} << true;
    QTest::newRow("2000-vertex ring inside the view") << Sheet{circle(50, 50, 20, 2000)} << true;
}

void TestSheetGeometry::sheetsInView() {
    QFETCH(Sheet, sheet);
    QFETCH(bool, listed);
    SheetViewer v({sheet}, {QStringLiteral("09KD986C")});
    QStringList list;
    // 0 is the success result; an unlisted sheet still returns 0 with nothing appended.
    QCOMPARE(ListSheetNumbersInView(list, &v.viewer, kLayer, kField), 0);
    QCOMPARE(list, listed ? QStringList{QStringLiteral("09KD986C")} : QStringList{});
}

void TestSheetGeometry::sheetsInViewSortedOnce() {
    // Sheet "10" is met by all three tests, "9" by the vertex test, "a" and
    // "A" compare equal, the one without parts is never listed.
    SheetViewer v({{box(-50, -50, 60, 60)},
                   {box(10, 10, 20, 20)},
                   {box(30, 30, 40, 40)},
                   {box(70, 70, 80, 80)},
                   {},
                   {box(500, 500, 600, 600)}},
                  {QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("a"),
                   QStringLiteral("A"), QStringLiteral("empty"), QStringLiteral("far")});
    QStringList list;
    QCOMPARE(ListSheetNumbersInView(list, &v.viewer, kLayer, kField), 0);
    // The order is textual, so "10" precedes "9"; of the equal pair only "a", the one walked
    // first, remains.
    QCOMPARE(list, (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("a")}));

    // Numbers already in the caller's list are kept and not repeated.
    QStringList again{QStringLiteral("9")};
    QCOMPARE(ListSheetNumbersInView(again, &v.viewer, kLayer, kField), 0);
    QCOMPARE(again, (QStringList{QStringLiteral("10"), QStringLiteral("9"), QStringLiteral("a")}));
}

void TestSheetGeometry::sheetsInViewLayerLookup() {
    SheetViewer v({{box(10, 10, 20, 20)}}, {QStringLiteral("1")});
    QStringList list;
    // An unknown layer name is not an error: 0 and nothing added. Only a null viewer gives -1
    // here.
    QCOMPARE(ListSheetNumbersInView(list, &v.viewer, QStringLiteral("無い"), kField), 0);
    QVERIFY(list.isEmpty());
    QCOMPARE(ListSheetNumbersInView(list, nullptr, kLayer, kField), -1);

    // A raster layer bearing the name cannot be walked: a failed look-up.
    auto photo = std::make_unique<TGIS_LayerJPG>();
    photo->SetName(QStringLiteral("写真"));
    photo->SetPath(testsupport::sampleDir() + QStringLiteral("/2015/photo/09KD986C.jpg"));
    v.viewer.Add(std::move(photo));
    list = QStringList{QStringLiteral("keep")};
    // On -1 the caller's list is left exactly as it was.
    QCOMPARE(ListSheetNumbersInView(list, &v.viewer, QStringLiteral("写真"), kField), -1);
    QCOMPARE(list, QStringList{QStringLiteral("keep")});
    QCOMPARE(GetSheetNumberAtPoint(&v.viewer, QStringLiteral("写真"), kField, {15, 15}), QString());

    // Nothing in view: 0 and an empty list.
    v.viewer.SetVisibleExtent({1000, 1000, 1100, 1100});
    list.clear();
    QCOMPARE(ListSheetNumbersInView(list, &v.viewer, kLayer, kField), 0);
    QVERIFY(list.isEmpty());
}

void TestSheetGeometry::sheetAtPoint_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<QString>("expected");
    QTest::newRow("inside one") << 15.0 << 15.0 << QStringLiteral("A");
    // Both B (30..50) and C (40..60) contain (45,45); the later shape in the layer wins.
    QTest::newRow("overlap: the last walked") << 45.0 << 45.0 << QStringLiteral("C");
    QTest::newRow("no sheet there") << 90.0 << 10.0 << QString();
    QTest::newRow("second island") << 85.0 << 85.0 << QStringLiteral("D");
    // (25,75) lies in E's inner part (20..30, 72..80), which counts as a hole, so no sheet is
    // named.
    QTest::newRow("in the hole") << 25.0 << 75.0 << QString();
    // (12,88) is inside E's outer part (10..40, 70..95) but outside its hole.
    QTest::newRow("around the hole") << 12.0 << 88.0 << QStringLiteral("E");
    QTest::newRow("2000-vertex ring") << 60.0 << 5.0 << QStringLiteral("F");
}

void TestSheetGeometry::sheetAtPoint() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(QString, expected);
    SheetViewer v({{box(10, 10, 20, 20)},
                   {box(30, 30, 50, 50)},
                   {box(40, 40, 60, 60)},
                   {box(500, 500, 510, 510), box(80, 80, 90, 90)},
                   {box(10, 70, 40, 95), box(20, 72, 30, 80)},
                   {},
                   {circle(60, 5, 3, 2000)}},
                  {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"),
                   QStringLiteral("D"), QStringLiteral("E"), QStringLiteral("no parts"),
                   QStringLiteral("F")});
    // The empty QString() is the result whenever no sheet holds the point.
    QCOMPARE(GetSheetNumberAtPoint(&v.viewer, kLayer, kField, {x, y}), expected);
}

void TestSheetGeometry::sheetAtPointLayerLookup() {
    SheetViewer v({{box(10, 10, 20, 20)}}, {QStringLiteral("A")});
    // An empty layer name finds no layer and gives an empty result, the same as an unknown name or
    // a null viewer.
    QCOMPARE(GetSheetNumberAtPoint(&v.viewer, QString(), kField, {15, 15}), QString());
    QCOMPARE(GetSheetNumberAtPoint(&v.viewer, QStringLiteral("無い"), kField, {15, 15}), QString());
    QCOMPARE(GetSheetNumberAtPoint(nullptr, kLayer, kField, {15, 15}), QString());
    // A sheet out of view is not looked at.
    v.viewer.SetVisibleExtent({1000, 1000, 1100, 1100});
    QCOMPARE(GetSheetNumberAtPoint(&v.viewer, kLayer, kField, {15, 15}), QString());
}

QTEST_MAIN(TestSheetGeometry)
#include "test_sheet_geometry.moc"
