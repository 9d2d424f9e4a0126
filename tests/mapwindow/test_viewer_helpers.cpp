/*
 * Qt Test cases for the map window helpers: RGB text parsing, wheel zoom about the mouse point,
 * the scope marker, filling and clearing attribute grids, result grid column widths, and shape
 * lookups by layer name and uid. Most cases start a fresh ToolsForms, whose two windows each open
 * a small project with the 建物 and 背景 layers. They then check both the helper's effect and the
 * messages the forms collected. Each data-driven case pairs a _data slot that adds QTest rows with
 * a slot that fetches one row per run, and LocaleScope resets the default locale to C when each
 * run ends.
 */
#include "tools_fixture.h"

#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "mapwindow/viewer_helpers.h"
#include "mapwindow/viewer_sync.h"
#include "mapwindow/window_state.h"
#include "platform/error.h"
#include "platform/status_bar.h"
#include "settings/settings_form.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QWheelEvent>

using toolsfixture::LocaleScope;
using toolsfixture::scopeMarker;
using toolsfixture::ToolsForms;

namespace {

// Texts of one column, one per row; a row with no item gives an empty string, so rows never filled
// and rows cleared to empty compare alike.
QStringList column(const QTableWidget* grid, int col) {
    QStringList texts;
    for (int row = 0; row < grid->rowCount(); ++row)
        texts << (grid->item(row, col) ? grid->item(row, col)->text() : QString());
    return texts;
}

// One wheel notch with the mouse at a client point of the viewer, as it
// reaches the map window after the viewer left it alone.
bool wheelOver(TGIS_ViewerWnd* viewer, const QPoint& at, int delta) {
    // Only the viewer named GIS1 maps to window 1; any other viewer is taken as window 2's.
    TfrmChildGIS* window = MapWindow(viewer->objectName() == QLatin1String("GIS1") ? 1 : 2);
    const QPoint global = viewer->mapToGlobal(at);
    // The event position is converted from the viewer's point into the window's coordinates
    // through the same global point, so the window's handler sees where the mouse is over the
    // viewer.
    QWheelEvent event(QPointF(window->mapFromGlobal(global)), QPointF(global), QPoint(),
                      QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    // Cleared first so that the return value tells only whether the window's handler accepted the
    // step.
    event.setAccepted(false);
    QApplication::sendEvent(window, &event);
    return event.isAccepted();
}

} // namespace

class TestViewerHelpers : public QObject {
    Q_OBJECT
private slots:
    void parseRgb_data();
    void parseRgb();
    void wheelZoom_data();
    void wheelZoom();
    void wheelOverEmptyViewerAndBadRate();
    void wheelOverInactiveWindowLeads();
    void scopeMarker_moveAndHide();
    void scopeMarker_withoutScopeLayer();
    void attributeText_data();
    void attributeText();
    void fillAttributeGrid();
    void fillAttributeGrid_realDataAndNoOwnFields();
    void clearAttributeGrid();
    void resultGridDetail_data();
    void resultGridDetail();
    void showShapeAttributesByUid();
    void selectShapeByUid();
    void zoomToShapeByUid();
};

void TestViewerHelpers::parseRgb_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("rgb");
    QTest::newRow("numbers") << "12:34:56" << true << QList<int>{12, 34, 56};
    QTest::newRow("default") << "255:0:0" << true << QList<int>{255, 0, 0};
    // No range check is made: 300 comes through as it is.
    QTest::newRow("out of range kept") << "300:0:0" << true << QList<int>{300, 0, 0};
    QTest::newRow("two fields") << "12:34" << false << QList<int>{};
    QTest::newRow("letter") << "12:x4:56" << false << QList<int>{};
    // An empty field is refused like a letter.
    QTest::newRow("empty field") << "12::56" << false << QList<int>{};
}

void TestViewerHelpers::parseRgb() {
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(QList<int>, rgb);
    // Starting at -1 shows that a successful parse writes all three values.
    int r = -1, g = -1, b = -1;
    if (!ok) {
        // A refused text throws platform::Error, and the out values are not checked then.
        QVERIFY_THROWS_EXCEPTION(platform::Error, ParseRGB(text, r, g, b));
        return;
    }
    ParseRGB(text, r, g, b);
    QCOMPARE((QList<int>{r, g, b}), rgb);
}

void TestViewerHelpers::wheelZoom_data() {
    QTest::addColumn<int>("delta");
    QTest::addColumn<QString>("rateIn");
    QTest::addColumn<QString>("rateOut");
    QTest::addColumn<double>("factor");
    QTest::addColumn<QLocale>("locale");
    // Delta -120 is one notch down; it multiplies the zoom by the zoom-in rate, while +120
    // multiplies it by the zoom-out rate.
    QTest::newRow("down enlarges by the zoom-in rate") << -120 << "1.20"
                                                       << "0.80" << 1.20 << QLocale::c();
    QTest::newRow("up reduces by the zoom-out rate") << 120 << "1.20"
                                                     << "0.80" << 0.80 << QLocale::c();
    // The rate texts are read in the default locale, so under German "1,5" means 1.5.
    QTest::newRow("locale decimal comma")
        << -120 << "1,5"
        << "0,5" << 1.5 << QLocale(QLocale::German, QLocale::Germany);
}

void TestViewerHelpers::wheelZoom() {
    QFETCH(int, delta);
    QFETCH(QString, rateIn);
    QFETCH(QString, rateOut);
    QFETCH(double, factor);
    QFETCH(QLocale, locale);
    // Set before the forms start and restored to C when the scope ends, so later rows are not
    // affected.
    LocaleScope localeScope(locale);
    ToolsForms forms;
    forms.start();
    frmSettings->editRateZoomin->setText(rateIn);
    frmSettings->editRateZoomout->setText(rateOut);
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    const QPoint at(40, 30);
    // The map point under the pixel before the step, used as the anchor to check after it.
    const TGIS_Point under = viewer->ScreenToMap(at);
    const double zoom = viewer->Zoom();

    QVERIFY(wheelOver(viewer, at, delta));
    QCOMPARE(viewer->Zoom(), zoom * factor);
    // The map point under the mouse stays under the mouse.
    const TGIS_Point after = viewer->ScreenToMap(at);
    // The tolerance shrinks as the zoom grows: at zoom 2 the point may move up to 0.5 map units.
    QVERIFY(std::abs(after.X - under.X) < 1 / viewer->Zoom());
    QVERIFY(std::abs(after.Y - under.Y) < 1 / viewer->Zoom());
}

void TestViewerHelpers::wheelOverEmptyViewerAndBadRate() {
    ToolsForms forms;
    // Window 2 starts without a project, so its viewer has no layers.
    forms.start(true, false);
    // An empty viewer: nothing zooms and the step stays unhandled.
    bool handled = false;
    // FormMouseWheelDown takes a global position and reports through handled; over an empty viewer
    // it leaves handled false.
    FormMouseWheelDown(*MapWindow(2), ToolsForms::viewer(2)->mapToGlobal(QPoint(5, 5)), handled);
    QVERIFY(!handled);
    // The same step through a real event is not accepted by the window.
    QVERIFY(!wheelOver(ToolsForms::viewer(2), QPoint(5, 5), -120));

    // A rate that is no number: one error box per step, and no zoom.
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    const double zoom = viewer->Zoom();
    frmSettings->editRateZoomin->setText(QStringLiteral("abc"));
    // Called directly, the bad rate throws platform::Error to the caller.
    QVERIFY_THROWS_EXCEPTION(platform::Error, FormMouseWheelDown(*MapWindow(1), QPoint(), handled));
    // Cleared so that only the box raised by the event-driven step is counted.
    forms.forms.messages.clear();
    // Through the event path the error is shown as one message instead of escaping, and the zoom
    // stays as it was.
    wheelOver(viewer, QPoint(10, 10), -120);
    QCOMPARE(forms.forms.messages, QStringList{QStringLiteral("'abc' は数値ではありません")});
    QCOMPARE(viewer->Zoom(), zoom);
}

void TestViewerHelpers::wheelOverInactiveWindowLeads() {
    ToolsForms forms;
    forms.start();
    // Window 1 is made active before the wheel goes over window 2.
    frmMain->V1Click();
    ToolsForms::settle();
    QCOMPARE(ActiveWindowNo, 1);
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(2);
    // A point away from the centre, so that anchoring on the mouse differs from zooming about the
    // centre.
    const QPoint at(viewer->width() / 4, viewer->height() / 3);
    const TGIS_Point under = viewer->ScreenToMap(at);
    const double zoom = viewer->Zoom();

    // One step over the inactive window both activates it and zooms it; the rates are not set
    // here, so the factor expected is 1.20.
    QVERIFY(wheelOver(viewer, at, -120));
    QCOMPARE(ActiveWindowNo, 2);
    // Status bar panel 4 shows the number of the active window.
    QCOMPARE(frmMain->StatusBar1->panelText(4), QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:2"));
    QCOMPARE(viewer->Zoom(), zoom * 1.20);
    const TGIS_Point after = viewer->ScreenToMap(at);
    QVERIFY(std::abs(after.X - under.X) < 1 / viewer->Zoom());
    QVERIFY(std::abs(after.Y - under.Y) < 1 / viewer->Zoom());

    // Window 1 follows window 2 to the same place and scale.
    ToolsForms::settle();
    TGIS_ViewerWnd* other = ToolsForms::viewer(1);
    QCOMPARE(other->Zoom(), viewer->Zoom());
    // The centres are compared within 1e-6 map units rather than exactly.
    QVERIFY(std::abs(other->Center().X - viewer->Center().X) < 1e-6);
    QVERIFY(std::abs(other->Center().Y - viewer->Center().Y) < 1e-6);
}

void TestViewerHelpers::scopeMarker_moveAndHide() {
    ToolsForms forms;
    forms.start();
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    // A point inside the project view that has fractions, to check that the coordinates are stored
    // exactly.
    const TGIS_Point target{-9800.5, -29950.25};
    // Hiding first gives a known starting state, whatever the project loaded.
    HideScopeMarker(viewer);
    QVERIFY(scopeMarker(viewer).IsHidden());
    MoveScopeMarker(viewer, target);
    const TGIS_Shape marker = scopeMarker(viewer);
    QVERIFY(!marker.IsHidden());
    QCOMPARE(marker.GetPoint(0, 0).X, target.X);
    QCOMPARE(marker.GetPoint(0, 0).Y, target.Y);
    // The marker point is stored with Z 0.
    QCOMPARE(marker.GetPoint3D(0, 0).Z, 0.0);
    HideScopeMarker(viewer);
    QVERIFY(scopeMarker(viewer).IsHidden());
    // Neither call shows a message.
    QVERIFY(forms.forms.messages.isEmpty());
}

void TestViewerHelpers::scopeMarker_withoutScopeLayer() {
    ToolsForms forms;
    // Neither window opens a project; window 1 then opens a bare shapefile and window 2 stays
    // empty.
    forms.start(true, false);
    // A shapefile opened alone carries no working layers.
    ToolsForms::viewer(1)->Open(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    // Without a scope layer both calls do nothing, in a loaded viewer and in an empty one alike.
    for (TGIS_ViewerWnd* viewer : {ToolsForms::viewer(1), ToolsForms::viewer(2)}) {
        MoveScopeMarker(viewer, {1, 2});
        HideScopeMarker(viewer);
    }
    // A null viewer is accepted as well.
    MoveScopeMarker(nullptr, {1, 2});
    HideScopeMarker(nullptr);
    QVERIFY(forms.forms.messages.isEmpty());
}

void TestViewerHelpers::attributeText_data() {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("text");
    const QLocale german(QLocale::German, QLocale::Germany);
    QTest::newRow("invalid") << QVariant() << QLocale::c() << "";
    // A null QString variant shows empty, like an invalid one.
    QTest::newRow("null text") << QVariant(QMetaType::fromType<QString>()) << QLocale::c() << "";
    QTest::newRow("text") << QVariant(QStringLiteral("公民館")) << QLocale::c() << "公民館";
    // Integers are written without group separators, even under German.
    QTest::newRow("integer") << QVariant(qint64(1234567)) << german << "1234567";
    // Decimals use the default locale's separator.
    QTest::newRow("decimal, locale comma") << QVariant(240.25) << german << "240,25";
    // Booleans come out capitalised as True.
    QTest::newRow("boolean") << QVariant(true) << QLocale::c() << "True";
    // A type with no text conversion gives an empty string rather than an error.
    QTest::newRow("unconvertible") << QVariant(QPoint(1, 2)) << QLocale::c() << "";
}

void TestViewerHelpers::attributeText() {
    QFETCH(QVariant, value);
    QFETCH(QLocale, locale);
    QFETCH(QString, text);
    LocaleScope localeScope(locale);
    QCOMPARE(AttributeText(value), text);
}

void TestViewerHelpers::fillAttributeGrid() {
    ToolsForms forms;
    forms.start();
    QTableWidget* grid = frmChildGIS1->StringGrid1;
    // Nine rows with a stale last cell check that filling trims the grid to the header plus one
    // row per field.
    grid->setRowCount(9);
    grid->setItem(8, 0, new QTableWidgetItem(QStringLiteral("stale")));
    TGIS_LayerVector* layer = ToolsForms::buildings(1);

    // Row 0 is the header pair; then comes one row per field in layer order, with names in column
    // 0 and values in column 1.
    FillAttributeGrid(grid, layer->GetShape(1));
    QCOMPARE(column(grid, 0), (QStringList{"(項目)", "名称", "階数", "面積"}));
    QCOMPARE(column(grid, 1), (QStringList{"(内容)", "みどり町役場", "3", "812.5"}));

    // Null values show empty; the other fields are still listed.
    FillAttributeGrid(grid, layer->GetShape(3));
    QCOMPARE(column(grid, 0), (QStringList{"(項目)", "名称", "階数", "面積"}));
    QCOMPARE(column(grid, 1), (QStringList{"(内容)", "", "", ""}));

    // A null shape and a null grid are both ignored, so the grid keeps the four rows of the last
    // fill.
    FillAttributeGrid(grid, TGIS_Shape());
    FillAttributeGrid(nullptr, layer->GetShape(1));
    QCOMPARE(grid->rowCount(), 4);
}

void TestViewerHelpers::fillAttributeGrid_realDataAndNoOwnFields() {
    // A standalone grid and viewer, with no forms started; the grid's two rows grow to fit the
    // fields.
    QTableWidget grid(2, 2);
    TGIS_ViewerWnd viewer;
    viewer.Open(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    // The opened shapefile is the viewer's first item.
    auto* poly = dynamic_cast<TGIS_LayerVector*>(viewer.Items().front());
    FillAttributeGrid(&grid, poly->GetShape(1));
    QCOMPARE(column(&grid, 0), (QStringList{"(項目)", "AREA", "EAS_ID", "PRFEDEA"}));
    QCOMPARE(column(&grid, 1), (QStringList{"(内容)", "215229.266", "168", "35043411"}));

    // A layer with no attribute fields; its one point shape gives only the header row.
    auto bare = std::make_unique<TGIS_LayerVector>();
    bare->SetName(QStringLiteral("bare"));
    TGIS_Shape point = bare->CreateShape(TGIS_ShapeType::Point);
    // The point is added between locking and unlocking the extent.
    point.Lock(TGIS_Lock::Extent);
    point.AddPoint({1, 1});
    point.Unlock();
    FillAttributeGrid(&grid, point);
    QCOMPARE(column(&grid, 0), QStringList{"(項目)"});
}

void TestViewerHelpers::clearAttributeGrid() {
    QTableWidget grid(5, 2);
    grid.setItem(3, 1, new QTableWidgetItem(QStringLiteral("x")));
    // Clearing leaves the header row and one empty row, and keeps the grid enabled.
    ClearAttributeGrid(&grid);
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(column(&grid, 0), (QStringList{"(項目)", ""}));
    QCOMPARE(column(&grid, 1), (QStringList{"(内容)", ""}));
    QVERIFY(grid.isEnabled());
    // A null grid is ignored.
    ClearAttributeGrid(nullptr);
}

void TestViewerHelpers::resultGridDetail_data() {
    QTest::addColumn<int>("detailed");
    QTest::addColumn<int>("width0");
    QTest::addColumn<int>("width1");
    // A value of 0 sets columns 0 and 1 to width 0; any nonzero value sets them to 100 and 50.
    QTest::newRow("simple") << 0 << 0 << 0;
    QTest::newRow("detailed") << 1 << 100 << 50;
    QTest::newRow("any other value") << 2 << 100 << 50;
}

void TestViewerHelpers::resultGridDetail() {
    QFETCH(int, detailed);
    QFETCH(int, width0);
    QFETCH(int, width1);
    QTableWidget grid(2, 3);
    // Column 2 starts at 64 to show that it is left alone.
    grid.setColumnWidth(2, 64);
    SetResultGridDetail(&grid, detailed);
    QCOMPARE(grid.columnWidth(0), width0);
    QCOMPARE(grid.columnWidth(1), width1);
    QCOMPARE(grid.columnWidth(2), 64);
}

void TestViewerHelpers::showShapeAttributesByUid() {
    ToolsForms forms;
    forms.start();
    // The window is chosen by number, not by the viewer.
    ShowShapeAttributesByUid(ToolsForms::viewer(1), QStringLiteral("建物"), 2, 2);
    QCOMPARE(column(frmChildGIS2->StringGrid1, 1),
             (QStringList{"(内容)", "公民館", "2", "240.25"}));
    QCOMPARE(frmChildGIS1->StringGrid1->rowCount(), 2);

    // A missing uid or layer keeps the rows, silently.
    ShowShapeAttributesByUid(ToolsForms::viewer(1), QStringLiteral("建物"), 99, 2);
    ShowShapeAttributesByUid(ToolsForms::viewer(1), QStringLiteral("無い"), 1, 2);
    ShowShapeAttributesByUid(ToolsForms::viewer(1), QStringLiteral("建物"), -5, 2);
    QCOMPARE(column(frmChildGIS2->StringGrid1, 1),
             (QStringList{"(内容)", "公民館", "2", "240.25"}));
    QVERIFY(forms.forms.messages.isEmpty());
}

void TestViewerHelpers::selectShapeByUid() {
    ToolsForms forms;
    forms.start();
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    TGIS_LayerVector* layer = ToolsForms::buildings(1);

    // Uid 1, then uid 3 twice with flags 1 and 0, leaves 1 and 3 selected and 2 not, so none of
    // the later calls drops uid 1 from the selection.
    SelectShapeByUid(viewer, QStringLiteral("建物"), 1, 0);
    SelectShapeByUid(viewer, QStringLiteral("建物"), 3, 1);
    SelectShapeByUid(viewer, QStringLiteral("建物"), 3, 0);
    QVERIFY(layer->GetShape(1).IsSelected());
    QVERIFY(!layer->GetShape(2).IsSelected());
    QVERIFY(layer->GetShape(3).IsSelected());
    // The viewer is not left locked after the calls.
    QVERIFY(!viewer->IsLocked());

    // An unknown uid in a loaded layer is passed over silently.
    SelectShapeByUid(viewer, QStringLiteral("建物"), 77, 1);
    QVERIFY(forms.forms.messages.isEmpty());

    // An unknown layer name shows one message naming the layer.
    SelectShapeByUid(viewer, QStringLiteral("道路"), 1, 0);
    QCOMPARE(forms.forms.messages, QStringList{QStringLiteral("道路が読み込まれていません")});
    QVERIFY(!viewer->IsLocked());

    // A raster layer holds no shapes: nothing, no message.
    auto raster = std::make_unique<TGIS_LayerTIFF>();
    raster->SetPath(testsupport::realData(QStringLiteral("gdal-raster-georef/byte.tif")));
    raster->SetName(QStringLiteral("写真"));
    // The viewer takes ownership of the raster layer through the moved unique_ptr.
    viewer->Add(std::move(raster));
    forms.forms.messages.clear();
    // A layer that is not vector is skipped by both helpers without a message.
    SelectShapeByUid(viewer, QStringLiteral("写真"), 1, 1);
    ZoomToShapeByUid(viewer, QStringLiteral("写真"), 1, QStringLiteral("1:1000"));
    QVERIFY(forms.forms.messages.isEmpty());
    QVERIFY(!viewer->IsLocked());
}

void TestViewerHelpers::zoomToShapeByUid() {
    ToolsForms forms;
    forms.start();
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);

    // Centres the view on building 2, as given by buildingCentre, at the scale text given.
    ZoomToShapeByUid(viewer, QStringLiteral("建物"), 2, QStringLiteral("1:1000"));
    const TGIS_Point centre = toolsfixture::buildingCentre(2);
    QVERIFY(std::abs(viewer->Center().X - centre.X) < 1e-6);
    QVERIFY(std::abs(viewer->Center().Y - centre.Y) < 1e-6);
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:1000"));
    QVERIFY(!viewer->IsLocked());

    const TGIS_Extent before = viewer->VisibleExtent();
    // For an unknown uid neither the extent nor the scale changes.
    ZoomToShapeByUid(viewer, QStringLiteral("建物"), 42, QStringLiteral("1:500"));
    QCOMPARE(viewer->VisibleExtent().XMin, before.XMin);
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:1000"));

    // An unknown layer shows the message naming it and leaves the viewer unlocked.
    ZoomToShapeByUid(viewer, QStringLiteral("無い"), 1, QStringLiteral("1:500"));
    QCOMPARE(forms.forms.messages, QStringList{QStringLiteral("無いが読み込まれていません")});
    QVERIFY(!viewer->IsLocked());

    // The viewer refuses the scale text: the error reaches the caller, the lock does not stay.
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception, ZoomToShapeByUid(viewer, QStringLiteral("建物"), 1,
                                                              QStringLiteral("縮尺")));
    // The refused scale text throws EGIS_Exception, which passes through to the caller, and the
    // viewer is still unlocked afterwards.
    QVERIFY(!viewer->IsLocked());
}

// QTEST_MAIN creates the application and runs every private slot; the moc include supplies the
// meta-object the slots need.
QTEST_MAIN(TestViewerHelpers)
#include "test_viewer_helpers.moc"
