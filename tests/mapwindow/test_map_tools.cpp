/*
 * Qt Test suite for the map window tools. Each test builds a ToolsForms fixture and starts its
 * forms. It then drives buttons, popup actions, grid events and combo signals of map windows 1 and
 * 2, and checks widget geometry, viewer mode, scale and extent, ini contents and globals such as
 * ClickMode, SearchWindowNo and WindowSetting. Data-driven slots pair a _data method with the test
 * of the same name through QFETCH. Tests that install hooks (setScaleQuestion,
 * AttachSheetsInViewFor) set them back to null after use.
 */
#include "tools_fixture.h"

#include "app/main_form.h"
#include "gis/errors.h"
#include "mapwindow/map_tool_hooks.h"
#include "mapwindow/viewer_helpers.h"
#include "mapwindow/window_state.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/status_bar.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

using toolsfixture::scopeMarker;
using toolsfixture::ToolsForms;

namespace {

// answer is what the replacement scale prompt returns. A null QString makes it return the preset
// unchanged, as a cancelled prompt would.
QString answer;
// presetSeen holds the last preset passed to the prompt, so a test can check what default the
// tools offered.
QString presetSeen;
// The first two arguments are ignored; only the preset matters to the tests.
QString answerScale(const QString&, const QString&, const QString& preset) {
    presetSeen = preset;
    return answer.isNull() ? preset : answer;
}

// One result row of the search for window n: layer text, uid text, information.
void putResultRow(int windowNo, int row, const QString& layer, const QString& uid) {
    QTableWidget* grid = MapWindow(windowNo)->StringGrid2;
    // Grows the grid to at least row + 2 rows, leaving one empty row below the written one. Row 1
    // makes 3 rows, and row 2 stays empty for doubleClickEdgeCases to click. A grid that is
    // already larger is never shrunk.
    grid->setRowCount(std::max(grid->rowCount(), row + 2));
    grid->setItem(row, 0, new QTableWidgetItem(layer));
    grid->setItem(row, 1, new QTableWidgetItem(uid));
    grid->setItem(row, 2, new QTableWidgetItem(QStringLiteral("値")));
    // Makes the written row current, since the double-click and page-switch tests act on the
    // current row.
    grid->setCurrentCell(row, 1);
}

} // namespace

// Each private slot runs as one test under QTEST_MAIN. A slot ending in _data supplies the rows
// for the slot of the same name.
class TestMapTools : public QObject {
    Q_OBJECT
private slots:
    void legendPanelToggle_data();
    void legendPanelToggle();
    void legendPanelTwoPressesAndRestart();
    void popupMenuAndFixedScales();
    void typedScale();
    void modeCommands_data();
    void modeCommands();
    void freeAndRelease();
    void printButton();
    void aerialSingleMode();
    void searchButtonAndLegend();
    void doubleClickActions_data();
    void doubleClickActions();
    void doubleClickEdgeCases();
    void attributePageSwitch();
    void resultDisplayPick();
};

void TestMapTools::legendPanelToggle_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("after");
    // start is the width set before the press, and after is the expected width. Widths 0 and 1
    // count as closed and open to 230. Any width of 2 or more closes to 1.
    QTest::newRow("0 opens") << 0 << 230;
    QTest::newRow("1 opens") << 1 << 230;
    QTest::newRow("2 closes") << 2 << 1;
    QTest::newRow("150 closes") << 150 << 1;
    QTest::newRow("300 closes") << 300 << 1;
}

void TestMapTools::legendPanelToggle() {
    QFETCH(int, start);
    QFETCH(int, after);
    ToolsForms forms;
    forms.start(false, false);
    frmChildGIS2->setLegendPanelWidth(start);
    // Closed is one pixel, also for the start width 0 of a missing ini key.
    QTRY_COMPARE(frmChildGIS2->PanelLayerAll->width(), std::max(start, 1));
    frmChildGIS2->bbtnLayerPanelChange->click();
    // The widget as the user sees it: the splitter once held it at its
    // controls' smallest width and never closed it.
    QTRY_COMPARE(frmChildGIS2->PanelLayerAll->width(), after);
    // legendPanelWidth() must report the same width the widget shows.
    QCOMPARE(frmChildGIS2->legendPanelWidth(), after);
}

void TestMapTools::legendPanelTwoPressesAndRestart() {
    ToolsForms forms;
    forms.start();
    TfrmChildGIS* window = frmChildGIS1;
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    // The panel starts closed at one pixel, checked below once the extent has been taken.
    const int closed = window->PanelLayerAll->width();
    const QSize mapSize = viewer->size();

    const TGIS_Extent extent = viewer->VisibleExtent();
    QCOMPARE(closed, 1);

    window->bbtnLayerPanelChange->click();
    QTRY_COMPARE(window->PanelLayerAll->width(), 230);
    // The viewer loses the opened width minus the closed pixel. With a 230 panel it narrows by
    // 229.
    QTRY_COMPARE(viewer->width(), mapSize.width() - 230 + 1);
    window->bbtnLayerPanelChange->click();
    QTRY_COMPARE(window->PanelLayerAll->width(), closed);
    QTRY_COMPARE(viewer->size(), mapSize);
    ToolsForms::settle();
    // After the open-and-close round trip the visible extent must equal the one before. This shows
    // the close restores the map view, not only the viewer's size.
    QCOMPARE(viewer->VisibleExtent().XMin, extent.XMin);
    QCOMPARE(viewer->VisibleExtent().YMax, extent.YMax);
    QCOMPARE(viewer->VisibleExtent().XMax, extent.XMax);

    // The width written at exit is the panel's own, and it comes back.
    window->bbtnLayerPanelChange->click();
    QTRY_COMPARE(window->PanelLayerAll->width(), 230);
    // Stopping the forms writes the ini. The width is read back from the section and key shown,
    // with -1 as default so a missing key cannot pass.
    forms.forms.stop();
    QCOMPARE(platform::TIniFile(forms.forms.iniPath())
                 .ReadInteger(QStringLiteral("作業環境"),
                              QStringLiteral("レイヤーレジェンドパネル１の幅"), -1),
             230);
    // Restarting restores the open 230. Closing and restarting restores 1, and a press after that
    // restart still opens to 230.
    forms.start();
    QTRY_COMPARE(frmChildGIS1->PanelLayerAll->width(), 230);
    frmChildGIS1->bbtnLayerPanelChange->click();
    QTRY_COMPARE(frmChildGIS1->PanelLayerAll->width(), 1);
    forms.forms.stop();
    forms.start();
    QTRY_COMPARE(frmChildGIS1->PanelLayerAll->width(), 1);
    frmChildGIS1->bbtnLayerPanelChange->click();
    QTRY_COMPARE(frmChildGIS1->PanelLayerAll->width(), 230);
}

void TestMapTools::popupMenuAndFixedScales() {
    ToolsForms forms;
    forms.start();
    TMapWindowTools* tools = ToolsForms::tools(1);
    const QStringList scales = TMapWindowTools::FixedScales();
    // Eleven fixed scales, with 1:600 directly after 1:500. The search-scale combo must list
    // exactly these strings in the same order.
    QCOMPARE(scales.size(), 11);
    QCOMPARE(scales.indexOf(QStringLiteral("1:600")), scales.indexOf(QStringLiteral("1:500")) + 1);
    QStringList comboItems;
    for (int i = 0; i < frmChildGIS1->cmbScaleForSearch->count(); ++i)
        comboItems << frmChildGIS1->cmbScaleForSearch->itemText(i);
    QCOMPARE(comboItems, scales);

    // Actions are looked up by object name through tools->action.
    QCOMPARE(tools->action(QStringLiteral("popMenuFree"))->text(), QStringLiteral("解除(&K)"));
    QCOMPARE(tools->action(QStringLiteral("W1"))->text(),
             QStringLiteral("航空写真を個別に表示(&W)"));
    // A fixed-scale item sets the viewer scale to that item's text, checked for a small and a
    // large item.
    tools->action(QStringLiteral("popMenuItem1_600"))->trigger();
    QCOMPARE(ToolsForms::viewer(1)->ScaleAsText(), QStringLiteral("1:600"));
    tools->action(QStringLiteral("popMenuItem1_100000"))->trigger();
    QCOMPARE(ToolsForms::viewer(1)->ScaleAsText(), QStringLiteral("1:100000"));
}

void TestMapTools::typedScale() {
    ToolsForms forms;
    forms.start();
    // Replaces the scale prompt with answerScale, so the test picks the reply through answer.
    TMapWindowTools::setScaleQuestion(answerScale);
    TGIS_ViewerWnd* viewer = ToolsForms::viewer(1);
    TMapWindowTools* tools = ToolsForms::tools(1);

    answer = QStringLiteral("1:2500");
    tools->popMenuItemInputClick();
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:2500"));

    // Cancelled: the preset goes back to the viewer unchanged.
    answer = QString();
    tools->popMenuItemInputClick();
    // The prompt was offered the viewer's current scale, 1:2500, as its preset.
    QCOMPARE(presetSeen, QStringLiteral("1:2500"));
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:2500"));

    answer = QStringLiteral("だいたい");
    // A reply that is no scale makes the click handler throw EGIS_Exception when it is called
    // directly.
    QVERIFY_THROWS_EXCEPTION(EGIS_Exception, tools->popMenuItemInputClick());
    // From the menu the error is shown and the scale stays.
    tools->action(QStringLiteral("popMenuItemInput"))->trigger();
    // messages collects the errors shown; the menu path adds exactly one.
    QCOMPARE(forms.forms.messages.size(), 1);
    QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:2500"));
    TMapWindowTools::setScaleQuestion(nullptr);
}

void TestMapTools::modeCommands_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("clickMode");
    QTest::addColumn<int>("mode");
    // Modes are stored as int so the enum fits a test column. Select and confirm set ClickMode to
    // a text numbered by the window and switch the viewer to Select. Pan and the zoom items leave
    // ClickMode at its marker and set their own viewer mode.
    const int select = int(TGIS_ViewerMode::Select);
    QTest::newRow("select 1") << 1 << "popMenuSelect"
                              << "SINGLE_SELECT_1" << select;
    QTest::newRow("confirm 1") << 1 << "popMenuCheckPlace"
                               << "CHECK_PLACE_1" << select;
    QTest::newRow("confirm 2") << 2 << "popMenuCheckPlace"
                               << "CHECK_PLACE_2" << select;
    QTest::newRow("pan keeps") << 2 << "popMenuPan"
                               << "before" << int(TGIS_ViewerMode::Drag);
    QTest::newRow("zoom keeps") << 1 << "popMenuZoom"
                                << "before" << int(TGIS_ViewerMode::Zoom);
    QTest::newRow("zoomEx keeps") << 1 << "popMenuZoomEx"
                                  << "before" << int(TGIS_ViewerMode::ZoomEx);
}

void TestMapTools::modeCommands() {
    QFETCH(int, window);
    QFETCH(QString, item);
    QFETCH(QString, clickMode);
    QFETCH(int, mode);
    ToolsForms forms;
    forms.start();
    // ClickMode starts at a marker text so rows that leave it alone can be told apart. The viewer
    // starts in Drag so a change to Select or Zoom shows.
    ClickMode(window) = QStringLiteral("before");
    ToolsForms::viewer(window)->SetMode(TGIS_ViewerMode::Drag);
    ToolsForms::tools(window)->action(item)->trigger();
    QCOMPARE(ClickMode(window), clickMode);
    QCOMPARE(int(ToolsForms::viewer(window)->Mode()), mode);
    // 3 - window is the other window: 2 for window 1 and 1 for window 2. Its ClickMode must stay
    // empty.
    QCOMPARE(ClickMode(3 - window), QString());

    // The buttons do the same as their menu items.
    MapWindow(window)->bbtnCheckPlace->click();
    QCOMPARE(ClickMode(window), QStringLiteral("CHECK_PLACE_%1").arg(window));
    // Pan changes the mode between the two buttons, so the select button is seen switching back to
    // Select.
    MapWindow(window)->bbtnPan->click();
    MapWindow(window)->bbtnSelectSingle->click();
    QCOMPARE(ClickMode(window), QStringLiteral("SINGLE_SELECT_%1").arg(window));
    QCOMPARE(ToolsForms::viewer(window)->Mode(), TGIS_ViewerMode::Select);
    const double zoom = ToolsForms::viewer(window)->Zoom();
    MapWindow(window)->bbtnZoomin->click();
    // Zoom in doubles the zoom and zoom out halves it back, compared exactly against the start
    // value.
    QCOMPARE(ToolsForms::viewer(window)->Zoom(), zoom * 2);
    MapWindow(window)->bbtnZoomout->click();
    QCOMPARE(ToolsForms::viewer(window)->Zoom(), zoom);
}

void TestMapTools::freeAndRelease() {
    ToolsForms forms;
    forms.start();
    TGIS_LayerVector* layer = ToolsForms::buildings(1);
    // prepare puts both windows in the same state. It moves the scope markers, selects uid 1 of
    // the building layer, and fills window 1's attribute grid and its name and uid edits.
    const auto prepare = [&] {
        MoveScopeMarker(ToolsForms::viewer(1), {-9990, -29990});
        MoveScopeMarker(ToolsForms::viewer(2), {-9990, -29990});
        SelectShapeByUid(ToolsForms::viewer(1), QStringLiteral("建物"), 1, 0);
        SelectShapeByUid(ToolsForms::viewer(2), QStringLiteral("建物"), 1, 0);
        FillAttributeGrid(frmChildGIS1->StringGrid1, layer->GetShape(1));
        frmChildGIS1->editLayerName->setText(QStringLiteral("建物"));
        frmChildGIS1->editLayerUID->setText(QStringLiteral("1"));
    };
    ClickMode1 = QStringLiteral("SINGLE_SELECT_1");
    prepare();
    // The free-select button deselects the shape but keeps the scope marker, the 4-row attribute
    // grid and the edits.
    frmChildGIS1->bbtnFreeSelect->click();
    QVERIFY(!layer->GetShape(1).IsSelected());
    QVERIFY(!scopeMarker(ToolsForms::viewer(1)).IsHidden());
    QCOMPARE(frmChildGIS1->StringGrid1->rowCount(), 4);
    QCOMPARE(frmChildGIS1->editLayerUID->text(), QStringLiteral("1"));

    prepare();
    // The popup Free item hides the scope markers of both windows and keeps ClickMode1. The
    // emptied attribute grid has 2 rows.
    ToolsForms::tools(1)->action(QStringLiteral("popMenuFree"))->trigger();
    QVERIFY(scopeMarker(ToolsForms::viewer(1)).IsHidden());
    QVERIFY(scopeMarker(ToolsForms::viewer(2)).IsHidden());
    QVERIFY(!layer->GetShape(1).IsSelected());
    // Only this window is deselected and cleared.
    QVERIFY(ToolsForms::buildings(2)->GetShape(1).IsSelected());
    QCOMPARE(frmChildGIS1->StringGrid1->rowCount(), 2);
    QCOMPARE(frmChildGIS1->editLayerName->text(), QString());
    QCOMPARE(frmChildGIS1->editLayerUID->text(), QString());
    QCOMPARE(ClickMode1, QStringLiteral("SINGLE_SELECT_1"));
}

void TestMapTools::printButton() {
    ToolsForms forms;
    forms.start();
    QVERIFY(!frmPrint->isVisible());
    QCOMPARE(frmPrint->Called_from, QString());
    frmChildGIS2->bbtnPrint->click();
    QVERIFY(frmPrint->isVisible());
    QCOMPARE(frmPrint->Called_from, QStringLiteral("GIS2"));
    // Filling the range edits lets the next open show whether they are emptied.
    for (QLineEdit* edit :
         {frmPrint->editXmin, frmPrint->editYmin, frmPrint->editXmax, frmPrint->editYmax})
        edit->setText(QStringLiteral("1,000"));
    // An open form is emptied and placed again.
    frmChildGIS1->bbtnPrint->click();
    QCOMPARE(frmPrint->Called_from, QStringLiteral("GIS1"));
    for (QLineEdit* edit :
         {frmPrint->editXmin, frmPrint->editYmin, frmPrint->editXmax, frmPrint->editYmax})
        QCOMPARE(edit->text(), QString());
    const QRect main = frmMain->frameGeometry();
    // The print form's left edge is placed 5 pixels right of the main form's frame.
    QCOMPARE(frmPrint->frameGeometry().left(), main.left() + 5);
}

void TestMapTools::aerialSingleMode() {
    ToolsForms forms;
    forms.start();
    ClickMode1 = QStringLiteral("SINGLE_SELECT_1");
    ToolsForms::viewer(1)->SetMode(TGIS_ViewerMode::Drag);
    // W1 sets window 1's CURRENT_mode and puts its viewer in Select. Window 2's setting and
    // ClickMode1 stay as they were, and status panel 1 shows the prompt.
    ToolsForms::tools(1)->action(QStringLiteral("W1"))->trigger();
    QCOMPARE(WindowSetting1.CURRENT_mode, QStringLiteral("ATTACH_RASTER_SINGLE_IN_POLYGON"));
    QCOMPARE(WindowSetting2.CURRENT_mode, QString());
    QCOMPARE(ToolsForms::viewer(1)->Mode(), TGIS_ViewerMode::Select);
    QCOMPARE(ClickMode1, QStringLiteral("SINGLE_SELECT_1"));
    QCOMPARE(frmMain->StatusBar1->panelText(1),
             QStringLiteral("航空写真を表示する箇所をクリックしてください"));
    // Panning and back leaves the mode set.
    ToolsForms::tools(1)->action(QStringLiteral("popMenuPan"))->trigger();
    ToolsForms::tools(1)->action(QStringLiteral("popMenuSelect"))->trigger();
    QCOMPARE(WindowSetting1.CURRENT_mode, QStringLiteral("ATTACH_RASTER_SINGLE_IN_POLYGON"));

    // The photo commands reach the window's own aerial-photo routine.
    static QList<QPair<TGIS_ViewerWnd*, bool>> calls;
    calls.clear();
    // The hook sits at index 1. Only window 2's A1 (true) and C1 (false) reach it, and window 1's
    // A1 adds no call.
    AttachSheetsInViewFor[1] = [](TGIS_ViewerWnd* viewer, bool on) { calls.append({viewer, on}); };
    ToolsForms::tools(2)->action(QStringLiteral("A1"))->trigger();
    ToolsForms::tools(2)->action(QStringLiteral("C1"))->trigger();
    ToolsForms::tools(1)->action(QStringLiteral("A1"))->trigger();
    AttachSheetsInViewFor[1] = nullptr;
    QCOMPARE(calls, (QList<QPair<TGIS_ViewerWnd*, bool>>{{ToolsForms::viewer(2), true},
                                                         {ToolsForms::viewer(2), false}}));
}

void TestMapTools::searchButtonAndLegend() {
    ToolsForms forms;
    forms.start();
    frmChildGIS2->PageControlLegend->setCurrentIndex(1);
    // The search button records window 2 as SearchWindowNo and switches its legend pages back to
    // page 0.
    frmChildGIS2->bbtnSearch->click();
    QCOMPARE(SearchWindowNo, 2);
    QCOMPARE(frmChildGIS2->PageControlLegend->currentIndex(), 0);
    // Without a showing search form a legend selection leaves the target alone.
    ToolsForms::tools(1)->GIS_ControlLegendLayerLayerSelectEvent(ToolsForms::buildings(1));
    ToolsForms::tools(1)->GIS_ControlLegendGroupLayerSelectEvent(nullptr);
    QCOMPARE(SearchTargetLayerName, QString());
}

void TestMapTools::doubleClickActions_data() {
    QTest::addColumn<int>("action");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("jumped");
    QTest::addColumn<bool>("attributes");
    // action is the index of the double-click combo. 0 shows attributes only, 1 and 2 select the
    // hit, and 3 and 4 also centre on it. -1 leaves no choice, and nothing happens.
    QTest::newRow("0 attributes") << 0 << false << false << true;
    QTest::newRow("1 highlight") << 1 << true << false << false;
    QTest::newRow("2 highlight and flash") << 2 << true << false << false;
    QTest::newRow("3 jump and highlight") << 3 << true << true << false;
    QTest::newRow("4 jump, highlight and flash") << 4 << true << true << false;
    QTest::newRow("none chosen") << -1 << false << false << false;
}

void TestMapTools::doubleClickActions() {
    QFETCH(int, action);
    QFETCH(bool, selected);
    QFETCH(bool, jumped);
    QFETCH(bool, attributes);
    ToolsForms forms;
    forms.start();
    // SearchTargetLayerName names the layer the hit's uid is looked up in, so uid 2 is found among
    // the buildings.
    SearchTargetLayerName = QStringLiteral("建物");
    // The row's own layer text is not what the double click uses.
    putResultRow(1, 1, QStringLiteral("他の層"), QStringLiteral("2"));
    frmChildGIS1->cmbDoWhenDoubleClick->setCurrentIndex(action);
    frmChildGIS1->cmbScaleForSearch->setCurrentText(QStringLiteral("1:250"));
    frmChildGIS1->PageControlAttr->setCurrentIndex(1);
    // Shape 1 is selected first to show that selecting the hit adds to the selection instead of
    // replacing it.
    SelectShapeByUid(ToolsForms::viewer(1), QStringLiteral("建物"), 1, 0);
    const TGIS_Point centreBefore = ToolsForms::viewer(1)->Center();

    ToolsForms::tools(1)->StringGrid2DblClick();

    TGIS_LayerVector* layer = ToolsForms::buildings(1);
    QCOMPARE(layer->GetShape(2).IsSelected(), selected);
    QVERIFY(layer->GetShape(1).IsSelected());
    const TGIS_Point centre = ToolsForms::viewer(1)->Center();
    if (jumped) {
        // A jump centres the viewer on building 2 and applies the combo's 1:250 scale. Without a
        // jump the centre's X stays where it was.
        QVERIFY(std::abs(centre.X - toolsfixture::buildingCentre(2).X) < 1e-6);
        QCOMPARE(ToolsForms::viewer(1)->ScaleAsText(), QStringLiteral("1:250"));
    } else {
        QCOMPARE(centre.X, centreBefore.X);
    }
    // Showing attributes fills the grid to 4 rows, fills the edits with the hit's uid and layer,
    // and switches to page 0. Otherwise the grid stays at its empty 2 rows and the page stays at
    // 1.
    QCOMPARE(frmChildGIS1->StringGrid1->rowCount(), attributes ? 4 : 2);
    QCOMPARE(frmChildGIS1->editLayerUID->text(), attributes ? QStringLiteral("2") : QString());
    QCOMPARE(frmChildGIS1->editLayerName->text(), attributes ? QStringLiteral("建物") : QString());
    QCOMPARE(frmChildGIS1->PageControlAttr->currentIndex(), attributes ? 0 : 1);
    // No row, including the one with no choice, may show a message.
    QVERIFY(forms.forms.messages.isEmpty());
}

void TestMapTools::doubleClickEdgeCases() {
    ToolsForms forms;
    forms.start();
    SearchTargetLayerName = QStringLiteral("建物");
    frmChildGIS1->cmbDoWhenDoubleClick->setCurrentIndex(1);
    // The empty row below the last hit, and the header row.
    putResultRow(1, 1, QStringLiteral("建物"), QStringLiteral("1"));
    // Row 2 is the empty row left below row 1, and row 0 is the header. Double-clicking either
    // selects nothing.
    frmChildGIS1->StringGrid2->setCurrentCell(2, 1);
    ToolsForms::tools(1)->StringGrid2DblClick();
    frmChildGIS1->StringGrid2->setCurrentCell(0, 1);
    ToolsForms::tools(1)->StringGrid2DblClick();
    QVERIFY(!ToolsForms::buildings(1)->GetShape(1).IsSelected());

    // A uid that is no 32-bit integer stops before anything changes.
    putResultRow(1, 1, QStringLiteral("建物"), QStringLiteral("4294967297"));
    QVERIFY_THROWS_EXCEPTION(platform::Error, ToolsForms::tools(1)->StringGrid2DblClick());
    // Through the grid's double click the error is shown.
    QTableWidget* grid = frmChildGIS1->StringGrid2;
    // Emitting doubleClicked goes through the grid's handler, which shows one message naming the
    // uid instead of throwing.
    emit grid->doubleClicked(grid->model()->index(1, 1));
    QCOMPARE(forms.forms.messages.size(), 1);
    QVERIFY(forms.forms.messages.front().contains(QStringLiteral("4294967297")));
}

void TestMapTools::attributePageSwitch() {
    ToolsForms forms;
    forms.start();
    // The target layer name matches no row, so what page 0 shows must come from the row itself.
    SearchTargetLayerName = QStringLiteral("無関係");
    putResultRow(2, 1, QStringLiteral("建物"), QStringLiteral("1"));
    // Switching to page 1 leaves the attribute grid at 2 rows. Switching back to 0 fills it from
    // the current result row while the name edit stays empty.
    frmChildGIS2->PageControlAttr->setCurrentIndex(1);
    QCOMPARE(frmChildGIS2->StringGrid1->rowCount(), 2);
    // The user's switch to page 0 shows the row's own layer and uid.
    frmChildGIS2->PageControlAttr->setCurrentIndex(0);
    QCOMPARE(frmChildGIS2->StringGrid1->item(1, 1)->text(), QStringLiteral("みどり町役場"));
    QCOMPARE(frmChildGIS2->editLayerName->text(), QString());

    // A row that is no number: ignored without a message.
    putResultRow(2, 1, QStringLiteral("建物"), QStringLiteral("x"));
    frmChildGIS2->PageControlAttr->setCurrentIndex(1);
    frmChildGIS2->PageControlAttr->setCurrentIndex(0);
    QCOMPARE(frmChildGIS2->StringGrid1->item(1, 1)->text(), QStringLiteral("みどり町役場"));
    QVERIFY(forms.forms.messages.isEmpty());
}

void TestMapTools::resultDisplayPick() {
    ToolsForms forms;
    forms.start();
    QComboBox* combo = frmChildGIS1->cmbResultDisplay;
    // A choice set by the program changes no widths.
    combo->setCurrentIndex(0);
    QCOMPARE(frmChildGIS1->StringGrid2->columnWidth(0), 87);
    QCOMPARE(frmChildGIS1->StringGrid2->columnWidth(1), 124);
    // The user's pick does.
    combo->setCurrentIndex(0);
    // Emitting activated stands for a user pick. Choice 0 hides columns 0 and 1 by setting their
    // width to 0.
    emit combo->activated(0);
    QTableWidget* grid = frmChildGIS1->StringGrid2;
    QCOMPARE(grid->columnWidth(0), 0);
    QCOMPARE(grid->columnWidth(1), 0);
    // The hit's text takes the room the hidden columns gave up.
    QVERIFY(grid->columnWidth(2) >= grid->viewport()->width());
    combo->setCurrentIndex(1);
    // Choice 1 sets column 1 to 50.
    emit combo->activated(1);
    QCOMPARE(frmChildGIS1->StringGrid2->columnWidth(1), 50);
}

// QTEST_MAIN supplies main(). The moc include is needed because TestMapTools is declared with
// Q_OBJECT in this source file.
QTEST_MAIN(TestMapTools)
#include "test_map_tools.moc"
