/*
 * Builds the print tool window in code, connects its buttons to the handlers, and runs the
 * template print preview. The constructor creates every control and then registers the form as
 * frmPrint. FormCreate loads the stored settings before it sets which extent controls are visible.
 * "プレビュー" checks the template file and passes both map windows' viewers to PreviewTemplatePrint,
 * which fills one TGIS_TemplatePrint with the path, scale, texts and extents and previews it
 * through a print manager. "シェープで保存" checks the coordinate boxes, asks for a path through
 * RunFileDialog, refuses a file of an open layer, asks before overwriting and then writes the
 * print area.
 */
#include "print/print_form.h"

#include "gis/errors.h"
#include "gis/layer_vector.h"
#include "gis/print_manager.h"
#include "gis/print_preview.h"
#include "gis/printer_setup.h"
#include "gis/template_print.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"
#include "platform/drop_down.h"
#include "platform/file_filter.h"
#include "platform/message_box.h"
#include "print/print_area.h"
#include "print/print_ini.h"
#include "print/print_text.h"
#include "settings/ini_settings.h"
#include "settings/radio_group.h"
#include "util/mvlib.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Design client size; setFixedSize uses it only as a lower bound, against the layout's own size
// hint.
constexpr int ClientWidth = 650;
constexpr int ClientHeight = 286;

// Default RunFileDialog: the first selected file on Accepted; value(0) gives an empty string when
// nothing was selected, and a cancel also gives empty, which callers treat as no choice.
QString runDialog(QFileDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

// Sets the object name and returns the same pointer, so a control can be created, named and stored
// in one expression.
template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QGroupBox* groupBox(const QString& caption, const char* name, QWidget* parent) {
    return named(new QGroupBox(caption, parent), name);
}

QPushButton* button(const QString& caption, const char* name, QWidget* parent) {
    return named(new QPushButton(caption, parent), name);
}

// Builds a dialog for a Windows-style "caption|pattern" filter; the suffix is added to a typed
// name that has none.
QFileDialog* fileDialog(QWidget* parent, const char* name, const QString& title,
                        const QString& filter, const QString& suffix, bool save) {
    auto* dialog = named(new QFileDialog(parent, title), name);
    platform::setWindowsFilter(*dialog, filter);
    dialog->setDefaultSuffix(suffix);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The overwrite question is left to bbtnSaveToShapePrintAreaClick, which first refuses files
    // of open layers and then asks via ShapefileExists, which also covers the .shx/.dbf/.cpg files
    // of the set.
    if (save)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return dialog;
}

} // namespace

TfrmPrint::TfrmPrint(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName(QStringLiteral("frmPrint"));
    setWindowTitle(QStringLiteral("印刷"));
    setFont(QFont(QStringLiteral("Tahoma")));
    // Tests may replace this after construction; the file handlers always call it rather than
    // exec() directly.
    RunFileDialog = runDialog;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 4);
    column->setSpacing(2);

    // Template file and scale.
    auto* top = new QHBoxLayout;
    GroupBox1 = groupBox(QStringLiteral("印刷テンプレートファイル"), "GroupBox1", this);
    auto* templateRow = new QHBoxLayout(GroupBox1);
    editTemplateFname = named(new QLineEdit(GroupBox1), "editTemplateFname");
    bbtnSelectPrintTemplate = button(QStringLiteral("選択"), "bbtnSelectPrintTemplate", GroupBox1);
    templateRow->addWidget(editTemplateFname, 1);
    templateRow->addWidget(bbtnSelectPrintTemplate);
    GroupBox2 = groupBox(QStringLiteral("縮尺または率"), "GroupBox2", this);
    auto* scaleRow = new QHBoxLayout(GroupBox2);
    cmbScale = named(new QComboBox(GroupBox2), "cmbScale");
    // Editable so any scale can be typed; NoInsert keeps typed values out of the list, which stays
    // the five presets.
    cmbScale->setEditable(true);
    cmbScale->setInsertPolicy(QComboBox::NoInsert);
    cmbScale->addItems({QStringLiteral("1/500"), QStringLiteral("1/1000"), QStringLiteral("1/2500"),
                        QStringLiteral("1/5000"), QStringLiteral("1/10000")});
    cmbScale->setCurrentIndex(0);
    scaleRow->addWidget(cmbScale);
    top->addWidget(GroupBox1, 3);
    top->addWidget(GroupBox2, 1);
    column->addLayout(top);

    // Extent mode and printer.
    auto* middle = new QHBoxLayout;
    radiogrpPrintCentroid = named(
        new settings::TRadioGroup(QStringLiteral("印刷範囲基準の設定"),
                                  {QStringLiteral("ビュー全体"), QStringLiteral("指定レイヤー"),
                                   QStringLiteral("指定座標(Extent)")},
                                  3, this),
        "radiogrpPrintCentroid");
    // Starts in mode 0 (whole view) until LoadPrintSettings restores the stored mode.
    radiogrpPrintCentroid->setItemIndex(0);
    GroupBox3 = groupBox(QStringLiteral("プリンタと用紙設定"), "GroupBox3", this);
    auto* printerRow = new QHBoxLayout(GroupBox3);
    bbtnSettingPrint = button(QStringLiteral("設定ダイアログ"), "bbtnSettingPrint", GroupBox3);
    printerRow->addWidget(bbtnSettingPrint);
    middle->addWidget(radiogrpPrintCentroid, 3);
    middle->addWidget(GroupBox3, 1);
    column->addLayout(middle);

    // The layer group and the coordinate group share one place; in mode 0
    // the place stays empty.
    auto* extentPlace = new QWidget(this);
    // Both groups go in cell 0,0 of one grid, and UpdatePrintExtentControls shows at most one of
    // them, so mode 1 and mode 2 share the same space.
    auto* extentStack = new QGridLayout(extentPlace);
    extentStack->setContentsMargins(0, 0, 0, 0);
    grpTargetExtentLayer =
        groupBox(QStringLiteral("レイヤー"), "grpTargetExtentLayer", extentPlace);
    auto* layerRow = new QHBoxLayout(grpTargetExtentLayer);
    cmbPrintCentroidLayer = named(new QComboBox(grpTargetExtentLayer), "cmbPrintCentroidLayer");
    cmbPrintCentroidLayer->setEditable(true);
    cmbPrintCentroidLayer->setInsertPolicy(QComboBox::NoInsert);
    cmbPrintCentroidLayer->setMaxVisibleItems(30);
    layerRow->addWidget(cmbPrintCentroidLayer);
    grpTargetExtent = groupBox(QStringLiteral("指定座標"), "grpTargetExtent", extentPlace);
    auto* coordinates = new QHBoxLayout(grpTargetExtent);
    const struct {
        QLineEdit** edit;
        const char* name;
        QString label;
    } edits[] = {
        {&editXmin, "editXmin", QStringLiteral("最小Ｘ")},
        {&editYmin, "editYmin", QStringLiteral("最小Ｙ")},
        {&editXmax, "editXmax", QStringLiteral("最大Ｘ")},
        {&editYmax, "editYmax", QStringLiteral("最大Ｙ")},
    };
    // Room for a plane-rectangular coordinate with its sign and millimetres.
    const int coordinateWidth =
        QFontMetrics(font()).horizontalAdvance(QStringLiteral("-123456.789")) + 16;
    // Each entry writes the new edit into its member through the stored pointer, then adds label
    // and edit; stretch 1 gives spare width to the edits, not the labels.
    for (const auto& e : edits) {
        *e.edit = named(new QLineEdit(grpTargetExtent), e.name);
        (*e.edit)->setMinimumWidth(coordinateWidth);
        coordinates->addWidget(new QLabel(e.label, grpTargetExtent));
        coordinates->addWidget(*e.edit, 1);
    }
    bbtnSelectByMouseDrag =
        button(QStringLiteral("マウスドラッグで指定"), "bbtnSelectByMouseDrag", grpTargetExtent);
    bbtnSaveToShapePrintArea =
        button(QStringLiteral("シェープで保存"), "bbtnSaveToShapePrintArea", grpTargetExtent);
    coordinates->addWidget(bbtnSelectByMouseDrag);
    coordinates->addWidget(bbtnSaveToShapePrintArea);
    extentStack->addWidget(grpTargetExtentLayer, 0, 0);
    extentStack->addWidget(grpTargetExtent, 0, 0);
    // Reserving the taller group's height keeps the form from changing size when the mode
    // switches, and leaves an empty band in mode 0.
    extentPlace->setMinimumHeight(
        std::max(grpTargetExtent->sizeHint().height(), grpTargetExtentLayer->sizeHint().height()));
    column->addWidget(extentPlace);

    // The eight texts: 1 to 4 on the left, 5 to 8 on the right.
    gboxTEXT =
        groupBox(QStringLiteral("単体印刷の印字テキスト　(印刷テンプレートファイルの「TEXTn=」"
                                "に対応）　但しテンプレートファイル内の文字列が優先されます"),
                 "gboxTEXT", this);
    auto* texts = new QGridLayout(gboxTEXT);
    texts->setVerticalSpacing(1);
    QLineEdit** textEdits[] = {&editText1, &editText2, &editText3, &editText4,
                               &editText5, &editText6, &editText7, &editText8};
    // Full-width digits for the labels; digits[n - 1] is one QChar, so n = 3 gives "テキスト３".
    static const QString digits = QStringLiteral("１２３４５６７８");
    for (int n = 1; n <= 8; ++n) {
        auto* edit = new QLineEdit(gboxTEXT);
        edit->setObjectName(QStringLiteral("editText%1").arg(n));
        *textEdits[n - 1] = edit;
        // Two label/edit column pairs: n = 6 gives row 1, label in column 2, edit in column 3; n =
        // 2 gives row 1, columns 0 and 1.
        const int row = (n - 1) % 4, col = n <= 4 ? 0 : 2;
        texts->addWidget(new QLabel(QStringLiteral("テキスト") + digits[n - 1], gboxTEXT), row,
                         col);
        texts->addWidget(edit, row, col + 1);
    }
    column->addWidget(gboxTEXT);

    bbtnStart = button(QStringLiteral("プレビュー"), "bbtnStart", this);
    column->addWidget(bbtnStart);

    OpenDialogPrintTemplate =
        fileDialog(this, "OpenDialogPrintTemplate",
                   QStringLiteral("印刷テンプレートファイルを指定してください"),
                   QStringLiteral("印刷テンプレート(*.tpl)|*.tpl|全てのファイル(*.*)|*.*"),
                   QStringLiteral("tpl"), false);
    SaveDialogAreaShape = fileDialog(
        this, "SaveDialogAreaShape", QStringLiteral("保存するシェープファイル名を指定してください"),
        QStringLiteral("シェープファイル(*.shp)|*.shp|全てのファイル(*.*)|*.*"),
        QStringLiteral("shp"), true);
    // The preview control is the one PreviewTemplatePrint shows the page in.
    GIS_ControlPrintPreviewSimple1 =
        named(new TGIS_ControlPrintPreviewSimple(this), "GIS_ControlPrintPreviewSimple1");
    GIS_ControlPrintPreviewSimple1->SetCaption(QStringLiteral("Print Preview"));

    const std::pair<QPushButton*, void (TfrmPrint::*)()> handlers[] = {
        {bbtnSelectPrintTemplate, &TfrmPrint::bbtnSelectPrintTemplateClick},
        {bbtnSettingPrint, &TfrmPrint::bbtnSettingPrintClick},
        {bbtnStart, &TfrmPrint::bbtnStartClick},
        {bbtnSelectByMouseDrag, &TfrmPrint::bbtnSelectByMouseDragClick},
        {bbtnSaveToShapePrintArea, &TfrmPrint::bbtnSaveToShapePrintAreaClick},
    };
    // Each handler runs inside platform::runShowingErrors, so an exception it throws (such as a
    // coordinate box that is not a number) goes there instead of leaving the Qt slot.
    for (const auto& [widget, handler] : handlers)
        connect(widget, &QPushButton::clicked, this,
                [this, handler] { platform::runShowingErrors([&] { (this->*handler)(); }); });
    // The mode change goes through the same wrapper, so switching modes updates which extent
    // controls are visible.
    connect(radiogrpPrintCentroid, &settings::TRadioGroup::itemIndexChanged, this,
            [this] { platform::runShowingErrors([this] { radiogrpPrintCentroidClick(); }); });

    // The Japanese captions and whole coordinates need more room than the
    // design's 650 x 286 pixels; the frame captions are shown whole too.
    setFixedSize(std::max(ClientWidth, column->sizeHint().width()),
                 std::max(ClientHeight, column->sizeHint().height()));
    // Runs after setFixedSize, on the finished set of controls.
    platform::keepDropDownItemsWhole(this);
    // Set last, once every control exists: LoadPrintSettings, SavePrintSettings and
    // SavePrintAreaAsShapefile reach the form only through frmPrint.
    frmPrint = this;
}

TfrmPrint::~TfrmPrint() = default;

// Lets loops address the eight text members by number; the array holds const pointers, so the
// const_cast only restores the members' own type.
QLineEdit* TfrmPrint::editText(int n) const {
    const QLineEdit* const texts[] = {editText1, editText2, editText3, editText4,
                                      editText5, editText6, editText7, editText8};
    return n >= 1 && n <= 8 ? const_cast<QLineEdit*>(texts[n - 1]) : nullptr;
}

// Loading comes first so that the restored extent mode, not the design default, decides which
// controls are shown.
void TfrmPrint::FormCreate() {
    LoadPrintSettings(settings::iniFilePath());
    UpdatePrintExtentControls();
}

void TfrmPrint::FormDestroy() {
    SavePrintSettings(settings::iniFilePath());
}

// Mode 0 hides both groups and mode 1 shows only the layer group; any other index, such as 2,
// shows the coordinates and their two buttons.
void TfrmPrint::UpdatePrintExtentControls() {
    const int mode = radiogrpPrintCentroid->itemIndex();
    grpTargetExtentLayer->setVisible(mode == 1);
    const bool coordinates = mode != 0 && mode != 1;
    grpTargetExtent->setVisible(coordinates);
    bbtnSelectByMouseDrag->setVisible(coordinates);
    bbtnSaveToShapePrintArea->setVisible(coordinates);
}

void TfrmPrint::radiogrpPrintCentroidClick() {
    UpdatePrintExtentControls();
}

void TfrmPrint::bbtnSelectPrintTemplateClick() {
    const QString file = RunFileDialog(*OpenDialogPrintTemplate);
    if (!file.isEmpty())
        editTemplateFname->setText(QDir::toNativeSeparators(file));
}

// A missing or unreadable template throws EGIS_Exception, which is swallowed here; paper then
// stays empty and the setup dialog opens without a template paper.
void TfrmPrint::bbtnSettingPrintClick() {
    // The dialog shows the printer's current paper; with no printer installed
    // the template's, which a PDF file gets.
    std::optional<QPageLayout> paper;
    try {
        paper = ReadPrintTemplate(editTemplateFname->text()).Layout();
    } catch (const EGIS_Exception&) {
    }
    GisPrinterSetup(this, paper);
}

void TfrmPrint::bbtnStartClick() {
    const QString path = editTemplateFname->text();
    // isFile is false for a folder as well as for a missing path, so both get the warning.
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("テンプレートファイルが指定されていないか、\r"
                                             "存在していないようです"),
                              this);
        return;
    }
    // Window 1's map always takes the template's first frame, whichever window
    // opened the form: the template's headings are written for that order.
    TfrmChildGIS* window1 = MapWindow(1);
    TfrmChildGIS* window2 = MapWindow(2);
    // With either map window missing, nothing is previewed and no message is shown.
    if (!window1 || !window2)
        return;
    PreviewTemplatePrint(window1->Viewer(), window2->Viewer(), radiogrpPrintCentroid->itemIndex());
}

// The manager lives only for this call; the preview runs and is closed before it goes out of
// scope.
void TfrmPrint::PreviewTemplatePrint(TGIS_ViewerWnd* viewer1, TGIS_ViewerWnd* viewer2, int mode) {
    TGIS_PrintManager manager;
    auto print = std::make_unique<TGIS_TemplatePrint>();
    print->SetTemplatePath(editTemplateFname->text());
    print->SetGIS_Viewer(1, viewer1);
    print->SetGIS_Viewer(2, viewer2);
    // One parsed scale is shared by both slots, so the two maps always print at the same scale.
    const double scale = ParseScale(cmbScale->currentText());
    print->SetGIS_ViewerScale(1, scale);
    print->SetGIS_ViewerScale(2, scale);
    for (int n = 1; n <= 8; ++n) {
        // Every text is expanded against viewer1, whichever slot its frame belongs to.
        print->SetText(n, ExpandPrintText(viewer1, editText(n)->text()));
        // A page printed smaller than its template states the maps' real scale here.
        if (IsPrintScaleKeyword(editText(n)->text()))
            print->SetTextScale(n, scale);
    }

    TGIS_ViewerWnd* const viewers[] = {viewer1, viewer2};
    // A null viewer leaves its slot with no extent set; the other slot is still filled.
    if (mode == 0) {
        for (int slot = 1; slot <= 2; ++slot)
            if (viewers[slot - 1])
                print->SetGIS_ViewerExtent(slot, viewers[slot - 1]->Extent());
    } else if (mode == 1) {
        const QString name = cmbPrintCentroidLayer->currentText();
        for (int slot = 1; slot <= 2; ++slot) {
            TGIS_LayerVector* layer = nullptr;
            // A negative result means the name was not found in that viewer; the warning stops
            // before any preview, and the unique_ptr frees the unfinished print.
            if (FindVectorLayer(viewers[slot - 1], name, layer) < 0) {
                platform::showMessage(platform::MessageKind::Warning,
                                      QStringLiteral("指定したレイヤー名が見つかりません"), this);
                return;
            }
            print->SetGIS_ViewerExtent(slot, layer->Extent());
        }
    } else {
        // StrToFloat throws on a box that is not a number, before any extent is set; the values
        // are taken as typed, with no swapping of minimum and maximum.
        TGIS_Extent extent;
        extent.XMin = StrToFloat(editXmin->text());
        extent.YMin = StrToFloat(editYmin->text());
        extent.XMax = StrToFloat(editXmax->text());
        extent.YMax = StrToFloat(editYmax->text());
        print->SetGIS_ViewerExtent(1, extent);
        print->SetGIS_ViewerExtent(2, extent);
    }
    // The manager takes ownership of the print, so print is empty from here on.
    manager.SetTemplate(std::move(print));
    GIS_ControlPrintPreviewSimple1->SetGIS_Viewer(viewer1);
    GIS_ControlPrintPreviewSimple1->Preview(manager);
}

void TfrmPrint::bbtnSelectByMouseDragClick() {
    // Only "GIS1" picks window 1; "GIS2", an empty Called_from or any other text picks window 2.
    const int windowNo = Called_from == QLatin1String("GIS1") ? 1 : 2;
    TfrmChildGIS* window = MapWindow(windowNo);
    if (!window)
        return;
    // The mode text carries the window number, such as "PRINTAREA_SELECT_RECTANGLE_2" for window
    // 2.
    ClickMode(windowNo) = QStringLiteral("PRINTAREA_SELECT_RECTANGLE_%1").arg(windowNo);
    window->Viewer()->SetMode(TGIS_ViewerMode::Select);
    // The stored drag corners and the operation count are reset, so the next drag starts from a
    // clean state.
    window->oldPos1 = QPoint(0, 0);
    window->oldPos2 = QPoint(0, 0);
    window->operation_count = 0;
}

void TfrmPrint::bbtnSaveToShapePrintAreaClick() {
    // Only emptiness is checked here; a box that is not a number makes SavePrintAreaAsShapefile
    // throw before anything is written.
    for (const QLineEdit* edit : {editXmin, editYmin, editXmax, editYmax}) {
        if (edit->text().isEmpty()) {
            platform::showMessage(platform::MessageKind::Warning,
                                  QStringLiteral("印刷範囲を指定して座標を決定してください"), this);
            return;
        }
    }
    const QString path = RunFileDialog(*SaveDialogAreaShape);
    if (path.isEmpty())
        return;
    // Writing over a layer the viewers hold would replace its files under it
    // while it goes on drawing its old shapes, and lose the layer's data.
    if (const QString layer = OpenLayerWrittenOver(path); !layer.isEmpty()) {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("レイヤー「%1」のファイルには保存できません。\r"
                                             "別のファイル名を指定してください")
                                  .arg(layer),
                              this);
        return;
    }
    // When nothing of the set exists, the file is written without asking; when the user answers
    // no, nothing is written.
    if (ShapefileExists(path) &&
        !platform::askYesNo(QStringLiteral("%1 は既にあります。\r上書きしますか")
                                .arg(QDir::toNativeSeparators(path)),
                            this))
        return;
    // Reads the four boxes through frmPrint, which the constructor set to this form.
    SavePrintAreaAsShapefile(path);
    platform::showMessage(platform::MessageKind::Information, QStringLiteral("保存完了"), this);
}
