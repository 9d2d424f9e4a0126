/*
 * Tests the element search form by driving the real main form, which has two map windows that each
 * load a fixture project, and then inspecting the shared globals, widgets and viewers. SearchForms
 * builds the projects in a temporary directory, starts the forms and records every reported
 * message through a scoped sink. Each test sets the search defaults in frmSettings, opens the form
 * with a window's search button, fills in a condition and clicks the start button. It then
 * compares the window's result grid, the shape selection, the viewer centre and the captured
 * messages. SearchTargetLayerName, SearchWindowNo and frmSearchElement are shared globals that the
 * tests read and sometimes change directly.
 */
#include "search_fixture.h"
#include "tools_fixture.h"

#include "app/main_form.h"
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"
#include "gis/legend.h"
#include "mapwindow/map_tool_hooks.h"
#include "mapwindow/map_tools.h"
#include "mapwindow/window_state.h"
#include "platform/format.h"
#include "platform/status_bar.h"
#include "search/search_element_form.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"
#include "util/progress_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

namespace {

using platform::MessageKind;

// One captured message; the sink appends them in the order they are reported, so texts() keeps
// that order.
struct Message {
    MessageKind kind;
    QString text;
};

// The whole form set with a fixture project in each window (or the given files).
class SearchForms {
public:
    // With no arguments, two fixture projects are written to separate subdirectories of the
    // temporary dir, so both windows hold the same data in their own files; sampleProjects passes
    // real project paths instead.
    explicit SearchForms(QStringList arguments = {}) {
        if (arguments.isEmpty()) {
            arguments << searchfixture::writeProject(dir.filePath(QStringLiteral("a")),
                                                     QStringLiteral("a.ttkproject"))
                      << searchfixture::writeProject(dir.filePath(QStringLiteral("b")),
                                                     QStringLiteral("b.ttkproject"));
        }
        // settle() runs after start so that no check reads the forms before they are ready.
        forms.start(arguments);
        toolsfixture::ToolsForms::settle();
    }

    static TGIS_ViewerWnd* viewer(int n) { return MapWindow(n)->Viewer(); }
    static TGIS_LayerVector* layer(int n, const QString& name) {
        // dynamic_cast yields null for a missing layer or a non-vector one, which sampleProjects
        // checks before using the result.
        return dynamic_cast<TGIS_LayerVector*>(viewer(n)->Get(name));
    }
    static TGIS_LayerVector* buildings(int n) { return layer(n, QStringLiteral("建物")); }
    // Builds a shape handle for uid on window n's 建物 layer just to read its selection flag.
    static bool selected(int n, qint64 uid) { return TGIS_Shape(buildings(n), uid).IsSelected(); }
    static QTableWidget* grid(int n) { return MapWindow(n)->StringGrid2; }
    // Returns one text per row, including the header row and the trailing blank row; a row without
    // an item gives an empty string. For example, after the 小学校 search, column 1 is {"要素ID", "1",
    // "2", ""}.
    static QStringList gridColumn(int n, int col) {
        QStringList texts;
        for (int row = 0; row < grid(n)->rowCount(); ++row) {
            const QTableWidgetItem* item = grid(n)->item(row, col);
            texts << (item ? item->text() : QString());
        }
        return texts;
    }
    // Joins columns 0 to 2 into one list so that a whole result can be compared before and after a
    // run.
    static QStringList gridCells(int n) {
        return gridColumn(n, 0) + gridColumn(n, 1) + gridColumn(n, 2);
    }

    // The window's search defaults in the settings form.
    static void setPriorities(int n, const QString& layerName, const QString& field, int op) {
        (n == 1 ? frmSettings->editPriorityLayerNameForSearch1
                : frmSettings->editPriorityLayerNameForSearch2)
            ->setText(layerName);
        (n == 1 ? frmSettings->editPriorityFieldNameForSearch1
                : frmSettings->editPriorityFieldNameForSearch2)
            ->setText(field);
        (n == 1 ? frmSettings->cmbJoken1 : frmSettings->cmbJoken2)->setCurrentIndex(op);
    }

    // The search button of window n.
    void openFor(int n) {
        // Clearing first makes texts() report only what this open produced, such as the
        // openWarnings messages.
        messages.clear();
        MapWindow(n)->bbtnSearch->click();
    }
    // Opens the form for window n on 建物 with a basic condition and runs it.
    void searchBuildings(int n, const QString& field, int op, const QString& keyword) {
        // The priorities must be set before opening, because openWithPriorities shows that the
        // form takes its layer, field and operator from them when it opens. Operator 0 yields a
        // condition like 名称='無い' and operator 5 yields 名称 Like '%…%'.
        setPriorities(n, QStringLiteral("建物"), field, op);
        openFor(n);
        frmSearchElement->editTargetKeyword1->setText(keyword);
        // Cleared again so that warnings from opening do not mix with those of the run.
        messages.clear();
        frmSearchElement->bbtnStart->click();
    }
    // Keeps only the messages of the given kind, in the order they were reported.
    QStringList texts(MessageKind kind) const {
        QStringList result;
        for (const Message& m : messages) {
            if (m.kind == kind)
                result << m.text;
        }
        return result;
    }

    // Members are destroyed in reverse order: the sink goes first, then messages, then forms, and
    // dir goes last, so the shapefiles stay on disk while the forms still use them.
    QTemporaryDir dir;
    fixture::Forms forms;
    QList<Message> messages;
    // The lambda captures this; it is only called while the sink exists, and the sink is destroyed
    // before messages.
    platform::ScopedMessageSink sink{[this](MessageKind kind, const QString& text) {
        messages.push_back({kind, text});
    }};
};

// Midpoint of an extent, used to compare window 2's view with a building centre.
QPointF centre(const TGIS_Extent& e) {
    return {(e.XMin + e.XMax) / 2, (e.YMin + e.YMax) / 2};
}

// The tolerance applies to each axis separately, so the accepted area is a square, not a circle.
bool near(const QPointF& a, const QPointF& b, double tolerance) {
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

QStringList items(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

// The five GIS_ fields come first in the field list of every layer in these tests, followed by the
// layer's own offered fields.
const QStringList kSystemFields = {"GIS_UID", "GIS_LENGTH", "GIS_AREA", "GIS_SELECTED",
                                   "GIS_HIDDEN"};
// Expected when the shared target name is emptied just before a run.
const QString kNoTarget = QStringLiteral("先に対象のレイヤーを選択してから実行してください");
// The message box takes the "\r" of the text as its line break.
const QString kConditionError = QStringLiteral(
    "条件指定に誤りがあります。\n数値型に「含む」の検索指定や文字列型に「以上」検索等");

} // namespace

// QTest runs the private slots in declaration order; each _data slot supplies rows to the slot
// with the same name minus the suffix.
class TestSearchForm : public QObject {
    Q_OBJECT
private slots:
    void createdHiddenWithItsControls();
    void openWarnings_data();
    void openWarnings();
    void openWithPriorities();
    void legendSelectionWins();
    void fieldListKeepsChoice_data();
    void fieldListKeepsChoice();
    void fieldListOfMissingLayer();
    void searchJumpsAndOtherWindowFollows();
    void noHitKeepsResultAndSelection();
    void closeAfterRun_data();
    void closeAfterRun();
    void advancedMode();
    void clearHighlight();
    void secondRunWhileRunning();
    void legendSelectionWhileShowing();
    void sampleProjects();
};

// Checks the form's state right after startup: created but hidden, owned by the main form, fixed
// in size, kept on top and in basic mode.
void TestSearchForm::createdHiddenWithItsControls() {
    SearchForms f;
    TfrmSearchElement* form = frmSearchElement;
    QVERIFY(form);
    QVERIFY(!form->isVisible());
    QVERIFY(!SearchFormShowing());
    QCOMPARE(form->parentWidget(), frmMain.data());
    QCOMPARE(form->windowTitle(), QStringLiteral("要素検索"));
    QCOMPARE(form->size(), QSize(410, 233));
    QVERIFY(form->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(form->LabelTargetLayername->text(),
             QStringLiteral("－対象レイヤーを選択してください－"));
    QCOMPARE(form->radiogrpJoken->itemIndex(), 0);
    QCOMPARE(form->radiogrpJoken->title(), QStringLiteral("条件設定"));
    QCOMPARE(form->grpJokenAdvance->title(), QStringLiteral("応用検索 ([例] フィールド名='123' )"));
    // Both operator lists must match, so that an index chosen in the settings form means the same
    // condition in the search form.
    QCOMPARE(items(form->cmbJoken), items(frmSettings->cmbJoken1));
    QCOMPARE(form->cmbJoken->currentIndex(), 0);
    QVERIFY(form->cmbField->isEditable());
    QCOMPARE(form->cmbField->maxVisibleItems(), 50);
    QVERIFY(!form->ckCloseSearchForm->isChecked());
    QCOMPARE(form->clearHilite->text(), QStringLiteral("ハイライトをクリア"));
    QVERIFY(form->bbtnStart->isDefault());
    QCOMPARE(form->bbtnStart->text(), QStringLiteral("実行"));
}

// Three ways opening can fail to find a target; each gives exactly one warning.
void TestSearchForm::openWarnings_data() {
    QTest::addColumn<QString>("priorityLayer");
    QTest::addColumn<QString>("warning");
    QTest::newRow("no layer chosen")
        << QString() << QStringLiteral("検索対象のレイヤーを選択してください");
    QTest::newRow("layer not loaded")
        << QStringLiteral("無い層")
        << QStringLiteral(
               "検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません");
    QTest::newRow("raster layer") << QStringLiteral("写真")
                                  << QStringLiteral("ラスターデータでは検索できません");
}

// A raster layer named 写真 is added to window 1 so that the "raster layer" row can name it as the
// priority layer.
void TestSearchForm::openWarnings() {
    QFETCH(QString, priorityLayer);
    QFETCH(QString, warning);
    SearchForms f;
    auto photo = std::make_unique<TGIS_LayerTIFF>();
    photo->SetPath(testsupport::realData(QStringLiteral("gdal-raster-georef/byte.tif")));
    photo->SetName(QStringLiteral("写真"));
    f.viewer(1)->Add(std::move(photo));
    SearchForms::setPriorities(1, priorityLayer, QStringLiteral("名称"), 0);
    MapWindow(1)->PanelLayerAll->hide();
    MapWindow(1)->PageControlLegend->setCurrentIndex(1);
    f.openFor(1);
    QCOMPARE(f.texts(MessageKind::Warning), QStringList{warning});
    QVERIFY(!frmSearchElement->isVisible());
    // A failed open leaves no target layer behind.
    QCOMPARE(SearchTargetLayerName, QString());
    // The legend panel and page are shown before the warning.
    QVERIFY(!MapWindow(1)->PanelLayerAll->isHidden());
    QCOMPARE(MapWindow(1)->PageControlLegend->currentIndex(), 0);
}

// Opens the form once for each window with different priorities, and checks the target, field,
// operator, field list, legend layer and position for each.
void TestSearchForm::openWithPriorities() {
    SearchForms f;
    TfrmSearchElement* form = frmSearchElement;
    SearchForms::setPriorities(1, QStringLiteral("建物"), QStringLiteral("名称"), 5);
    SearchForms::setPriorities(2, QStringLiteral("道路"), QStringLiteral("路線名"), 7);

    f.openFor(1);
    // Valid priorities open the form without any message.
    QCOMPARE(f.messages.size(), 0);
    QVERIFY(form->isVisible());
    QVERIFY(SearchFormShowing());
    QCOMPARE(SearchWindowNo, 1);
    QCOMPARE(SearchTargetLayerName, QStringLiteral("建物"));
    QCOMPARE(form->LabelTargetLayername->text(), QStringLiteral("建物"));
    QCOMPARE(form->cmbField->currentText(), QStringLiteral("名称"));
    QCOMPARE(form->cmbJoken->currentIndex(), 5);
    // "db." anywhere and "OBJECTID" are not offered.
    QCOMPARE(items(form->cmbField), kSystemFields + QStringList({"名称", "階数", "面積"}));
    // Opening also selects the target layer in that window's legend.
    QCOMPARE(MapWindow(1)->GIS_ControlLegendLayer->GIS_Layer(), f.buildings(1));
    // Window 1: the form's right edge at the middle of the main window.
    const QRect main = frmMain->frameGeometry();
    // QRect::right() is x + width − 1, hence the +1. For example, with the main frame at x 0 and
    // width 1000, the form's right() is 499.
    QCOMPARE(form->frameGeometry().right() + 1, main.x() + main.width() / 2);

    f.openFor(2);
    QCOMPARE(SearchWindowNo, 2);
    QCOMPARE(SearchTargetLayerName, QStringLiteral("道路"));
    QCOMPARE(form->cmbField->currentText(), QStringLiteral("路線名"));
    QCOMPARE(form->cmbJoken->currentIndex(), 7);
    // A field named objectid in small letters is offered.
    QCOMPARE(items(form->cmbField), kSystemFields + QStringList({"objectid", "路線名"}));
    // Window 2: the main window's bottom-right corner.
    QCOMPARE(form->frameGeometry().right(), main.right() - 5);
    QCOMPARE(form->frameGeometry().bottom(), main.bottom() - 5);
}

// A layer already selected in the legend takes precedence over the priority layer 建物.
void TestSearchForm::legendSelectionWins() {
    SearchForms f;
    SearchForms::setPriorities(1, QStringLiteral("建物"), QString(), 0);
    MapWindow(1)->GIS_ControlLegendLayer->SetGIS_Layer(f.layer(1, QStringLiteral("道路")));
    f.openFor(1);
    QCOMPARE(SearchTargetLayerName, QStringLiteral("道路"));
    QCOMPARE(frmSearchElement->cmbField->currentText(), QString());
}

// Each row gives the text typed in cmbField, the layer whose fields are then loaded, and the text
// expected to remain.
void TestSearchForm::fieldListKeepsChoice_data() {
    QTest::addColumn<QString>("previous");
    QTest::addColumn<QString>("layerName");
    QTest::addColumn<QString>("kept");
    QTest::newRow("own field of the new layer") << "階数"
                                                << "建物"
                                                << "階数";
    QTest::newRow("field the new layer lacks") << "名称"
                                               << "道路"
                                               << "";
    // OBJECTID and db.code are left out of the list but still kept when the new layer has them;
    // OBJECTID on 道路 is dropped because that layer only has objectid.
    QTest::newRow("filtered OBJECTID is kept") << "OBJECTID"
                                               << "建物"
                                               << "OBJECTID";
    QTest::newRow("filtered db. field is kept") << "db.code"
                                                << "建物"
                                                << "db.code";
    QTest::newRow("system field is not kept") << "GIS_UID"
                                              << "建物"
                                              << "";
    QTest::newRow("letter case must match") << "OBJECTID"
                                            << "道路"
                                            << "";
}

void TestSearchForm::fieldListKeepsChoice() {
    QFETCH(QString, previous);
    QFETCH(QString, layerName);
    QFETCH(QString, kept);
    SearchForms f;
    SearchForms::setPriorities(1, QStringLiteral("建物"), QString(), 0);
    f.openFor(1);
    frmSearchElement->cmbField->setEditText(previous);
    // Refills the field list directly for layerName, then checks that the typed text is kept or
    // cleared, that the label follows and that the form stays visible.
    FillSearchFieldCombo(f.viewer(1), layerName, true);
    QCOMPARE(frmSearchElement->cmbField->currentText(), kept);
    QCOMPARE(frmSearchElement->LabelTargetLayername->text(), layerName);
    QVERIFY(frmSearchElement->isVisible());
}

// Loading a layer that does not exist hides the form, gives a plain message, leaves only the
// system fields and keeps the old label.
void TestSearchForm::fieldListOfMissingLayer() {
    SearchForms f;
    SearchForms::setPriorities(1, QStringLiteral("建物"), QStringLiteral("名称"), 0);
    f.openFor(1);
    f.messages.clear();
    FillSearchFieldCombo(f.viewer(1), QStringLiteral("無い層"), true);
    QVERIFY(!frmSearchElement->isVisible());
    QCOMPARE(f.texts(MessageKind::Plain),
             QStringList{QStringLiteral("レイヤーが選択されていません")});
    QCOMPARE(items(frmSearchElement->cmbField), kSystemFields);
    QCOMPARE(frmSearchElement->cmbField->currentText(), QString());
    QCOMPARE(frmSearchElement->LabelTargetLayername->text(), QStringLiteral("建物"));
}

void TestSearchForm::searchJumpsAndOtherWindowFollows() {
    SearchForms f;
    TfrmChildGIS* window = MapWindow(1);
    window->cmbResultDisplay->setCurrentIndex(1);
    const int width0 = window->StringGrid2->columnWidth(0);
    const int width1 = window->StringGrid2->columnWidth(1);
    // Shape 3 is selected beforehand to show that a search replaces the earlier selection.
    TGIS_Shape(f.buildings(1), 3).SetIsSelected(true);
    window->PageControlAttr->setCurrentIndex(0);

    SearchForms::setPriorities(1, QStringLiteral("建物"), QStringLiteral("名称"), 5);
    f.openFor(1);
    frmSearchElement->editTargetKeyword1->setText(QStringLiteral("小学校"));
    // Enter in the keyword runs the default button.
    QTest::keyClick(frmSearchElement->editTargetKeyword1, Qt::Key_Return);
    QCOMPARE(f.messages.size(), 0);

    // The grid has a header row, one row per hit in uid order and a blank last row: two hits give
    // four rows. Only uids 1 and 2 contain 小学校, and the null name of uid 5 never matches.
    QCOMPARE(SearchForms::gridColumn(1, 0), (QStringList{"レイヤー", "建物", "建物", ""}));
    QCOMPARE(SearchForms::gridColumn(1, 1), (QStringList{"要素ID", "1", "2", ""}));
    QCOMPARE(SearchForms::gridColumn(1, 2),
             (QStringList{"情報", "みどり小学校", "北小学校体育館", ""}));
    // The first hit only is selected; what was selected before is not.
    QVERIFY(SearchForms::selected(1, 1));
    QVERIFY(!SearchForms::selected(1, 2));
    QVERIFY(!SearchForms::selected(1, 3));
    // Building 1 spans −10000 to −9900 and −30000 to −29900, so its centre is (−9950, −29950).
    const TGIS_Point c = searchfixture::buildingCentre(1);
    QVERIFY(near({f.viewer(1)->Center().X, f.viewer(1)->Center().Y}, {c.X, c.Y}, 0.01));
    QCOMPARE(f.viewer(1)->ScaleAsText(), QStringLiteral("1:1000"));
    // The other window shows the same place.
    QVERIFY(near(centre(f.viewer(2)->VisibleExtent()), {c.X, c.Y}, 0.5));
    // Window 2's status bar shows window 1's zoom text.
    QCOMPARE(MapWindow(2)->StatusBar1->panelText(1),
             platform::formatZoomInfo(f.viewer(1)->Zoom(), f.viewer(1)->ZoomEx(),
                                      f.viewer(1)->ScaleAsText()));
    QCOMPARE(window->PageControlAttr->currentIndex(), 1);
    QCOMPARE(window->StatusBar2->simpleText(), QStringLiteral("2 件見つかりました"));
    // "シンプル" is chosen by the program: the column widths stay.
    QCOMPARE(window->cmbResultDisplay->currentIndex(), 0);
    QCOMPARE(window->StringGrid2->columnWidth(0), width0);
    QCOMPARE(window->StringGrid2->columnWidth(1), width1);
    QVERIFY(frmSearchElement->isVisible());
    // Window 2's result grid is not touched.
    QCOMPARE(SearchForms::grid(2)->rowCount(), 2);
}

// A search with no hits must leave the grid, the selection and the view as they were after the
// previous search.
void TestSearchForm::noHitKeepsResultAndSelection() {
    SearchForms f;
    f.searchBuildings(1, QStringLiteral("名称"), 5, QStringLiteral("小学校"));
    const QStringList before = SearchForms::gridCells(1);
    // Shape 4 is selected after the first search to show that the failed run does not reset the
    // selection.
    TGIS_Shape(f.buildings(1), 4).SetIsSelected(true);
    const TGIS_Point centreBefore = f.viewer(1)->Center();

    // The apostrophe is doubled in the reported condition: 無い'名前 appears as '%無い''名前%'.
    frmSearchElement->editTargetKeyword1->setText(QStringLiteral("無い'名前"));
    f.messages.clear();
    frmSearchElement->bbtnStart->click();
    QCOMPARE(
        f.texts(MessageKind::Warning),
        QStringList{QStringLiteral("（条件：名称 Like '%無い''名前%'）は見つかりませんでした")});
    QCOMPARE(SearchForms::gridCells(1), before);
    QVERIFY(SearchForms::selected(1, 1));
    QVERIFY(SearchForms::selected(1, 4));
    QCOMPARE(f.viewer(1)->Center().X, centreBefore.X);
}

// kind 0 is the basic panel and 1 the advanced one; closes says whether the form hides with
// ckCloseSearchForm checked; warning is the expected text, or empty for none.
void TestSearchForm::closeAfterRun_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("op");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QString>("warning");
    QTest::newRow("hits") << 0 << "名称" << 5 << "小学校" << true << "";
    QTest::newRow("no hit") << 0 << "名称" << 0 << "無い" << true
                            << "（条件：名称='無い'）は見つかりませんでした";
    QTest::newRow("no target") << 0 << "名称" << 0 << "x" << true << kNoTarget;
    // A condition error keeps the form open. Contains on the integer 階数 is rejected, and so is a
    // keyword that is more than a single number.
    QTest::newRow("number with contains") << 0 << "階数" << 5 << "1" << false << kConditionError;
    QTest::newRow("text with greater") << 0 << "名称" << 1 << "a" << false << kConditionError;
    QTest::newRow("number keyword with a second condition")
        << 0 << "階数" << 0 << "1 OR 1=1" << false << kConditionError;
    // The advanced query has an unclosed quote; it produces one error and no warning, and the form
    // stays open.
    QTest::newRow("advanced query the layer cannot read")
        << 1 << "名称" << 0 << "名称 = 'x" << false << "";
}

void TestSearchForm::closeAfterRun() {
    QFETCH(int, kind);
    QFETCH(QString, field);
    QFETCH(int, op);
    QFETCH(QString, keyword);
    QFETCH(bool, closes);
    QFETCH(QString, warning);
    SearchForms f;
    SearchForms::setPriorities(1, QStringLiteral("建物"), field, op);
    f.openFor(1);
    frmSearchElement->ckCloseSearchForm->setChecked(true);
    frmSearchElement->radiogrpJoken->setItemIndex(kind);
    (kind == 0 ? frmSearchElement->editTargetKeyword1 : frmSearchElement->editTargetKeyword2)
        ->setText(keyword);
    // Emptying the shared target just before the run gives the kNoTarget warning, after which the
    // form still closes.
    if (warning == kNoTarget)
        SearchTargetLayerName.clear();
    const QStringList gridBefore = SearchForms::gridCells(1);
    f.messages.clear();
    frmSearchElement->bbtnStart->click();

    QCOMPARE(frmSearchElement->isVisible(), !closes);
    QCOMPARE(f.texts(MessageKind::Warning),
             warning.isEmpty() ? QStringList() : QStringList{warning});
    // In advanced mode the failing query must leave the grid unchanged.
    if (kind == 1) {
        // The layer's own error, shown by the default error display; no result.
        QCOMPARE(f.texts(MessageKind::Error).size(), 1);
        QCOMPARE(SearchForms::gridCells(1), gridBefore);
    }
}

// Switching to advanced mode swaps the panels, sends the query text as typed and shows the
// cmbField value of each hit; the mode survives reopening.
void TestSearchForm::advancedMode() {
    SearchForms f;
    SearchForms::setPriorities(1, QStringLiteral("建物"), QStringLiteral("面積"), 0);
    f.openFor(1);
    TfrmSearchElement* form = frmSearchElement;
    QVERIFY(form->grpJokenBasic->isVisible());
    QVERIFY(!form->grpJokenAdvance->isVisible());
    // Button 1 of the radio group selects advanced mode, which also hides the target layer labels.
    form->radiogrpJoken->button(1)->click();
    QVERIFY(!form->grpJokenBasic->isVisible());
    QVERIFY(!form->LabelTargetLayername->isVisible());
    QVERIFY(!form->LabelTargetLayerNameCaption->isVisible());
    QVERIFY(form->grpJokenAdvance->isVisible());

    // An empty query lists every shape; the third column follows cmbField.
    form->editTargetKeyword2->clear();
    form->bbtnStart->click();
    QCOMPARE(SearchForms::gridColumn(1, 1),
             (QStringList{"要素ID", "1", "2", "3", "4", "5", "6", ""}));
    QCOMPARE(SearchForms::gridColumn(1, 2),
             (QStringList{"情報", "812.5", "240.25", "100", "50", "", "75.5", ""}));
    QCOMPARE(MapWindow(1)->StatusBar2->simpleText(), QStringLiteral("6 件見つかりました"));

    // The query goes to the layer as typed; without a field the third column is empty.
    form->cmbField->setEditText(QString());
    // Only uid 3 (O'Brien 商店, 階数 2) matches; uid 6 also has 階数 2, but its name has no apostrophe.
    form->editTargetKeyword2->setText(QStringLiteral("階数 >= 2 AND 名称 Like '%''%'"));
    form->bbtnStart->click();
    QCOMPARE(SearchForms::gridColumn(1, 1), (QStringList{"要素ID", "3", ""}));
    QCOMPARE(SearchForms::gridColumn(1, 2), (QStringList{"情報", "", ""}));

    // Showing the form again keeps the advanced panels.
    form->hide();
    f.openFor(1);
    QVERIFY(form->grpJokenAdvance->isVisible());
    QVERIFY(!form->grpJokenBasic->isVisible());
}

// Clear highlight removes the selection only in the search window, here window 1.
void TestSearchForm::clearHighlight() {
    SearchForms f;
    f.searchBuildings(1, QStringLiteral("名称"), 5, QStringLiteral("小学校"));
    QVERIFY(SearchForms::selected(1, 1));
    TGIS_Shape(f.buildings(2), 2).SetIsSelected(true);
    frmSearchElement->clearHilite->click();
    QVERIFY(!SearchForms::selected(1, 1));
    // Only the search window is cleared.
    QVERIFY(SearchForms::selected(2, 2));
}

// A zero-delay timer fires while the first run is processing events, reads isSearching and clicks
// again with a keyword that has no hits. The expected grid and the absence of any warning show
// that the second click had no effect.
void TestSearchForm::secondRunWhileRunning() {
    SearchForms f;
    SearchForms::setPriorities(1, QStringLiteral("建物"), QStringLiteral("名称"), 5);
    f.openFor(1);
    frmSearchElement->editTargetKeyword1->setText(QStringLiteral("小学校"));
    // The progress form lets the button be pressed again while the run goes on.
    bool wasSearching = false;
    // Passing frmSearchElement as context means the timer is dropped if the form is destroyed.
    QTimer::singleShot(0, frmSearchElement, [&wasSearching] {
        wasSearching = frmSearchElement->isSearching();
        frmSearchElement->editTargetKeyword1->setText(QStringLiteral("無い"));
        frmSearchElement->bbtnStart->click();
    });
    frmSearchElement->bbtnStart->click();
    QVERIFY(wasSearching);
    QVERIFY(!frmSearchElement->isSearching());
    QCOMPARE(f.messages.size(), 0);
    QCOMPARE(SearchForms::gridColumn(1, 1), (QStringList{"要素ID", "1", "2", ""}));
    // The progress form is hidden again once the run ends.
    QVERIFY(!frmProgress->isVisible());
}

// While the form is showing, a layer chosen in window 2's legend becomes the target, but
// SearchWindowNo stays 1 and the results go to window 1's grid.
void TestSearchForm::legendSelectionWhileShowing() {
    SearchForms f;
    f.searchBuildings(1, QStringLiteral("名称"), 5, QStringLiteral("小学校"));
    // A layer chosen in the other window's legend becomes the target; the window stays.
    TMapWindowTools::of(*MapWindow(2))
        ->GIS_ControlLegendLayerLayerSelectEvent(f.layer(2, QStringLiteral("道路")));
    QCOMPARE(SearchTargetLayerName, QStringLiteral("道路"));
    QCOMPARE(SearchWindowNo, 1);
    // The field text is cleared because the new layer's fields replace the list.
    QCOMPARE(frmSearchElement->cmbField->currentText(), QString());
    QCOMPARE(items(frmSearchElement->cmbField),
             kSystemFields + QStringList({"objectid", "路線名"}));

    frmSearchElement->cmbField->setEditText(QStringLiteral("路線名"));
    frmSearchElement->cmbJoken->setCurrentIndex(7);
    frmSearchElement->editTargetKeyword1->setText(QStringLiteral("町道"));
    // With operator 7 and 町道, the single road 町道1号 is found.
    frmSearchElement->bbtnStart->click();
    QCOMPARE(SearchForms::gridColumn(1, 0), (QStringList{"レイヤー", "道路", ""}));
    QCOMPARE(SearchForms::gridColumn(1, 2), (QStringList{"情報", "町道1号", ""}));
}

// Runs the basic search on the real sample projects, one in each file format. Only properties that
// hold for any data are checked: every hit's text contains 小学校, and the view centres on the first
// hit.
void TestSearchForm::sampleProjects() {
    const QString samples = testsupport::sampleDir();
    SearchForms f({samples + QStringLiteral("/2015/town_2015.ttkgp"),
                   samples + QStringLiteral("/2024/town_2024.ttkproject")});
    QVERIFY(f.buildings(1) && f.buildings(2));
    f.searchBuildings(1, QStringLiteral("名称"), 5, QStringLiteral("小学校"));
    QCOMPARE(f.messages.size(), 0);
    const QStringList values = SearchForms::gridColumn(1, 2);
    // The header row and the blank last row are not hits.
    const int hits = SearchForms::grid(1)->rowCount() - 2;
    QVERIFY(hits >= 1);
    for (int row = 1; row <= hits; ++row)
        QVERIFY2(values[row].contains(QStringLiteral("小学校")), qPrintable(values[row]));
    QCOMPARE(MapWindow(1)->StatusBar2->simpleText(),
             QStringLiteral("%1 件見つかりました").arg(hits));

    // The first hit's id is in column 1, row 1; its centroid should be the centre of both viewers.
    const qint64 first = SearchForms::gridColumn(1, 1)[1].toLongLong();
    const TGIS_Point c = TGIS_Shape(f.buildings(1), first).Centroid();
    QVERIFY(near({f.viewer(1)->Center().X, f.viewer(1)->Center().Y}, {c.X, c.Y}, 0.01));
    QVERIFY(near(centre(f.viewer(2)->VisibleExtent()), {c.X, c.Y}, 0.5));
}

QTEST_MAIN(TestSearchForm)
#include "test_search_form.moc"
