/*
 * Loads and saves the settings form's keys in section "作業環境" of an ini file. workKeys builds a
 * fixed table that ties each key name to a control of frmSettings, to a kind and to a default.
 * LoadWorkSettings passes every entry to loadKey and SaveWorkSettings passes every entry to
 * saveKey, so the table order is the order of reading and writing. The control's real widget type
 * decides how a value is set or taken. The table points at the form's member pointers, so the form
 * must have built its controls before either function runs.
 */
#include "settings/ini_settings.h"

#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <vector>

namespace settings {

// No separator is added here; the folder text from platform::programFolder is joined directly to
// the file name.
QString iniFilePath() {
    return platform::programFolder() + QLatin1String(IniFileName);
}

} // namespace settings

namespace {

// Text goes into a line edit's text or a combo box's edit text, Integer into a radio group's or
// combo box's item index, and Boolean into a checkable button.
enum class Kind { Text, Integer, Boolean };

// One key of the settings form: its kind decides how it is read and written,
// the control's type where the value goes.
struct WorkKey {
    // The key name within section "作業環境".
    QString key;
    // Chooses the ReadX/WriteX pair that loadKey and saveKey use for this key.
    Kind kind;
    // It is cast with qobject_cast at each use; a null pointer or a type that doesn't fit the kind
    // makes both load and save skip the key.
    QWidget* control;
    // Used only by Text keys, e.g. "スコープの色" reads as "255:0:0" when the file lacks that key.
    QString textDefault;
    // Used by Integer keys as an item index and by Boolean keys as checked when nonzero; e.g. 1
    // leaves "ウィンドウ１のタイトル" checked when the key is missing.
    int numberDefault;
};

// The keys in the order in which they are read and written.
std::vector<WorkKey> workKeys(TfrmSettings& f) {
    // A new table is built on each call from the current member pointers of f. Within each
    // window's title pair, the "カスタム" entry comes after its partner, so if both are stored as
    // true, custom is loaded last, unchecks its partner and wins.
    return {
        {QStringLiteral("航空写真自動表示１：画面外自動クリア"),
         Kind::Boolean,
         f.ckClearAutoRaster1,
         {},
         1},
        {QStringLiteral("航空写真自動表示１：ビュー範囲が変更されると自動表示を実行"),
         Kind::Boolean,
         f.ckRasterAutoDisplayByViewExtent1,
         {},
         1},
        {QStringLiteral("航空写真自動表示２：画面外自動クリア"),
         Kind::Boolean,
         f.ckClearAutoRaster2,
         {},
         1},
        {QStringLiteral("航空写真自動表示２：ビュー範囲が変更されると自動表示を実行"),
         Kind::Boolean,
         f.ckRasterAutoDisplayByViewExtent2,
         {},
         1},
        {QStringLiteral("スコープサイズ"), Kind::Text, f.editScopeSize, QStringLiteral("-20"), 0},
        {QStringLiteral("スコープの色"), Kind::Text, f.editScopeColor, QStringLiteral("255:0:0"),
         0},
        {QStringLiteral("スコープの透過率"), Kind::Text, f.editScopeTransParent,
         QStringLiteral("50"), 0},
        {QStringLiteral("2次元ズームイン率"), Kind::Text, f.editRateZoomin, QStringLiteral("1.20"),
         0},
        {QStringLiteral("2次元ズームアウト率"), Kind::Text, f.editRateZoomout,
         QStringLiteral("0.80"), 0},
        {QStringLiteral("3次元ズームイン率"), Kind::Text, f.editRateZoomin3d,
         QStringLiteral("0.05"), 0},
        {QStringLiteral("3次元ズームアウト率"), Kind::Text, f.editRateZoomout3d,
         QStringLiteral("0.05"), 0},
        {QStringLiteral("航空写真自動表示１：レイヤー名"),
         Kind::Text,
         f.editAutoRasterLayer1,
         {},
         0},
        {QStringLiteral("航空写真自動表示１：フィールド名"),
         Kind::Text,
         f.editAutoRasterField1,
         {},
         0},
        {QStringLiteral("航空写真自動表示１：縮尺"), Kind::Text, f.cmbAutoRasterScale1,
         QStringLiteral("10000"), 0},
        {QStringLiteral("航空写真自動表示１：縮尺（個別）"), Kind::Text,
         f.cmbAutoRasterSingleScale1, QStringLiteral("1000000"), 0},
        {QStringLiteral("航空写真自動表示１：フォルダ名"),
         Kind::Text,
         f.editAutoRasterReadFolder1,
         {},
         0},
        {QStringLiteral("航空写真自動表示１：ファイル拡張子"), Kind::Text, f.cmbAutoRasterFileExt1,
         QStringLiteral("JPG"), 0},
        {QStringLiteral("航空写真自動表示１：透過値"), Kind::Text, f.editTransparency1,
         QStringLiteral("100"), 0},
        {QStringLiteral("航空写真自動表示１：赤ピクセル"), Kind::Text, f.editPixelRed1,
         QStringLiteral("0"), 0},
        {QStringLiteral("航空写真自動表示１：緑ピクセル"), Kind::Text, f.editPixelGreen1,
         QStringLiteral("0"), 0},
        {QStringLiteral("航空写真自動表示１：青ピクセル"), Kind::Text, f.editPixelBlue1,
         QStringLiteral("0"), 0},
        {QStringLiteral("航空写真自動表示１：透明色ピクセルゾーン１"), Kind::Text,
         f.editPixelZone11, QStringLiteral("$FFFFFFFF"), 0},
        {QStringLiteral("航空写真自動表示１：透明色ピクセルゾーン２"), Kind::Text,
         f.editPixelZone12, QStringLiteral("$FFFFFFFF"), 0},
        {QStringLiteral("航空写真自動表示２：レイヤー名"),
         Kind::Text,
         f.editAutoRasterLayer2,
         {},
         0},
        {QStringLiteral("航空写真自動表示２：フィールド名"),
         Kind::Text,
         f.editAutoRasterField2,
         {},
         0},
        {QStringLiteral("航空写真自動表示２：縮尺"), Kind::Text, f.cmbAutoRasterScale2,
         QStringLiteral("10000"), 0},
        {QStringLiteral("航空写真自動表示２：縮尺（個別）"), Kind::Text,
         f.cmbAutoRasterSingleScale2, QStringLiteral("1000000"), 0},
        {QStringLiteral("航空写真自動表示２：フォルダ名"),
         Kind::Text,
         f.editAutoRasterReadFolder2,
         {},
         0},
        {QStringLiteral("航空写真自動表示２：ファイル拡張子"), Kind::Text, f.cmbAutoRasterFileExt2,
         QStringLiteral("JPG"), 0},
        {QStringLiteral("航空写真自動表示２：透過値"), Kind::Text, f.editTransparency2,
         QStringLiteral("100"), 0},
        {QStringLiteral("航空写真自動表示２：赤ピクセル"), Kind::Text, f.editPixelRed2,
         QStringLiteral("0"), 0},
        {QStringLiteral("航空写真自動表示２：緑ピクセル"), Kind::Text, f.editPixelGreen2,
         QStringLiteral("0"), 0},
        {QStringLiteral("航空写真自動表示２：青ピクセル"), Kind::Text, f.editPixelBlue2,
         QStringLiteral("0"), 0},
        {QStringLiteral("航空写真自動表示２：透明色ピクセルゾーン１"), Kind::Text,
         f.editPixelZone21, QStringLiteral("$FFFFFFFF"), 0},
        {QStringLiteral("航空写真自動表示２：透明色ピクセルゾーン２"), Kind::Text,
         f.editPixelZone22, QStringLiteral("$FFFFFFFF"), 0},
        {QStringLiteral("指定がないときの検索時優先レイヤー名１"),
         Kind::Text,
         f.editPriorityLayerNameForSearch1,
         {},
         0},
        {QStringLiteral("指定がないときの検索時優先フィールド名１"),
         Kind::Text,
         f.editPriorityFieldNameForSearch1,
         {},
         0},
        {QStringLiteral("指定がないときの検索時優先レイヤー名２"),
         Kind::Text,
         f.editPriorityLayerNameForSearch2,
         {},
         0},
        {QStringLiteral("指定がないときの検索時優先フィールド名２"),
         Kind::Text,
         f.editPriorityFieldNameForSearch2,
         {},
         0},
        {QStringLiteral("ウィンドウ１のタイトルカスタムテキスト"),
         Kind::Text,
         f.editTitleGIS1,
         {},
         0},
        {QStringLiteral("ウィンドウ２のタイトルカスタムテキスト"),
         Kind::Text,
         f.editTitleGIS2,
         {},
         0},
        {QStringLiteral("スコープの形状"), Kind::Integer, f.radiogrpScopeShape, {}, 0},
        {QStringLiteral("検索条件１"), Kind::Integer, f.cmbJoken1, {}, 0},
        {QStringLiteral("検索条件２"), Kind::Integer, f.cmbJoken2, {}, 0},
        {QStringLiteral("ビューイングボタンサイズ"),
         Kind::Integer,
         f.radiogrpViewingButtonSize,
         {},
         0},
        {QStringLiteral("ウィンドウ１のタイトル"), Kind::Boolean, f.radiobtnTitleGIS1, {}, 1},
        {QStringLiteral("ウィンドウ２のタイトル"), Kind::Boolean, f.radiobtnTitleGIS2, {}, 1},
        {QStringLiteral("ウィンドウ１のタイトルカスタム"),
         Kind::Boolean,
         f.radiobtnTitleCulsomGIS1,
         {},
         0},
        {QStringLiteral("ウィンドウ２のタイトルカスタム"),
         Kind::Boolean,
         f.radiobtnTitleCulsomGIS2,
         {},
         0},
    };
}

// An editable combo box takes the text as typed; a matching item becomes the
// chosen one so the list opens on it.
void setComboText(QComboBox* combo, const QString& text) {
    // For example, "10000" finds item 5 of the scale list, and "3000" finds nothing, so the
    // current index stays as it was.
    const int index = combo->findText(text, Qt::MatchExactly);
    if (index >= 0)
        combo->setCurrentIndex(index);
    // This runs after setCurrentIndex, because choosing an item rewrites the edit text with that
    // item's text; a typed value with no matching item still shows as stored.
    combo->setEditText(text);
}

// An index outside the list leaves a combo box without a chosen item.
void setComboIndex(QComboBox* combo, int index) {
    // For example, a stored 9 on a combo box with two items gives -1, which leaves no item chosen.
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// Every read uses the section and defaults of k; when the control's type matches neither branch,
// it keeps the value it already had.
void loadKey(const platform::TIniFile& ini, const WorkKey& k) {
    const QString section = settings::iniSectionWork();
    switch (k.kind) {
    case Kind::Text: {
        const QString text = ini.ReadString(section, k.key, k.textDefault);
        if (auto* edit = qobject_cast<QLineEdit*>(k.control))
            edit->setText(text);
        else if (auto* combo = qobject_cast<QComboBox*>(k.control))
            setComboText(combo, text);
        break;
    }
    case Kind::Integer: {
        // A radio group clamps the index itself, e.g. 5 on two items gives 1 and -3 clears the
        // choice; a combo box goes through setComboIndex.
        const int index = ini.ReadInteger(section, k.key, k.numberDefault);
        if (auto* group = qobject_cast<settings::TRadioGroup*>(k.control))
            group->setItemIndex(index);
        else if (auto* combo = qobject_cast<QComboBox*>(k.control))
            setComboIndex(combo, index);
        break;
    }
    case Kind::Boolean:
        // Checking a title radio button fires its toggled handler in the form, which unchecks its
        // partner and reapplies the window titles while loading is still going on.
        if (auto* button = qobject_cast<QAbstractButton*>(k.control))
            button->setChecked(ini.ReadBool(section, k.key, k.numberDefault != 0));
        break;
    }
}

// This mirrors loadKey: a combo box gives its edit text for Text and its current index (-1 when
// nothing is chosen) for Integer. A control of another type writes nothing, so the file keeps that
// key's earlier value.
void saveKey(platform::TIniFile& ini, const WorkKey& k) {
    const QString section = settings::iniSectionWork();
    switch (k.kind) {
    case Kind::Text:
        if (auto* edit = qobject_cast<QLineEdit*>(k.control))
            ini.WriteString(section, k.key, edit->text());
        else if (auto* combo = qobject_cast<QComboBox*>(k.control))
            ini.WriteString(section, k.key, combo->currentText());
        break;
    case Kind::Integer:
        if (auto* group = qobject_cast<settings::TRadioGroup*>(k.control))
            ini.WriteInteger(section, k.key, group->itemIndex());
        else if (auto* combo = qobject_cast<QComboBox*>(k.control))
            ini.WriteInteger(section, k.key, combo->currentIndex());
        break;
    case Kind::Boolean:
        if (auto* button = qobject_cast<QAbstractButton*>(k.control))
            ini.WriteBool(section, k.key, button->isChecked());
        break;
    }
}

} // namespace

// Without the form, the file is not even opened.
void LoadWorkSettings(const QString& path) {
    if (!frmSettings)
        return;
    const platform::TIniFile ini(path);
    // Loading follows the table order, which settles which button of each title pair ends up
    // checked, as described at workKeys.
    for (const WorkKey& k : workKeys(*frmSettings))
        loadKey(ini, k);
}

void SaveWorkSettings(const QString& path) {
    if (!frmSettings)
        return;
    platform::TIniFile ini(path);
    // All the saveKey writes go between BeginUpdate and EndUpdate, so they are written to the file
    // as one batch.
    ini.BeginUpdate();
    for (const WorkKey& k : workKeys(*frmSettings))
        saveKey(ini, k);
    ini.EndUpdate();
}
