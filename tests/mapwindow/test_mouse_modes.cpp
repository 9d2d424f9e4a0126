/*
 * Exercises the map windows' click modes through real mouse events: single selection, stamping a
 * place, drawing the print area rectangle, and the status bar texts. Each test starts ToolsForms
 * with one or both windows loaded. It sets a click mode, either directly or through the print
 * form's button, and sends QTest mouse events to a viewer. It then checks shape selection, the
 * window's edits and grids, the print form's four extent edits, or grabbed pixels. The helpers in
 * the anonymous namespace read the extent edits, predict them from client points, and arm the
 * rectangle mode the way the print form's button does.
 */
#include "tools_fixture.h"

#include "mapwindow/mouse_modes.h"
#include "mapwindow/window_state.h"
#include "platform/format.h"
#include "platform/status_bar.h"

#include <QLineEdit>
#include <QTableWidget>

using toolsfixture::LocaleScope;
using toolsfixture::scopeMarker;
using toolsfixture::ToolsForms;

namespace {

// Reads the edits in the order Xmin, Ymin, Xmax, Ymax, the same order expectedTexts builds, so the
// two lists compare directly.
QStringList extentTexts() {
    return {frmPrint->editXmin->text(), frmPrint->editYmin->text(), frmPrint->editXmax->text(),
            frmPrint->editYmax->text()};
}

// The four extent texts expected for two client corners of viewer.
QStringList expectedTexts(TGIS_ViewerWnd* viewer, QPoint a, QPoint b) {
    // min and max make the texts independent of which corner comes first: corners (300,200) then
    // (100,100) give the same four texts as (100,100) then (300,200).
    const TGIS_Point pa = viewer->ScreenToMap(a), pb = viewer->ScreenToMap(b);
    return {platform::formatFixed(std::min(pa.X, pb.X), 3),
            platform::formatFixed(std::min(pa.Y, pb.Y), 3),
            platform::formatFixed(std::max(pa.X, pb.X), 3),
            platform::formatFixed(std::max(pa.Y, pb.Y), 3)};
}

// Clears the four edits so that any text seen afterwards was written by the mouse. Called_from is
// set to "GIS1" or "GIS2" before the button handler runs; in rectangleCycle, arming window 1 this
// way leaves ClickMode1 as PRINTAREA_SELECT_RECTANGLE_1.
void armRectangle(int windowNo) {
    // As the print button leaves the form: the coordinates loaded at start cleared.
    for (QLineEdit* edit : {frmPrint->editXmin, frmPrint->editYmin, frmPrint->editXmax,
                            frmPrint->editYmax})
        edit->clear();
    frmPrint->Called_from = QStringLiteral("GIS%1").arg(windowNo);
    frmPrint->bbtnSelectByMouseDragClick();
}

} // namespace

class TestMouseModes : public QObject {
    Q_OBJECT
private slots:
    void singleSelectClick_data();
    void singleSelectClick();
    void selectionReplacesEarlierOne();
    void basemapSelectsNothing();
    void stampInBothWindows();
    void rectangleCycle();
    void rectangleBothModesServeWindowOne();
    void rubberBandColourChanges();
    void statusBarTexts();
};

// Each row gives the clicked window, its click mode, whether the other window also gets a project,
// both viewers' modes, the mouse button, and whether the click is expected to select building 2.
void TestMouseModes::singleSelectClick_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("clickMode");
    QTest::addColumn<bool>("otherProject");
    QTest::addColumn<int>("mode1");
    QTest::addColumn<int>("mode2");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("acts");
    // Viewer modes and buttons are stored as int columns and cast back in singleSelectClick.
    const int select = int(TGIS_ViewerMode::Select), drag = int(TGIS_ViewerMode::Drag);
    QTest::newRow("window 1 selects")
        << 1 << "SINGLE_SELECT_1" << true << select << select << int(Qt::LeftButton) << true;
    QTest::newRow("other window empty")
        << 1 << "SINGLE_SELECT_1" << false << select << select << int(Qt::LeftButton) << false;
    QTest::newRow("right button") << 1 << "SINGLE_SELECT_1" << true << select << select
                                  << int(Qt::RightButton) << false;
    QTest::newRow("viewer in Drag")
        << 1 << "SINGLE_SELECT_1" << true << drag << select << int(Qt::LeftButton) << false;
    QTest::newRow("no click mode")
        << 1 << "" << true << select << select << int(Qt::LeftButton) << false;
    // Only the clicked viewer's mode matters: window 2 selects even though GIS1 is in Drag.
    QTest::newRow("window 2 with GIS1 dragging")
        << 2 << "SINGLE_SELECT_2" << true << drag << select << int(Qt::LeftButton) << true;
    QTest::newRow("window 2 in Drag")
        << 2 << "SINGLE_SELECT_2" << true << select << drag << int(Qt::LeftButton) << false;
}

void TestMouseModes::singleSelectClick() {
    QFETCH(int, window);
    QFETCH(QString, clickMode);
    QFETCH(bool, otherProject);
    QFETCH(int, mode1);
    QFETCH(int, mode2);
    QFETCH(int, button);
    QFETCH(bool, acts);
    ToolsForms forms;
    // A window is loaded when it is the clicked one or otherProject is set, so the row "other
    // window empty" loads only window 1.
    forms.start(window == 1 || otherProject, window == 2 || otherProject);
    ClickMode(window) = clickMode;
    ToolsForms::viewer(1)->SetMode(TGIS_ViewerMode(mode1));
    ToolsForms::viewer(2)->SetMode(TGIS_ViewerMode(mode2));
    TfrmChildGIS* w = MapWindow(window);

    // The click lands at the centre of building 2, converted from map to client pixels for the
    // clicked window.
    const QPoint at = ToolsForms::pixel(window, toolsfixture::buildingCentre(2));
    QTest::mouseClick(ToolsForms::viewer(window), Qt::MouseButton(button), {}, at);

    TGIS_LayerVector* layer = ToolsForms::buildings(window);
    QCOMPARE(layer->GetShape(2).IsSelected(), acts);
    QCOMPARE(w->editLayerName->text(), acts ? QStringLiteral("建物") : QString());
    QCOMPARE(w->editLayerUID->text(), acts ? QStringLiteral("2") : QString());
    // A selection fills the attribute grid to 4 rows; without one it keeps 2.
    QCOMPARE(w->StringGrid1->rowCount(), acts ? 4 : 2);
    if (acts) {
        QCOMPARE(w->StringGrid1->item(1, 1)->text(), QStringLiteral("公民館"));
        QCOMPARE(w->StringGrid2->columnWidth(0), 100);
        QCOMPARE(w->StringGrid2->columnWidth(1), 50);
        // The other window is left alone.
        QCOMPARE(MapWindow(3 - window)->editLayerName->text(), QString());
    }
}

// Building 1 and a basemap shape are selected beforehand. A click on building 3 must drop building
// 1 and leave the basemap's selection untouched.
void TestMouseModes::selectionReplacesEarlierOne() {
    ToolsForms forms;
    forms.start();
    ClickMode1 = QStringLiteral("SINGLE_SELECT_1");
    TGIS_LayerVector* layer = ToolsForms::buildings(1);
    auto* basemap =
        dynamic_cast<TGIS_LayerVector*>(ToolsForms::viewer(1)->Get(QStringLiteral("背景")));
    layer->GetShape(1).SetIsSelected(true);
    basemap->GetShape(1).SetIsSelected(true);

    const QPoint at = ToolsForms::pixel(1, toolsfixture::buildingCentre(3));
    QTest::mouseClick(ToolsForms::viewer(1), Qt::LeftButton, {}, at);
    QVERIFY(!layer->GetShape(1).IsSelected());
    QVERIFY(layer->GetShape(3).IsSelected());
    QVERIFY(basemap->GetShape(1).IsSelected());
    // The third building's values are null: the grid still lists its fields.
    QCOMPARE(frmChildGIS1->StringGrid1->rowCount(), 4);
    QCOMPARE(frmChildGIS1->StringGrid1->item(1, 1)->text(), QString());

    // A second click on the same building keeps it selected rather than toggling it off.
    QTest::mouseClick(ToolsForms::viewer(1), Qt::LeftButton, {}, at);
    QVERIFY(layer->GetShape(3).IsSelected());
}

void TestMouseModes::basemapSelectsNothing() {
    ToolsForms forms;
    forms.start();
    ClickMode1 = QStringLiteral("SINGLE_SELECT_1");
    // The name edit is pre-filled so that a click that selects nothing shows up as the text
    // staying unchanged.
    frmChildGIS1->editLayerName->setText(QStringLiteral("前の選択"));
    const QPoint at = ToolsForms::pixel(1, toolsfixture::basemapCentre());
    QTest::mouseClick(ToolsForms::viewer(1), Qt::LeftButton, {}, at);
    auto* basemap =
        dynamic_cast<TGIS_LayerVector*>(ToolsForms::viewer(1)->Get(QStringLiteral("背景")));
    QVERIFY(!basemap->GetShape(1).IsSelected());
    QCOMPARE(frmChildGIS1->editLayerName->text(), QStringLiteral("前の選択"));

    // Empty map: nothing either.
    QTest::mouseClick(ToolsForms::viewer(1), Qt::LeftButton, {},
                      ToolsForms::pixel(1, {-9500, -29800}));
    QCOMPARE(frmChildGIS1->editLayerName->text(), QStringLiteral("前の選択"));
}

void TestMouseModes::stampInBothWindows() {
    ToolsForms forms;
    forms.start();
    ClickMode2 = QStringLiteral("CHECK_PLACE_2");
    const QPoint at(37, 41);
    // The expected point is window 2's map point under (37,41), and the marker must sit there in
    // both viewers.
    const TGIS_Point expected = ToolsForms::viewer(2)->ScreenToMap(at);
    QTest::mouseClick(ToolsForms::viewer(2), Qt::LeftButton, {}, at);
    for (int n : {1, 2}) {
        const TGIS_Shape marker = scopeMarker(ToolsForms::viewer(n));
        QVERIFY(!marker.IsHidden());
        QCOMPARE(marker.GetPoint(0, 0).X, expected.X);
        QCOMPARE(marker.GetPoint(0, 0).Y, expected.Y);
    }
}

void TestMouseModes::rectangleCycle() {
    // German locale, so the extent texts use a comma as the decimal separator.
    LocaleScope localeScope(QLocale(QLocale::German, QLocale::Germany));
    ToolsForms forms;
    forms.start();
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    armRectangle(1);
    QCOMPARE(ClickMode1, QStringLiteral("PRINTAREA_SELECT_RECTANGLE_1"));
    QSignalSpy redraws(viewer, &TGIS_ViewerWnd::AfterUpdateEvent);

    // Idle: moves and mouse-ups write nothing.
    QTest::mouseMove(viewer, QPoint(50, 60));
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(50, 60));
    QCOMPARE(extentTexts(), QStringList(4, QString()));

    const QPoint a(100, 100), b(300, 200);
    // After the first click, operation_count is 1 while the rectangle waits for its second corner.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, a);
    QCOMPARE(frmChildGIS1->operation_count, 1);
    // The mouse-up of the first click writes a rectangle of no size.
    QCOMPARE(extentTexts(), expectedTexts(viewer, a, a));
    QCOMPARE(frmChildGIS1->StringGrid2->columnWidth(0), 100);

    QTest::mouseMove(viewer, QPoint(200, 150));
    QTest::mouseMove(viewer, b);
    // oldPos2 holds the last mouse position, which the rubber band is drawn to.
    QCOMPARE(frmChildGIS1->oldPos2, b);
    const QStringList drawn = extentTexts();
    QCOMPARE(drawn, expectedTexts(viewer, a, b));
    // Three decimals with the locale's separator.
    QVERIFY(drawn[0].contains(QRegularExpression(QStringLiteral("^-?\\d+,\\d{3}$"))));

    // The band shows over the cached picture between the two clicks.
    const QImage withBand = viewer->grab().toImage();
    // Pixel (200,100) lies on the top edge of the band from (100,100) to (300,200), so it differs
    // from the cached map picture there.
    QVERIFY(withBand.pixelColor(200, 100) != viewer->MapPicture().pixelColor(200, 100));

    // The second click ends the cycle: operation_count returns to 0 and the texts stay as drawn.
    QTest::mouseClick(viewer, Qt::LeftButton, {}, b);
    QCOMPARE(frmChildGIS1->operation_count, 0);
    QCOMPARE(extentTexts(), drawn);
    QTest::mouseMove(viewer, QPoint(20, 20));
    QCOMPARE(extentTexts(), drawn);
    const QImage withoutBand = viewer->grab().toImage();
    QCOMPARE(withoutBand.pixelColor(200, 100), viewer->MapPicture().pixelColor(200, 100));
    // Dragging the band never redrew the layers.
    QCOMPARE(redraws.size(), 0);
}

void TestMouseModes::rectangleBothModesServeWindowOne() {
    ToolsForms forms;
    forms.start();
    // Both windows are armed. The click in window 1 starts the band, and the later move over
    // window 2 is recorded in window 1's oldPos2, while window 2's stays at (0,0).
    armRectangle(2);
    armRectangle(1);
    QTest::mouseClick(ToolsForms::viewer(1), Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseMove(ToolsForms::viewer(2), QPoint(80, 70));
    QCOMPARE(frmChildGIS1->oldPos2, QPoint(80, 70));
    QCOMPARE(frmChildGIS2->oldPos2, QPoint(0, 0));
    // The expected texts use viewer 2's ScreenToMap for both corners.
    QCOMPARE(extentTexts(), expectedTexts(ToolsForms::viewer(2), QPoint(10, 10), QPoint(80, 70)));
    // A right-button mouse-up does nothing.
    frmPrint->editXmin->setText(QStringLiteral("kept"));
    QTest::mouseRelease(ToolsForms::viewer(1), Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(frmPrint->editXmin->text(), QStringLiteral("kept"));
}

void TestMouseModes::rubberBandColourChanges() {
    ToolsForms forms;
    forms.start();
    armRectangle(1);
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    QTest::mouseClick(viewer, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseMove(viewer, QPoint(120, 90));
    QSet<QRgb> colours;
    for (int i = 0; i < 4; ++i)
        colours << viewer->grab().toImage().pixel(20, 50);
    QVERIFY(colours.size() > 1);
}

void TestMouseModes::statusBarTexts() {
    ToolsForms forms;
    // Only window 1 gets a project; window 2 stays empty.
    forms.start(true, false);
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    QTest::mouseMove(viewer, QPoint(33, 44));
    const TGIS_Point p = viewer->ScreenToMap(QPoint(33, 44));
    QCOMPARE(frmChildGIS1->StatusBar1->panelText(0), platform::formatMapPosition(p.X, p.Y));
    QCOMPARE(frmChildGIS1->StatusBar1->panelText(1),
             platform::formatZoomInfo(viewer->Zoom(), viewer->ZoomEx(), viewer->ScaleAsText()));
    // An empty viewer keeps its status texts.
    frmChildGIS2->StatusBar1->setPanelText(0, QStringLiteral("前"));
    // Moving over the empty viewer 2 leaves its preset text in place.
    QTest::mouseMove(ToolsForms::viewer(2), QPoint(10, 10));
    QCOMPARE(frmChildGIS2->StatusBar1->panelText(0), QStringLiteral("前"));
}

QTEST_MAIN(TestMouseModes)
#include "test_mouse_modes.moc"
