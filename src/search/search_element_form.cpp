/*
 * Builds and runs the non-modal element-search form for one of the two map windows.
 * OpenSearchForWindow picks the layer from the legend or from the settings form's presets. It
 * fills the field list through FillSearchFieldCombo, stores the layer name in
 * SearchTargetLayerName and shows the form. bbtnStartClick later runs runSearch on the window that
 * SearchWindowNo names. runSearch builds the condition, lists the hits in that window's
 * StringGrid2 and zooms to the first one, and a scope object decides whether the form then closes.
 * The constructor registers the form in frmSearchElement; UpdateConditionPanels, ShowSearchForm,
 * FillSearchFieldCombo and OpenSearchForWindow read it and do nothing while it is null.
 */
#include "search/search_element_form.h"

#include "app/main_form.h"
#include "gis/dataset.h"
#include "gis/layer_vector.h"
#include "gis/legend.h"
#include "gis/viewer.h"
#include "mapwindow/map_tool_hooks.h"
#include "mapwindow/map_window.h"
#include "mapwindow/viewer_helpers.h"
#include "mapwindow/viewer_sync.h"
#include "mapwindow/window_state.h"
#include "platform/drop_down.h"
#include "platform/message_box.h"
#include "platform/screen_area.h"
#include "platform/status_bar.h"
#include "search/search_condition.h"
#include "search/search_run.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"
#include "util/mvlib.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Offered at the top of the field list when FillSearchFieldCombo is asked for them; they do not
// come from the layer's fields.
const QString kSystemFields[] = {QStringLiteral("GIS_UID"), QStringLiteral("GIS_LENGTH"),
                                 QStringLiteral("GIS_AREA"), QStringLiteral("GIS_SELECTED"),
                                 QStringLiteral("GIS_HIDDEN")};

void warn(const QString& text) {
    platform::showMessage(platform::MessageKind::Warning, text, frmSearchElement);
}

// The window the search works for: window 1 when SearchWindowNo is 1, else window 2.
TfrmChildGIS* searchWindow() {
    // Any value other than 1 selects window 2; the result may be null, which callers check.
    return MapWindow(SearchWindowNo == 1 ? 1 : 2);
}

// Holds a flag for the length of a scope.
class FlagScope {
public:
    // Sets the flag here and clears it in the destructor, so the flag drops even when the guarded
    // call raises; copying is deleted so that no second object clears the same flag early.
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

// The bottom-right corner of the main window; for window 1 the form's right
// edge then moves to the middle of the main window.
void placeForm(TfrmSearchElement* form, int windowNo) {
    PlaceFormAtCorner(form, frmMain, QStringLiteral("右下"));
    if (windowNo == 1 && frmMain) {
        const QRect main = frmMain->frameGeometry();
        // With the main window at x 0 and 1200 wide and the form 410 wide, the form moves to x
        // 190.
        form->move(main.x() + main.width() / 2 - form->frameGeometry().width(), form->y());
        platform::keepOnScreen(form);
    }
}

QLabel* makeLabel(const QString& text, QWidget* parent, const QRect& geometry) {
    auto* label = new QLabel(text, parent);
    label->setGeometry(geometry);
    return label;
}

} // namespace

TfrmSearchElement::TfrmSearchElement(QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSearchElement"));
    setWindowTitle(QStringLiteral("要素検索"));
    setModal(false);
    setFont(QFont(QStringLiteral("Tahoma"), 9));
    setFixedSize(410, 233);

    LabelTargetLayerNameCaption =
        makeLabel(QStringLiteral("対象のレイヤー"), this, QRect(12, 8, 90, 20));
    LabelTargetLayerNameCaption->setObjectName(QStringLiteral("LabelTargetLayerNameCaption"));
    LabelTargetLayername = makeLabel(QStringLiteral("－対象レイヤーを選択してください－"), this,
                                     QRect(104, 6, 298, 24));
    LabelTargetLayername->setObjectName(QStringLiteral("LabelTargetLayername"));
    LabelTargetLayername->setFont(QFont(QStringLiteral("メイリオ"), 10));
    LabelTargetLayername->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));

    radiogrpJoken = new settings::TRadioGroup(
        QStringLiteral("条件設定"),
        {QStringLiteral("基本検索（項目指定）"), QStringLiteral("応用検索（クエリ式）")}, 2, this);
    radiogrpJoken->setObjectName(QStringLiteral("radiogrpJoken"));
    radiogrpJoken->setGeometry(8, 30, 394, 50);
    radiogrpJoken->layout()->setContentsMargins(10, 4, 10, 4);
    // Index 0 is set before the itemIndexChanged connection below, so it runs no handler; the
    // UpdateConditionPanels call at the end sets the panels up instead.
    radiogrpJoken->setItemIndex(0);

    grpJokenBasic = new QGroupBox(QStringLiteral("基本検索"), this);
    grpJokenBasic->setObjectName(QStringLiteral("grpJokenBasic"));
    // Both groups share this rectangle; UpdateConditionPanels shows only the group of the chosen
    // mode.
    grpJokenBasic->setGeometry(8, 84, 394, 106);
    makeLabel(QStringLiteral("項目"), grpJokenBasic, QRect(10, 22, 70, 22));
    makeLabel(QStringLiteral("条件"), grpJokenBasic, QRect(10, 48, 70, 22));
    makeLabel(QStringLiteral("キーワード"), grpJokenBasic, QRect(10, 74, 70, 22));
    cmbField = new QComboBox(grpJokenBasic);
    cmbField->setObjectName(QStringLiteral("cmbField"));
    cmbField->setEditable(true);
    // Return in the field box runs the search; it must not add the text to the list.
    cmbField->setInsertPolicy(QComboBox::NoInsert);
    cmbField->setMaxVisibleItems(50);
    cmbField->setGeometry(84, 22, 300, 22);
    cmbJoken = new QComboBox(grpJokenBasic);
    cmbJoken->setObjectName(QStringLiteral("cmbJoken"));
    // The item index is the operatorIndex that runSearch passes to BuildSearchCondition, so the
    // list order must match that function's cases.
    cmbJoken->addItems(search::conditionOperatorItems());
    cmbJoken->setCurrentIndex(0);
    cmbJoken->setGeometry(84, 48, 300, 22);
    editTargetKeyword1 = new QLineEdit(grpJokenBasic);
    editTargetKeyword1->setObjectName(QStringLiteral("editTargetKeyword1"));
    editTargetKeyword1->setGeometry(84, 74, 300, 22);

    grpJokenAdvance = new QGroupBox(QStringLiteral("応用検索 ([例] フィールド名='123' )"), this);
    grpJokenAdvance->setObjectName(QStringLiteral("grpJokenAdvance"));
    grpJokenAdvance->setGeometry(8, 84, 394, 106);
    // Too long for one line: broken at its blank rather than wherever the
    // width runs out, which left "ください" alone on the second line.
    makeLabel(
        QStringLiteral("クエリ式 ※文字列はシングルクォーテーション '\nで囲んで指定してください"),
        grpJokenAdvance, QRect(10, 22, 376, 36));
    editTargetKeyword2 = new QLineEdit(grpJokenAdvance);
    editTargetKeyword2->setObjectName(QStringLiteral("editTargetKeyword2"));
    editTargetKeyword2->setGeometry(10, 66, 374, 22);

    ckCloseSearchForm = new QCheckBox(QStringLiteral("実行後に閉じる"), this);
    ckCloseSearchForm->setObjectName(QStringLiteral("ckCloseSearchForm"));
    ckCloseSearchForm->setGeometry(12, 200, 130, 24);

    clearHilite = new QPushButton(QStringLiteral("ハイライトをクリア"), this);
    clearHilite->setObjectName(QStringLiteral("clearHilite"));
    clearHilite->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));
    // Only bbtnStart is the default button, so Return in the keyword boxes runs the search instead
    // of clearing the highlights.
    clearHilite->setAutoDefault(false);
    clearHilite->setGeometry(160, 198, 130, 28);

    bbtnStart = new QPushButton(QStringLiteral("実行"), this);
    bbtnStart->setObjectName(QStringLiteral("bbtnStart"));
    bbtnStart->setDefault(true);
    bbtnStart->setGeometry(298, 198, 104, 28);

    connect(radiogrpJoken, &settings::TRadioGroup::itemIndexChanged, this,
            [this] { radiogrpJokenClick(); });
    connect(bbtnStart, &QPushButton::clicked, this,
            [this] { platform::runShowingErrors([this] { bbtnStartClick(); }); });
    connect(clearHilite, &QPushButton::clicked, this, [this] { clearHiliteClick(); });

    platform::keepDropDownItemsWhole(this);
    // Set before UpdateConditionPanels, which reads the form through this global and does nothing
    // while it is null.
    frmSearchElement = this;
    UpdateConditionPanels();
}

TfrmSearchElement::~TfrmSearchElement() = default;

void TfrmSearchElement::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    UpdateConditionPanels();
}

void TfrmSearchElement::keyPressEvent(QKeyEvent* event) {
    // Escape without modifiers is swallowed so that QDialog does not close the form; Escape with a
    // modifier goes on to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmSearchElement::radiogrpJokenClick() {
    UpdateConditionPanels();
}

void TfrmSearchElement::clearHiliteClick() {
    if (TfrmChildGIS* window = searchWindow())
        DeselectAllLayers(window->Viewer());
}

void TfrmSearchElement::bbtnStartClick() {
    // The run pumps events (progress form); a second press must not start a
    // run inside the running one.
    if (m_searching)
        return;
    const FlagScope searching(m_searching);
    runSearch();
}

void TfrmSearchElement::runSearch() {
    // The form stays open only after a condition error or an error that
    // leaves this routine; every other ending honours the check box.
    struct CloseWhenAsked {
        TfrmSearchElement* form;
        // Read only when the routine returns: a missing layer, no hits and a finished run close
        // the form when the box is checked; the stretches disarmed below keep it open if they
        // return or raise.
        bool armed = true;
        ~CloseWhenAsked() {
            if (armed && form->ckCloseSearchForm->isChecked())
                form->close();
        }
    } closeAtEnd{this};

    TfrmChildGIS* window = searchWindow();
    TGIS_ViewerWnd* viewer = window ? window->Viewer() : nullptr;
    const QString layerName = SearchTargetLayerName;
    // Only a vector layer passes; an unknown name, another kind of layer or a pixel layer gets the
    // warning below.
    auto* layer = viewer && !layerName.isEmpty()
                      ? dynamic_cast<TGIS_LayerVector*>(viewer->Get(layerName))
                      : nullptr;
    if (!layer || layer->IsPixel()) {
        warn(QStringLiteral("先に対象のレイヤーを選択してから実行してください"));
        return;
    }

    QString condition;
    if (radiogrpJoken->itemIndex() == 0) {
        // Disarmed before the data set opens, so an error raised while looking up the field (an
        // unknown field name) or the condition warning leaves the form open.
        closeAtEnd.armed = false;
        TGIS_DataSet dataSet;
        // Only the field list is read: an empty extent spares loading the records.
        dataSet.Open(layer, TGIS_Extent::Empty());
        condition = BuildSearchCondition(dataSet, cmbField->currentText(), cmbJoken->currentIndex(),
                                         editTargetKeyword1->text());
        dataSet.Close();
        if (condition.isEmpty()) {
            warn(QStringLiteral("条件指定に誤りがあります。\r数値型に「含む」の検索指定や文字列"
                                "型に「以上」検索等"));
            return;
        }
    } else {
        // The query text goes on as typed; it is not checked here.
        condition = editTargetKeyword2->text();
    }

    closeAtEnd.armed = false;
    // window is not null here, because a layer is only found through its viewer.
    const int count =
        RunAttributeSearch(window->StringGrid2, layer, cmbField->currentText(), condition);
    // Re-armed only after the search returns, so a raised error leaves the form open while no hits
    // close it.
    closeAtEnd.armed = true;
    if (count == 0) {
        warn(QStringLiteral("（条件：%1）は見つかりませんでした").arg(condition));
        return;
    }

    // Disarmed across zooming and selecting and re-armed at the end, so only a completed run can
    // close the form.
    closeAtEnd.armed = false;
    DeselectAllLayers(viewer);
    const QTableWidgetItem* firstUid = window->StringGrid2->item(1, 1);
    bool isUid = false;
    // A uid beyond 32 bits is listed but not jumped to: the shape helpers
    // take 32-bit uids.
    const qint32 uid = firstUid ? firstUid->text().toInt(&isUid) : 0;
    if (isUid) {
        ZoomToShapeByUid(viewer, layerName, uid, window->cmbScaleForSearch->currentText());
        SelectShapeByUid(viewer, layerName, uid, 1);
        if (TfrmChildGIS* other = window->otherWindow()) {
            SyncVisibleExtent(viewer, other->Viewer());
            ShowZoomInfo(other->StatusBar1, viewer);
        }
    }

    {
        // The blockers keep these changes from emitting the page control's and the combo's
        // signals; the braces end the blocking right after each change.
        const QSignalBlocker programPage(window->PageControlAttr);
        window->PageControlAttr->setCurrentIndex(1);
    }
    window->StatusBar2->setSimpleText(QStringLiteral("%1 件見つかりました").arg(count));
    {
        const QSignalBlocker programChoice(window->cmbResultDisplay);
        window->cmbResultDisplay->setCurrentIndex(0);
    }
    closeAtEnd.armed = true;
}

void UpdateConditionPanels() {
    TfrmSearchElement* form = frmSearchElement;
    if (!form)
        return;
    // The layer-name labels belong to basic mode and hide with its group.
    const bool basic = form->radiogrpJoken->itemIndex() == 0;
    form->grpJokenBasic->setVisible(basic);
    form->LabelTargetLayerNameCaption->setVisible(basic);
    form->LabelTargetLayername->setVisible(basic);
    form->grpJokenAdvance->setVisible(!basic);
}

void ShowSearchForm() {
    TfrmSearchElement* form = frmSearchElement;
    if (!form)
        return;
    form->show();
    form->raise();
    form->activateWindow();
    // Focus goes to the keyword box of the mode currently chosen.
    if (form->radiogrpJoken->itemIndex() == 0)
        form->editTargetKeyword1->setFocus();
    else
        form->editTargetKeyword2->setFocus();
}

void FillSearchFieldCombo(TGIS_ViewerWnd* viewer, const QString& layerName, bool withSystemFields) {
    TfrmSearchElement* form = frmSearchElement;
    if (!form)
        return;
    QComboBox* combo = form->cmbField;
    // The typed field is kept across the refill when the new layer has a field of that name.
    const QString previous = combo->currentText();
    TGIS_Layer* found = viewer ? viewer->Get(layerName) : nullptr;
    combo->clear();
    combo->clearEditText();
    if (withSystemFields) {
        for (const QString& name : kSystemFields)
            combo->addItem(name);
    }

    const auto* layer = dynamic_cast<const TGIS_LayerVector*>(found);
    // The system fields added above stay in the list; the form closes and a plain message follows.
    if (!layer || layer->IsPixel()) {
        combo->clearEditText();
        form->close();
        platform::showMessage(platform::MessageKind::Plain,
                              QStringLiteral("レイヤーが選択されていません"));
        return;
    }
    bool keepPrevious = false;
    QStringList names;
    for (const TGIS_FieldInfo& field : layer->Fields()) {
        // Checked before the filter below, so a previous name containing "db." still counts as
        // kept although it is not listed.
        if (field.Name == previous)
            keepPrevious = true;
        if (field.Name.contains(QLatin1String("db.")) || field.Name == QLatin1String("OBJECTID"))
            continue;
        names << field.Name;
    }
    combo->addItems(names);
    // Set after the items are added, because adding to the empty editable box may have put the
    // first item into its text.
    combo->setEditText(keepPrevious ? previous : QString());
    form->LabelTargetLayername->setText(layerName);
    form->repaint();
}

void OpenSearchForWindow(int n) {
    TfrmSearchElement* form = frmSearchElement;
    // Any n other than 1 means window 2.
    const int windowNo = n == 1 ? 1 : 2;
    TfrmChildGIS* window = MapWindow(windowNo);
    if (!form || !window)
        return;

    if (window->PanelLayerAll->isHidden())
        window->PanelLayerAll->show();
    window->PageControlLegend->setCurrentIndex(0);

    // The legend's selected layer wins, and the preset layer is used only when none is selected;
    // the preset field and operator are always taken when the settings form exists.
    QString name = GetLegendSelectedLayerName(windowNo);
    QString field;
    int op = 0;
    if (const TfrmSettings* settings = frmSettings) {
        if (name.isEmpty()) {
            name = (windowNo == 1 ? settings->editPriorityLayerNameForSearch1
                                  : settings->editPriorityLayerNameForSearch2)
                       ->text();
        }
        field = (windowNo == 1 ? settings->editPriorityFieldNameForSearch1
                               : settings->editPriorityFieldNameForSearch2)
                    ->text();
        op = (windowNo == 1 ? settings->cmbJoken1 : settings->cmbJoken2)->currentIndex();
    }

    // Placed before the checks below, so the form has moved even when one of them only warns.
    placeForm(form, windowNo);

    if (name.isEmpty()) {
        warn(QStringLiteral("検索対象のレイヤーを選択してください"));
        return;
    }
    TGIS_ViewerWnd* viewer = window->Viewer();
    const TGIS_Layer* found = viewer->Get(name);
    if (!found) {
        warn(QStringLiteral(
            "検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません"));
        return;
    }
    if (found->IsPixel()) {
        warn(QStringLiteral("ラスターデータでは検索できません"));
        return;
    }

    // Stored only after the layer proved to be loaded and not a pixel layer; runSearch reads it.
    SearchTargetLayerName = name;
    FillSearchFieldCombo(viewer, name, true);
    form->cmbField->setEditText(field);
    form->cmbJoken->setCurrentIndex(op);

    TGIS_LayerVector* layer = nullptr;
    // A negative result means no vector layer of that name, which gets the same warning as a
    // missing layer.
    if (FindVectorLayer(viewer, name, layer) < 0) {
        warn(QStringLiteral(
            "検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません"));
        return;
    }
    window->GIS_ControlLegendLayer->SetGIS_Layer(layer);

    // Selecting the layer in the legend may have run the legend's handler,
    // which refills the field list and clears the field: apply the presets again.
    FillSearchFieldCombo(viewer, name, true);
    // An empty preset is not re-applied, leaving what FillSearchFieldCombo restored.
    if (!field.isEmpty())
        form->cmbField->setEditText(field);
    // An empty settings combo reports -1, which is not applied.
    if (op >= 0)
        form->cmbJoken->setCurrentIndex(op);

    ShowSearchForm();
    // A form never shown before had no window frame to measure until now.
    placeForm(form, windowNo);
}
