/*
 * Builds the options window that frmSettings names: a scope area, wheel zoom rates and redraw
 * delays, and for each of the two map windows an aerial photo group, a title group and a
 * search-defaults group. The constructor creates every control into the member pointers before
 * FormCreate loads the ini keys into them, and FormDestroy saves them back. Map windows register
 * through setMapWindow with a function that gives their project path, which applyWindowTitle turns
 * into a caption. The free functions ApplyWindowTitles and PickScopeColor act through frmSettings,
 * which the constructor sets and the destructor clears.
 */
#include "settings/settings_form.h"

#include "platform/drop_down.h"
#include "platform/screen_area.h"
#include "search/condition_operators.h"
#include "settings/ini_settings.h"
#include "settings/radio_group.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

// Points to the last form constructed, and is cleared only when that same form is destroyed.
TfrmSettings* frmSettings = nullptr;

namespace {

// Built once and shared by both scale combo boxes of both windows; "10000" is item 5 and "1000000"
// is item 19.
const QStringList& scaleItems() {
    static const QStringList items = {
        QStringLiteral("500"),    QStringLiteral("1000"),   QStringLiteral("2500"),
        QStringLiteral("5000"),   QStringLiteral("7500"),   QStringLiteral("10000"),
        QStringLiteral("12500"),  QStringLiteral("15000"),  QStringLiteral("17500"),
        QStringLiteral("20000"),  QStringLiteral("25000"),  QStringLiteral("50000"),
        QStringLiteral("75000"),  QStringLiteral("100000"), QStringLiteral("150000"),
        QStringLiteral("200000"), QStringLiteral("250000"), QStringLiteral("300000"),
        QStringLiteral("600000"), QStringLiteral("1000000")};
    return items;
}

// A radio button that a click only ever checks, as on Windows; the form
// unchecks its partner itself, so that loading may leave both unchecked.
class TitleRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    // A click on a checked button leaves it checked, and a click on an unchecked one checks it.
    // Because auto-exclusion is off (see buildTitleGroup), the default behavior would let a click
    // uncheck the button.
    void nextCheckState() override {
        if (!isChecked())
            setChecked(true);
    }
};

// Returns the same pointer, so a widget can be created and named in one expression.
template <typename T> T* named(T* widget, const QString& name) {
    widget->setObjectName(name);
    return widget;
}

QLineEdit* lineEdit(const QString& name, const QString& text, QWidget* parent) {
    auto* edit = named(new QLineEdit(text, parent), name);
    return edit;
}

// Typing does not add items (NoInsert), and the list opens with every item visible. The box starts
// with no chosen item and empty text, so loading decides what it shows.
QComboBox* comboBox(const QString& name, const QStringList& items, QWidget* parent) {
    auto* combo = named(new QComboBox(parent), name);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    combo->setMaxVisibleItems(static_cast<int>(items.size()));
    combo->setCurrentIndex(-1);
    combo->setEditText(QString());
    return combo;
}

// For example, ("cmbJoken", 2) gives "cmbJoken2".
QString numbered(const char* stem, int windowNo) {
    return QLatin1String(stem) + QString::number(windowNo);
}

// Any number other than 1 gives "２".
QString fullWidthDigit(int windowNo) {
    return windowNo == 1 ? QStringLiteral("１") : QStringLiteral("２");
}

// Holds references to the form's member pointers, so the build code assigns directly into the
// fields of one window.
struct AerialControls {
    QLineEdit*& layer;
    QLineEdit*& field;
    QComboBox*& singleScale;
    QComboBox*& scale;
    QComboBox*& fileExt;
    QLineEdit*& transparency;
    QLineEdit*& red;
    QLineEdit*& green;
    QLineEdit*& blue;
    QLineEdit*& zone1;
    QLineEdit*& zone2;
    QCheckBox*& byViewExtent;
    QCheckBox*& clear;
    QLineEdit*& folder;
    QPushButton*& folderButton;
};

// Window 1 gets the members ending in 1, and any other number gets those ending in 2.
AerialControls aerialControls(TfrmSettings& f, int windowNo) {
    if (windowNo == 1)
        return {
            f.editAutoRasterLayer1, f.editAutoRasterField1,      f.cmbAutoRasterSingleScale1,
            f.cmbAutoRasterScale1,  f.cmbAutoRasterFileExt1,     f.editTransparency1,
            f.editPixelRed1,        f.editPixelGreen1,           f.editPixelBlue1,
            f.editPixelZone11,      f.editPixelZone12,           f.ckRasterAutoDisplayByViewExtent1,
            f.ckClearAutoRaster1,   f.editAutoRasterReadFolder1, f.bbtnSelectAutoRasterReadFolder1};
    return {f.editAutoRasterLayer2, f.editAutoRasterField2,      f.cmbAutoRasterSingleScale2,
            f.cmbAutoRasterScale2,  f.cmbAutoRasterFileExt2,     f.editTransparency2,
            f.editPixelRed2,        f.editPixelGreen2,           f.editPixelBlue2,
            f.editPixelZone21,      f.editPixelZone22,           f.ckRasterAutoDisplayByViewExtent2,
            f.ckClearAutoRaster2,   f.editAutoRasterReadFolder2, f.bbtnSelectAutoRasterReadFolder2};
}

struct TitleControls {
    QRadioButton*& fromFile;
    QRadioButton*& custom;
    QLineEdit*& text;
};

// As with aerialControls, any number other than 1 selects window 2's members.
TitleControls titleControls(TfrmSettings& f, int windowNo) {
    if (windowNo == 1)
        return {f.radiobtnTitleGIS1, f.radiobtnTitleCulsomGIS1, f.editTitleGIS1};
    return {f.radiobtnTitleGIS2, f.radiobtnTitleCulsomGIS2, f.editTitleGIS2};
}

// The file name without folder and without its last extension; both
// separators count, as the path may come from a Windows command line.
QString captionFromPath(const QString& path) {
    // For example, "C:\data\town.v1.prj" gives "town.v1", a path with no separator is taken whole,
    // and an empty path gives empty text.
    const qsizetype slash =
        std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    QString name = path.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    return name;
}

} // namespace

// Qt::Window makes the form a top-level window even when it has a parent.
TfrmSettings::TfrmSettings(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(QStringLiteral("オプション（設定）"));
    ColorDialog1 = named(new QColorDialog(this), QStringLiteral("ColorDialog1"));
    ColorDialog1->setOption(QColorDialog::DontUseNativeDialog);

    // The top layout must exist before the build* calls, because they reach it through layout()
    // and cast it to QVBoxLayout.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    buildScopeArea();
    buildRateAndDelayArea();

    auto* aerialRow = new QHBoxLayout;
    layout->addLayout(aerialRow);
    auto* titleRow = new QHBoxLayout;
    layout->addLayout(titleRow);
    // Each row gets window 1's group first, then window 2's.
    for (int n = 1; n <= 2; ++n) {
        aerialRow->addWidget(buildAerialGroup(n));
        titleRow->addWidget(buildTitleGroup(n));
    }
    for (int n = 1; n <= 2; ++n)
        layout->addWidget(buildSearchGroup(n));
    // The form's client area is 975 x 571 and not resizable; where the
    // system's fonts are larger than that was drawn for, it grows just enough
    // that no control is cut off.
    for (QLayout* inner : findChildren<QLayout*>()) {
        // findChildren is recursive, so every layout of the form, including the top one and the
        // search groups' rows, gets these margins, replacing the 6-pixel ones set earlier.
        inner->setContentsMargins(4, 2, 4, 2);
        inner->setSpacing(3);
    }
    // For example, a size hint of 1010 x 560 gives a fixed size of 1010 x 571.
    setFixedSize(QSize(975, 571).expandedTo(minimumSizeHint()));
    platform::keepDropDownItemsWhole(this);
    // The form is registered only after all its controls exist.
    frmSettings = this;
}

TfrmSettings::~TfrmSettings() {
    if (frmSettings == this)
        frmSettings = nullptr;
}

void TfrmSettings::buildScopeArea() {
    auto* row = new QHBoxLayout;
    // Relies on the constructor having already installed a QVBoxLayout as the form's layout.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    auto* scope =
        new QGroupBox(QStringLiteral("スコープ（別ウィンドウのマウス位置マーキング）"), this);
    auto* grid = new QHBoxLayout(scope);
    radiogrpScopeShape =
        named(new settings::TRadioGroup(QStringLiteral("形状"),
                                        {QStringLiteral("●"), QStringLiteral("■")}, 2, scope),
              QStringLiteral("radiogrpScopeShape"));
    // Loading overwrites this choice with the stored index, or index 0 when the key is missing.
    radiogrpScopeShape->setItemIndex(0);
    grid->addWidget(radiogrpScopeShape);

    grid->addWidget(new QLabel(QStringLiteral("色"), scope));
    // When the ini lacks "スコープの色", loading replaces this text with "255:0:0".
    editScopeColor =
        lineEdit(QStringLiteral("editScopeColor"), QStringLiteral("255:255:255"), scope);
    grid->addWidget(editScopeColor);
    bbtnSetScopeColor = named(new QPushButton(QStringLiteral("色指定"), scope),
                              QStringLiteral("bbtnSetScopeColor"));
    grid->addWidget(bbtnSetScopeColor);
    connect(bbtnSetScopeColor, &QPushButton::clicked, this, &TfrmSettings::bbtnSetScopeColorClick);

    grid->addWidget(new QLabel(QStringLiteral("大きさ"), scope));
    editScopeSize = lineEdit(QStringLiteral("editScopeSize"), QStringLiteral("-20"), scope);
    grid->addWidget(editScopeSize);

    grid->addWidget(new QLabel(QStringLiteral("透過率"), scope));
    editScopeTransParent =
        lineEdit(QStringLiteral("editScopeTransParent"), QStringLiteral("20"), scope);
    grid->addWidget(editScopeTransParent);
    TrackBarScope = named(new QSlider(Qt::Horizontal, scope), QStringLiteral("TrackBarScope"));
    // The slider's range is 10 to 100; the transparency edit is not tied to this range.
    TrackBarScope->setRange(10, 100);
    TrackBarScope->setTickPosition(QSlider::NoTicks);
    TrackBarScope->setValue(50);
    grid->addWidget(TrackBarScope);
    // The connection is made after setValue(50), so building the form doesn't overwrite the edit's
    // "20". From then on, each move writes the slider value to the edit; typing in the edit does
    // not move the slider.
    connect(TrackBarScope, &QSlider::valueChanged, this, &TfrmSettings::TrackBarScopeChange);
    // The scope group takes three parts of the row width and the button-size group takes one.
    row->addWidget(scope, 3);

    radiogrpViewingButtonSize = named(
        new settings::TRadioGroup(
            QStringLiteral("ビューイングボタンのサイズ（再起動後に有効）"),
            {QStringLiteral("通常（日本語入り）"), QStringLiteral("小（アイコンのみ）")}, 2, this),
        QStringLiteral("radiogrpViewingButtonSize"));
    radiogrpViewingButtonSize->setItemIndex(0);
    row->addWidget(radiogrpViewingButtonSize, 1);
}

void TfrmSettings::buildRateAndDelayArea() {
    auto* row = new QHBoxLayout;
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    auto* rates = new QGroupBox(
        QStringLiteral("マウスホイールによる拡大率と縮小率の係数（1.0に近い方が滑らかです）"),
        this);
    auto* rateLayout = new QHBoxLayout(rates);
    // Each entry holds a reference to a member pointer, so the loop's assignment fills
    // editRateZoomin and the others; the labels are UTF-8 literals, hence fromUtf8.
    const struct {
        QLineEdit*& edit;
        const char* name;
        const char* label;
    } rateFields[] = {{editRateZoomin, "editRateZoomin", "2次元の拡大"},
                      {editRateZoomout, "editRateZoomout", "2次元の縮小"},
                      {editRateZoomin3d, "editRateZoomin3d", "3次元の拡大"},
                      {editRateZoomout3d, "editRateZoomout3d", "3次元の縮小"}};
    for (const auto& field : rateFields) {
        rateLayout->addWidget(new QLabel(QString::fromUtf8(field.label), rates));
        field.edit = lineEdit(QLatin1String(field.name), QString(), rates);
        rateLayout->addWidget(field.edit);
    }
    row->addWidget(rates, 3);

    auto* delays = new QGroupBox(QStringLiteral("ウィンドウ描画遅延速度(Delay値)"), this);
    auto* delayLayout = new QHBoxLayout(delays);
    for (int n = 1; n <= 2; ++n) {
        // The reference binds to the member itself, so the assignment below sets editDelayGIS1 or
        // editDelayGIS2.
        QLineEdit*& edit = n == 1 ? editDelayGIS1 : editDelayGIS2;
        delayLayout->addWidget(
            new QLabel(QStringLiteral("ＧＩＳウィンドウ") + fullWidthDigit(n), delays));
        edit = lineEdit(numbered("editDelayGIS", n), QString(), delays);
        delayLayout->addWidget(edit);
        delayLayout->addWidget(new QLabel(QStringLiteral("ミリ秒"), delays));
    }
    row->addWidget(delays, 2);
}

QGroupBox* TfrmSettings::buildAerialGroup(int n) {
    // Assigning through c sets this window's members, e.g. c.layer becomes editAutoRasterLayer2
    // when n is 2.
    AerialControls c = aerialControls(*this, n);
    auto* group = new QGroupBox(
        QStringLiteral("ウィンドウ%1の航空写真の自動表示設定").arg(fullWidthDigit(n)), this);
    auto* grid = new QGridLayout(group);
    grid->setVerticalSpacing(2);

    grid->addWidget(new QLabel(QStringLiteral("図割線（面）のレイヤー名"), group), 0, 0);
    c.layer = lineEdit(numbered("editAutoRasterLayer", n), QString(), group);
    grid->addWidget(c.layer, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("図面番号判定に使うフィールド名"), group), 0, 2);
    c.field = lineEdit(numbered("editAutoRasterField", n), QString(), group);
    grid->addWidget(c.field, 0, 3);

    grid->addWidget(new QLabel(QStringLiteral("個別で表示する縮尺"), group), 1, 0);
    c.singleScale = comboBox(numbered("cmbAutoRasterSingleScale", n), scaleItems(), group);
    grid->addWidget(c.singleScale, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("分の１以上 で表示"), group), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("自動で表示する縮尺"), group), 2, 0);
    c.scale = comboBox(numbered("cmbAutoRasterScale", n), scaleItems(), group);
    grid->addWidget(c.scale, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("分の１以上 で表示"), group), 2, 2);

    grid->addWidget(new QLabel(QStringLiteral("航空写真画像のタイプ"), group), 3, 0);
    c.fileExt = comboBox(numbered("cmbAutoRasterFileExt", n),
                         {QStringLiteral("JPG"), QStringLiteral("TIF")}, group);
    // The box starts on "JPG"; loading writes the stored text, or "JPG" when the key is missing.
    c.fileExt->setCurrentIndex(0);
    grid->addWidget(c.fileExt, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("透過値"), group), 3, 2);
    c.transparency = lineEdit(numbered("editTransparency", n), QStringLiteral("100"), group);
    grid->addWidget(c.transparency, 3, 3);

    auto* pixels = new QGroupBox(QStringLiteral("ピクセル設定"), group);
    auto* pixelLayout = new QHBoxLayout(pixels);
    const struct {
        QLineEdit*& edit;
        const char* stem;
        const char* label;
    } pixelFields[] = {{c.red, "editPixelRed", "赤"},
                       {c.green, "editPixelGreen", "緑"},
                       {c.blue, "editPixelBlue", "青"}};
    for (const auto& field : pixelFields) {
        pixelLayout->addWidget(new QLabel(QString::fromUtf8(field.label), pixels));
        field.edit = lineEdit(numbered(field.stem, n), QStringLiteral("0"), pixels);
        pixelLayout->addWidget(field.edit);
        pixelLayout->addWidget(new QLabel(QStringLiteral("％"), pixels));
    }
    grid->addWidget(pixels, 4, 0, 1, 2);

    auto* zone = new QGroupBox(QStringLiteral("透明度(ゾーン色)の設定"), group);
    auto* zoneLayout = new QHBoxLayout(zone);
    zoneLayout->addWidget(new QLabel(QStringLiteral("[1]"), zone));
    c.zone1 =
        lineEdit(QStringLiteral("editPixelZone%1%2").arg(n).arg(1), QStringLiteral("0"), zone);
    zoneLayout->addWidget(c.zone1);
    zoneLayout->addWidget(new QLabel(QStringLiteral("[2]"), zone));
    c.zone2 =
        lineEdit(QStringLiteral("editPixelZone%1%2").arg(n).arg(2), QStringLiteral("0"), zone);
    zoneLayout->addWidget(c.zone2);
    grid->addWidget(zone, 4, 2, 1, 2);

    c.byViewExtent =
        named(new QCheckBox(QStringLiteral("ビュー範囲が変更されると自動表示を実行"), group),
              numbered("ckRasterAutoDisplayByViewExtent", n));
    grid->addWidget(c.byViewExtent, 5, 0, 1, 2);
    c.clear = named(new QCheckBox(QStringLiteral("範囲外になった航空写真の自動クリア"), group),
                    numbered("ckClearAutoRaster", n));
    grid->addWidget(c.clear, 5, 2, 1, 2);

    c.folder = lineEdit(numbered("editAutoRasterReadFolder", n), QString(), group);
    grid->addWidget(c.folder, 6, 0, 1, 3);
    c.folderButton = named(new QPushButton(QStringLiteral("読込フォルダ"), group),
                           numbered("bbtnSelectAutoRasterReadFolder", n));
    grid->addWidget(c.folderButton, 6, 3);
    // The slot is chosen by window number; both slots go to selectReadFolder with their own
    // window's folder edit.
    connect(c.folderButton, &QPushButton::clicked, this,
            n == 1 ? &TfrmSettings::bbtnSelectAutoRasterReadFolder1Click
                   : &TfrmSettings::bbtnSelectAutoRasterReadFolder2Click);
    return group;
}

QGroupBox* TfrmSettings::buildTitleGroup(int n) {
    TitleControls c = titleControls(*this, n);
    auto* group =
        new QGroupBox(QStringLiteral("ウィンドウ%1のタイトル設定").arg(fullWidthDigit(n)), this);
    auto* row = new QHBoxLayout(group);
    c.fromFile = named(new TitleRadioButton(QStringLiteral("プロジェクトファイル名"), group),
                       numbered("radiobtnTitleGIS", n));
    c.custom = named(new TitleRadioButton(QStringLiteral("カスタム"), group),
                     numbered("radiobtnTitleCulsomGIS", n));
    // Auto-exclusion is off so that loading can leave both buttons unchecked; the handlers below
    // do the mutual unchecking instead.
    c.fromFile->setAutoExclusive(false);
    c.custom->setAutoExclusive(false);
    // Checked before the connections exist, so no title handler runs while the form is built.
    c.fromFile->setChecked(true);
    c.text = lineEdit(numbered("editTitleGIS", n), QString(), group);
    // Hidden until custom is chosen; applyWindowTitle shows the edit whenever the file-name button
    // is unchecked.
    c.text->setVisible(false);
    row->addWidget(c.fromFile);
    row->addWidget(c.custom);
    row->addWidget(c.text, 1);

    // Checking one button unchecks its partner, then the captions follow;
    // unchecking leaves the partner alone.
    QRadioButton* fromFile = c.fromFile;
    QRadioButton* custom = c.custom;
    connect(fromFile, &QRadioButton::toggled, this, [this, n, custom](bool checked) {
        if (!checked)
            return;
        // Unchecking the partner emits its toggled(false), which its handler ignores, so the two
        // handlers don't call each other in a loop.
        custom->setChecked(false);
        // Each of the four click handlers reapplies the titles of both windows.
        n == 1 ? radiobtnTitleGIS1Click() : radiobtnTitleGIS2Click();
    });
    connect(custom, &QRadioButton::toggled, this, [this, n, fromFile](bool checked) {
        if (!checked)
            return;
        fromFile->setChecked(false);
        n == 1 ? radiobtnTitleCulsomGIS1Click() : radiobtnTitleCulsomGIS2Click();
    });
    return group;
}

QGroupBox* TfrmSettings::buildSearchGroup(int n) {
    auto* group = new QGroupBox(
        QStringLiteral(
            "ウィンドウ%1の指定がないときの検索時優先レイヤー名とデフォルト条件値とフィールド名")
            .arg(fullWidthDigit(n)),
        this);
    auto* row = new QHBoxLayout(group);
    row->setContentsMargins(6, 2, 6, 2);
    // References to the members, so the assignments below fill window n's fields.
    QLineEdit*& layerName =
        n == 1 ? editPriorityLayerNameForSearch1 : editPriorityLayerNameForSearch2;
    QComboBox*& condition = n == 1 ? cmbJoken1 : cmbJoken2;
    QLineEdit*& fieldName =
        n == 1 ? editPriorityFieldNameForSearch1 : editPriorityFieldNameForSearch2;

    row->addWidget(new QLabel(QStringLiteral("検索レイヤー名"), group));
    layerName = lineEdit(numbered("editPriorityLayerNameForSearch", n), QString(), group);
    row->addWidget(layerName);
    row->addWidget(new QLabel(QStringLiteral("デフォルト条件"), group));
    // The default condition starts on the first operator; loading stores and restores it as an
    // index.
    condition = comboBox(numbered("cmbJoken", n), search::conditionOperatorItems(), group);
    condition->setCurrentIndex(0);
    row->addWidget(condition);
    row->addWidget(new QLabel(QStringLiteral("検索フィールド名"), group));
    fieldName = lineEdit(numbered("editPriorityFieldNameForSearch", n), QString(), group);
    row->addWidget(fieldName);
    return group;
}

void TfrmSettings::FormCreate() {
    // Loading may already apply titles through the title buttons' handlers; the call that follows
    // also covers the case where no button toggled.
    LoadWorkSettings(settings::iniFilePath());
    ApplyWindowTitles();
}

void TfrmSettings::FormDestroy() {
    // SaveWorkSettings raises platform::Error when the file can't be written, and nothing here
    // catches it.
    SaveWorkSettings(settings::iniFilePath());
}

void TfrmSettings::setMapWindow(int windowNo, QWidget* window,
                                std::function<QString()> projectPath) {
    // Only window numbers 1 and 2 are kept; any other number is ignored.
    if (windowNo != 1 && windowNo != 2)
        return;
    // Until a window is registered, applyWindowTitle only updates the custom edit's visibility for
    // that window.
    m_mapWindows[windowNo - 1] = {window, std::move(projectPath)};
}

void TfrmSettings::ApplyWindowTitles() {
    applyWindowTitle(1);
    applyWindowTitle(2);
}

void TfrmSettings::applyWindowTitle(int n) {
    const TitleControls c = titleControls(*this, n);
    // When both buttons are unchecked, this is false, so the custom text is used.
    const bool fromFile = c.fromFile->isChecked();
    c.text->setVisible(!fromFile);
    const MapWindowLink& link = m_mapWindows[n - 1];
    if (!link.window)
        return;
    QString caption;
    if (fromFile)
        caption = captionFromPath(link.projectPath ? link.projectPath() : QString());
    else
        caption = c.text->text();
    if (caption.isEmpty())
        caption = QStringLiteral("GISウィンドウ") + QString::number(n);
    link.window->setWindowTitle(caption);
}

void TfrmSettings::radiobtnTitleGIS1Click() {
    ApplyWindowTitles();
}
void TfrmSettings::radiobtnTitleGIS2Click() {
    ApplyWindowTitles();
}
void TfrmSettings::radiobtnTitleCulsomGIS1Click() {
    ApplyWindowTitles();
}
void TfrmSettings::radiobtnTitleCulsomGIS2Click() {
    ApplyWindowTitles();
}

void TfrmSettings::TrackBarScopeChange() {
    // Writes the slider value as decimal text, e.g. "35".
    editScopeTransParent->setText(QString::number(TrackBarScope->value()));
}

void TfrmSettings::bbtnSetScopeColorClick() {
    QString color;
    PickScopeColor(color);
    // The color stays empty when the dialog is cancelled or there is no form, and then the edit is
    // left unchanged.
    if (!color.isEmpty())
        editScopeColor->setText(color);
}

void TfrmSettings::bbtnSelectAutoRasterReadFolder1Click() {
    selectReadFolder(editAutoRasterReadFolder1);
}

void TfrmSettings::bbtnSelectAutoRasterReadFolder2Click() {
    selectReadFolder(editAutoRasterReadFolder2);
}

void TfrmSettings::selectReadFolder(QLineEdit* folderField) {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("航空写真の読込フォルダ"), folderField->text());
    // A cancelled dialog returns empty text and keeps the old folder; on Windows, "C:/photos" is
    // stored as "C:\photos".
    if (!folder.isEmpty())
        folderField->setText(QDir::toNativeSeparators(folder));
}

void TfrmSettings::setStayOnTop(bool stayOnTop) {
    // Returns early when the flag already matches, which avoids hiding and reshowing the window.
    if (windowFlags().testFlag(Qt::WindowStaysOnTopHint) == stayOnTop)
        return;
    // Changing the flags of a shown window hides it; show it again.
    const bool shown = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, stayOnTop);
    if (shown)
        show();
}

void TfrmSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show places the form; later shows keep wherever it was moved.
    if (m_placed)
        return;
    m_placed = true;
    QRect area;
    if (QWidget* owner = parentWidget())
        area = owner->window()->frameGeometry();
    else if (QScreen* screen = this->screen())
        area = screen->availableGeometry();
    // For example, a 1920 x 1080 area at 0,0 has its center at 959,539; the form's rect center is
    // 487,285, so the form moves to 472,254, and keepOnScreen then runs.
    if (area.isValid())
        move(area.center() - rect().center());
    platform::keepOnScreen(this);
}

void ApplyWindowTitles() {
    // Without the form, nothing happens.
    if (frmSettings)
        frmSettings->ApplyWindowTitles();
}

void PickScopeColor(QString& result) {
    if (!frmSettings)
        return;
    // The form is taken off the top while the modal color dialog runs, and afterwards it is set on
    // top again whether or not it was on top before.
    frmSettings->setStayOnTop(false);
    const bool confirmed = frmSettings->ColorDialog1->exec() == QDialog::Accepted;
    frmSettings->setStayOnTop(true);
    if (!confirmed)
        return;
    const QColor color = frmSettings->ColorDialog1->selectedColor();
    // Gives decimal red:green:blue, e.g. "255:128:0"; result is left untouched when the dialog is
    // cancelled.
    result = QStringLiteral("%1:%2:%3").arg(color.red()).arg(color.green()).arg(color.blue());
}
