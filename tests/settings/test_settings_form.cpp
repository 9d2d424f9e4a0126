/*
 * Tests TfrmSettings, the options form that loads section 作業環境 of quenlow_sync.ini into its
 * controls on FormCreate, writes them back on FormDestroy and sets the captions of map windows.
 * init gives each test a new temporary program folder and a new form, and cleanup destroys them in
 * the reverse order. keyCases pairs each settings key with the control that shows it and a
 * non-default value. The tests seed the file with writeKeys, call FormCreate, inspect or drive the
 * controls, then call FormDestroy and read the file back, using controlValue and workKeysInFile to
 * compare in the file's own notation.
 */
#include "testsupport.h"

#include "platform/error.h"
#include "platform/ini_file.h"
#include "platform/program_folder.h"
#include "settings/ini_settings.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// The section that holds every key the form reads and writes.
const QString work = QStringLiteral("作業環境");

// One settings key, the objectName of its control, and the value to store in the file.
struct KeyCase {
    QString key;
    const char* control;
    QString stored;
};

// The settings keys in their order, with a value other than the default.
const std::vector<KeyCase>& keyCases() {
    // The order matters: everyKeyLoadsAndSavesBack expects the saved file to list the keys exactly
    // in this order. The list has 49 entries, the count saveKeepsOtherOwnersKeys adds to the other
    // owners' keys.
    static const std::vector<KeyCase> cases = {
        {QStringLiteral("航空写真自動表示１：画面外自動クリア"), "ckClearAutoRaster1",
         QStringLiteral("0")},
        {QStringLiteral("航空写真自動表示１：ビュー範囲が変更されると自動表示を実行"),
         "ckRasterAutoDisplayByViewExtent1", QStringLiteral("0")},
        {QStringLiteral("航空写真自動表示２：画面外自動クリア"), "ckClearAutoRaster2",
         QStringLiteral("0")},
        {QStringLiteral("航空写真自動表示２：ビュー範囲が変更されると自動表示を実行"),
         "ckRasterAutoDisplayByViewExtent2", QStringLiteral("0")},
        {QStringLiteral("スコープサイズ"), "editScopeSize", QStringLiteral("値5")},
        {QStringLiteral("スコープの色"), "editScopeColor", QStringLiteral("値6")},
        {QStringLiteral("スコープの透過率"), "editScopeTransParent", QStringLiteral("値7")},
        {QStringLiteral("2次元ズームイン率"), "editRateZoomin", QStringLiteral("値8")},
        {QStringLiteral("2次元ズームアウト率"), "editRateZoomout", QStringLiteral("値9")},
        {QStringLiteral("3次元ズームイン率"), "editRateZoomin3d", QStringLiteral("値10")},
        {QStringLiteral("3次元ズームアウト率"), "editRateZoomout3d", QStringLiteral("値11")},
        {QStringLiteral("航空写真自動表示１：レイヤー名"), "editAutoRasterLayer1",
         QStringLiteral("値12")},
        {QStringLiteral("航空写真自動表示１：フィールド名"), "editAutoRasterField1",
         QStringLiteral("値13")},
        {QStringLiteral("航空写真自動表示１：縮尺"), "cmbAutoRasterScale1", QStringLiteral("2500")},
        {QStringLiteral("航空写真自動表示１：縮尺（個別）"), "cmbAutoRasterSingleScale1",
         QStringLiteral("123")},
        {QStringLiteral("航空写真自動表示１：フォルダ名"), "editAutoRasterReadFolder1",
         QStringLiteral("値16")},
        {QStringLiteral("航空写真自動表示１：ファイル拡張子"), "cmbAutoRasterFileExt1",
         QStringLiteral("TIF")},
        {QStringLiteral("航空写真自動表示１：透過値"), "editTransparency1", QStringLiteral("値18")},
        {QStringLiteral("航空写真自動表示１：赤ピクセル"), "editPixelRed1", QStringLiteral("値19")},
        {QStringLiteral("航空写真自動表示１：緑ピクセル"), "editPixelGreen1",
         QStringLiteral("値20")},
        {QStringLiteral("航空写真自動表示１：青ピクセル"), "editPixelBlue1",
         QStringLiteral("値21")},
        {QStringLiteral("航空写真自動表示１：透明色ピクセルゾーン１"), "editPixelZone11",
         QStringLiteral("値22")},
        {QStringLiteral("航空写真自動表示１：透明色ピクセルゾーン２"), "editPixelZone12",
         QStringLiteral("値23")},
        {QStringLiteral("航空写真自動表示２：レイヤー名"), "editAutoRasterLayer2",
         QStringLiteral("値24")},
        {QStringLiteral("航空写真自動表示２：フィールド名"), "editAutoRasterField2",
         QStringLiteral("値25")},
        {QStringLiteral("航空写真自動表示２：縮尺"), "cmbAutoRasterScale2",
         QStringLiteral("600000")},
        {QStringLiteral("航空写真自動表示２：縮尺（個別）"), "cmbAutoRasterSingleScale2",
         QStringLiteral("")},
        {QStringLiteral("航空写真自動表示２：フォルダ名"), "editAutoRasterReadFolder2",
         QStringLiteral("値28")},
        {QStringLiteral("航空写真自動表示２：ファイル拡張子"), "cmbAutoRasterFileExt2",
         QStringLiteral("PNG")},
        {QStringLiteral("航空写真自動表示２：透過値"), "editTransparency2", QStringLiteral("値30")},
        {QStringLiteral("航空写真自動表示２：赤ピクセル"), "editPixelRed2", QStringLiteral("値31")},
        {QStringLiteral("航空写真自動表示２：緑ピクセル"), "editPixelGreen2",
         QStringLiteral("値32")},
        {QStringLiteral("航空写真自動表示２：青ピクセル"), "editPixelBlue2",
         QStringLiteral("値33")},
        {QStringLiteral("航空写真自動表示２：透明色ピクセルゾーン１"), "editPixelZone21",
         QStringLiteral("値34")},
        {QStringLiteral("航空写真自動表示２：透明色ピクセルゾーン２"), "editPixelZone22",
         QStringLiteral("値35")},
        {QStringLiteral("指定がないときの検索時優先レイヤー名１"),
         "editPriorityLayerNameForSearch1", QStringLiteral("値36")},
        {QStringLiteral("指定がないときの検索時優先フィールド名１"),
         "editPriorityFieldNameForSearch1", QStringLiteral("値37")},
        {QStringLiteral("指定がないときの検索時優先レイヤー名２"),
         "editPriorityLayerNameForSearch2", QStringLiteral("値38")},
        {QStringLiteral("指定がないときの検索時優先フィールド名２"),
         "editPriorityFieldNameForSearch2", QStringLiteral("値39")},
        {QStringLiteral("ウィンドウ１のタイトルカスタムテキスト"), "editTitleGIS1",
         QStringLiteral("値40")},
        {QStringLiteral("ウィンドウ２のタイトルカスタムテキスト"), "editTitleGIS2",
         QStringLiteral("値41")},
        {QStringLiteral("スコープの形状"), "radiogrpScopeShape", QStringLiteral("1")},
        {QStringLiteral("検索条件１"), "cmbJoken1", QStringLiteral("7")},
        {QStringLiteral("検索条件２"), "cmbJoken2", QStringLiteral("3")},
        {QStringLiteral("ビューイングボタンサイズ"), "radiogrpViewingButtonSize",
         QStringLiteral("1")},
        {QStringLiteral("ウィンドウ１のタイトル"), "radiobtnTitleGIS1", QStringLiteral("0")},
        {QStringLiteral("ウィンドウ２のタイトル"), "radiobtnTitleGIS2", QStringLiteral("1")},
        {QStringLiteral("ウィンドウ１のタイトルカスタム"), "radiobtnTitleCulsomGIS1",
         QStringLiteral("1")},
        {QStringLiteral("ウィンドウ２のタイトルカスタム"), "radiobtnTitleCulsomGIS2",
         QStringLiteral("0")},
    };
    return cases;
}

// Only the two search-condition combos are stored as an index; every other combo is stored as its
// text.
bool isIndexKey(const QString& key) {
    return key == QStringLiteral("検索条件１") || key == QStringLiteral("検索条件２");
}

// The control's value as the file holds it.
QString controlValue(const QWidget* w, const QString& key) {
    // The radio group is checked first and gives its item index; check boxes and radio buttons
    // fall through to QAbstractButton and give "1" or "0".
    if (auto* group = qobject_cast<const settings::TRadioGroup*>(w))
        return QString::number(group->itemIndex());
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return isIndexKey(key) ? QString::number(combo->currentIndex()) : combo->currentText();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
    // A control of another type returns a marker text, so the comparison fails and shows it.
    return QStringLiteral("<unknown control>");
}

// Keys of section "作業環境" in the order the file lists them.
QStringList workKeysInFile(const QString& path) {
    QFile file(path);
    // An unreadable or missing file gives an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList keys;
    bool inWork = false;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Every section header switches inWork, so only lines after the exact header [作業環境] and
        // before the next header are counted; the key is the text before the first '='.
        if (line.startsWith(QLatin1Char('[')))
            inWork = line == QStringLiteral("[作業環境]");
        else if (inWork && line.contains(QLatin1Char('=')))
            keys << line.section(QLatin1Char('='), 0, 0);
    }
    return keys;
}

// A click on the button's indicator, where a radio button takes clicks.
void clickRadio(QRadioButton* button) {
    // The press lands 8 pixels from the left edge, halfway down.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
}

void writeKeys(const QString& path, const std::vector<std::pair<QString, QString>>& keys) {
    // Each pair is written as a string into section 作業環境.
    platform::TIniFile ini(path);
    for (const auto& [key, value] : keys)
        ini.WriteString(work, key, value);
}

} // namespace

class TestSettingsForm : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void formDefaultsBeforeLoad();
    void firstStartGivesFileDefaults();
    void everyKeyLoadsAndSavesBack();
    void saveKeepsOtherOwnersKeys();
    void titleKeys_data();
    void titleKeys();
    void captions_data();
    void captions();
    void titleButtonsDrivenByMouse();
    void indexesOutsideTheLists_data();
    void indexesOutsideTheLists();
    void unreadableNumbersGiveDefaults();
    void trackBarFeedsTransparency();
    void colourDialog();
    void unwritableFileRaisesOnSave();

private:
    // Recreated for each test in init, so files from one test never reach the next.
    std::unique_ptr<testsupport::TempProgramFolder> m_folder;
    std::unique_ptr<TfrmSettings> m_form;
    // The settings file is looked up in the current temporary program folder.
    QString iniPath() const { return m_folder->filePath(QStringLiteral("quenlow_sync.ini")); }
};

void TestSettingsForm::init() {
    m_folder = std::make_unique<testsupport::TempProgramFolder>();
    m_form = std::make_unique<TfrmSettings>();
}

void TestSettingsForm::cleanup() {
    // The form is destroyed before the folder it may still refer to.
    m_form.reset();
    m_folder.reset();
}

// Checks the state the constructor alone sets up, which differs from the defaults FormCreate
// applies without a file: for example transparency 20 here and 50 after FormCreate.
void TestSettingsForm::formDefaultsBeforeLoad() {
    TfrmSettings& f = *m_form;
    // The constructor registers the form as frmSettings.
    QCOMPARE(frmSettings, &f);
    QCOMPARE(f.windowTitle(), QStringLiteral("オプション（設定）"));
    QVERIFY(f.width() >= 975 && f.height() >= 571);
    // Equal minimum and maximum sizes mean the form has a fixed size; the next check requires it
    // to be no smaller than its size hint.
    QCOMPARE(f.minimumSize(), f.maximumSize());
    QVERIFY(f.size().expandedTo(f.minimumSizeHint()) == f.size());
    QCOMPARE(f.editScopeColor->text(), QStringLiteral("255:255:255"));
    QCOMPARE(f.editScopeTransParent->text(), QStringLiteral("20"));
    QCOMPARE(f.TrackBarScope->value(), 50);
    QCOMPARE(f.TrackBarScope->minimum(), 10);
    QCOMPARE(f.TrackBarScope->maximum(), 100);
    QCOMPARE(f.editPixelZone11->text(), QStringLiteral("0"));
    // Before loading, no scale is chosen in the scale combo.
    QCOMPARE(f.cmbAutoRasterScale1->currentIndex(), -1);
    QCOMPARE(f.cmbAutoRasterScale1->currentText(), QString());
    QCOMPARE(f.cmbAutoRasterScale2->count(), 20);
    QCOMPARE(f.cmbAutoRasterSingleScale1->itemText(19), QStringLiteral("1000000"));
    QCOMPARE(f.cmbAutoRasterFileExt2->currentText(), QStringLiteral("JPG"));
    QCOMPARE(f.cmbJoken1->count(), 8);
    QCOMPARE(f.cmbJoken1->itemText(2), QStringLiteral(">= (以上）"));
    QVERIFY(!f.ckClearAutoRaster1->isChecked());
    QVERIFY(f.radiobtnTitleGIS2->isChecked());
    QVERIFY(!f.radiobtnTitleCulsomGIS2->isChecked());
    QCOMPARE(f.radiogrpScopeShape->button(1)->text(), QStringLiteral("■"));
    // Every control is reachable under its own name.
    for (const KeyCase& c : keyCases())
        QVERIFY2(f.findChild<QWidget*>(QLatin1String(c.control)), c.control);
    // editDelayGIS2 has no key case but is still expected to be a named child reachable through
    // its member.
    QVERIFY(f.findChild<QLineEdit*>(QStringLiteral("editDelayGIS2")) == f.editDelayGIS2);
}

// With no file present, FormCreate fills the controls with its own defaults and creates no file.
void TestSettingsForm::firstStartGivesFileDefaults() {
    TfrmSettings& f = *m_form;
    f.FormCreate();
    QVERIFY(!QFileInfo::exists(iniPath()));
    QCOMPARE(f.editScopeColor->text(), QStringLiteral("255:0:0"));
    QCOMPARE(f.editScopeTransParent->text(), QStringLiteral("50"));
    QCOMPARE(f.editScopeSize->text(), QStringLiteral("-20"));
    QCOMPARE(f.editRateZoomin->text(), QStringLiteral("1.20"));
    QCOMPARE(f.editRateZoomout->text(), QStringLiteral("0.80"));
    QCOMPARE(f.editRateZoomout3d->text(), QStringLiteral("0.05"));
    QCOMPARE(f.cmbAutoRasterScale1->currentText(), QStringLiteral("10000"));
    QCOMPARE(f.cmbAutoRasterSingleScale2->currentText(), QStringLiteral("1000000"));
    QCOMPARE(f.cmbAutoRasterFileExt1->currentText(), QStringLiteral("JPG"));
    QCOMPARE(f.editPixelZone11->text(), QStringLiteral("$FFFFFFFF"));
    QCOMPARE(f.editPixelZone22->text(), QStringLiteral("$FFFFFFFF"));
    QCOMPARE(f.editTransparency2->text(), QStringLiteral("100"));
    QVERIFY(f.ckClearAutoRaster1->isChecked());
    QVERIFY(f.ckRasterAutoDisplayByViewExtent2->isChecked());
    QCOMPARE(f.radiogrpScopeShape->itemIndex(), 0);
    QCOMPARE(f.radiogrpViewingButtonSize->itemIndex(), 0);
    QCOMPARE(f.cmbJoken2->currentIndex(), 0);
    QVERIFY(f.radiobtnTitleGIS1->isChecked());
    QVERIFY(!f.radiobtnTitleCulsomGIS1->isChecked());
    // The custom title edit is hidden while the file-title button is checked.
    QVERIFY(f.editTitleGIS1->isHidden());
    QCOMPARE(f.editAutoRasterLayer1->text(), QString());
    // The delay fields belong to the map windows' routines.
    QCOMPARE(f.editDelayGIS1->text(), QString());
}

void TestSettingsForm::everyKeyLoadsAndSavesBack() {
    std::vector<std::pair<QString, QString>> stored;
    QStringList expectedKeys;
    for (const KeyCase& c : keyCases()) {
        stored.emplace_back(c.key, c.stored);
        expectedKeys << c.key;
    }
    writeKeys(iniPath(), stored);

    TfrmSettings& f = *m_form;
    f.FormCreate();
    for (const KeyCase& c : keyCases()) {
        const QWidget* control = f.findChild<QWidget*>(QLatin1String(c.control));
        QCOMPARE(controlValue(control, c.key), c.stored);
    }

    // The second folder is made before FormDestroy, and the save is expected in that folder's
    // file, so the file holds only what the form writes.
    testsupport::TempProgramFolder second;
    f.FormDestroy();
    const QString savedPath = second.filePath(QStringLiteral("quenlow_sync.ini"));
    // The form must write all 49 keys, in keyCases order.
    QCOMPARE(workKeysInFile(savedPath), expectedKeys);
    const platform::TIniFile saved(savedPath);
    for (const KeyCase& c : keyCases())
        QCOMPARE(saved.ReadString(work, c.key, QStringLiteral("<missing>")), c.stored);
}

// Keys in the same section owned by other forms, and a key in another section, must survive the
// form's save.
void TestSettingsForm::saveKeepsOtherOwnersKeys() {
    // What the map windows and the print form wrote before, at shut-down.
    writeKeys(iniPath(), {{QStringLiteral("レイヤーレジェンドパネル２の幅"), QStringLiteral("210")},
                          {QStringLiteral("ウィンドウ描画遅延速度２"), QStringLiteral("50")}});
    platform::TIniFile(iniPath()).WriteString(QStringLiteral("印刷設定"), QStringLiteral("縮尺"),
                                              QStringLiteral("1/500"));
    TfrmSettings& f = *m_form;
    f.FormCreate();
    f.editRateZoomin->setText(QString()); // cleared by the user
    f.editTitleGIS1->setText(QStringLiteral("  庁舎 \"北\"  "));
    f.FormDestroy();

    const QStringList keys = workKeysInFile(iniPath());
    // The two keys already in the file stay at the front and the form's 49 keys follow, starting
    // with the first key case.
    QCOMPARE(keys.size(), 2 + 49);
    QCOMPARE(keys.at(0), QStringLiteral("レイヤーレジェンドパネル２の幅"));
    QCOMPARE(keys.at(2), keyCases().front().key);

    TfrmSettings again;
    again.FormCreate();
    // An emptied value and a title with outer blanks and quotes both load back exactly as they
    // were saved.
    QCOMPARE(again.editRateZoomin->text(), QString());
    QCOMPARE(again.editTitleGIS1->text(), QStringLiteral("  庁舎 \"北\"  "));
    const platform::TIniFile ini(iniPath());
    QCOMPARE(ini.ReadString(QStringLiteral("印刷設定"), QStringLiteral("縮尺"), QString()),
             QStringLiteral("1/500"));
    QCOMPARE(ini.ReadString(work, QStringLiteral("ウィンドウ描画遅延速度２"), QString()),
             QStringLiteral("50"));
}

// Two keys decide window 2's title buttons: when both are "1" the custom one wins, when both are
// "0" neither button is checked, and when both are missing the file-title button is checked.
void TestSettingsForm::titleKeys_data() {
    QTest::addColumn<QString>("fromFile");
    QTest::addColumn<QString>("custom");
    QTest::addColumn<bool>("fileChecked");
    QTest::addColumn<bool>("customChecked");
    QTest::newRow("file") << "1"
                          << "0" << true << false;
    QTest::newRow("custom") << "0"
                            << "1" << false << true;
    QTest::newRow("both true: custom wins") << "1"
                                            << "1" << false << true;
    QTest::newRow("both false: neither") << "0"
                                         << "0" << false << false;
    QTest::newRow("missing") << QString() << QString() << true << false;
}

void TestSettingsForm::titleKeys() {
    QFETCH(QString, fromFile);
    QFETCH(QString, custom);
    QFETCH(bool, fileChecked);
    QFETCH(bool, customChecked);
    std::vector<std::pair<QString, QString>> keys = {
        {QStringLiteral("ウィンドウ２のタイトルカスタムテキスト"), QStringLiteral("右の地図")}};
    // A null fromFile marks the row where neither title key is written.
    if (!fromFile.isNull()) {
        keys.emplace_back(QStringLiteral("ウィンドウ２のタイトル"), fromFile);
        keys.emplace_back(QStringLiteral("ウィンドウ２のタイトルカスタム"), custom);
    }
    writeKeys(iniPath(), keys);

    QWidget window2;
    TfrmSettings& f = *m_form;
    // The lambda supplies the project path; the caption expected below is its file name with the
    // last suffix removed, for example "/data/町丁目.v2.ttkproject" gives "町丁目.v2".
    f.setMapWindow(2, &window2, [] { return QStringLiteral("/data/町丁目.v2.ttkproject"); });
    f.FormCreate();
    QCOMPARE(f.radiobtnTitleGIS2->isChecked(), fileChecked);
    QCOMPARE(f.radiobtnTitleCulsomGIS2->isChecked(), customChecked);
    // The custom text edit is hidden exactly when the file-title button is checked.
    QCOMPARE(f.editTitleGIS2->isHidden(), fileChecked);
    // Any state other than the file title, including neither button checked, gives the custom text
    // as the caption.
    QCOMPARE(window2.windowTitle(),
             fileChecked ? QStringLiteral("町丁目.v2") : QStringLiteral("右の地図"));
    // Window 1 is untouched by window 2's keys.
    QVERIFY(f.radiobtnTitleGIS1->isChecked());
}

// Backslash paths are split like slash paths; with no project, or with an empty custom text, the
// caption falls back to "GISウィンドウ1".
void TestSettingsForm::captions_data() {
    QTest::addColumn<QString>("projectPath");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("customText");
    QTest::addColumn<QString>("caption");
    QTest::newRow("project") << "/maps/town.ttkproject" << false << "x"
                             << "town";
    QTest::newRow("two dots") << "/maps/a.b.ttkgp" << false << ""
                              << "a.b";
    QTest::newRow("windows path") << "C:\\地図\\市街図.ttkproject" << false << ""
                                  << "市街図";
    QTest::newRow("no project") << "" << false << "x"
                                << "GISウィンドウ1";
    QTest::newRow("custom") << "/maps/town.ttkproject" << true << "庁舎周辺"
                            << "庁舎周辺";
    QTest::newRow("custom empty") << "/maps/town.ttkproject" << true << ""
                                  << "GISウィンドウ1";
}

void TestSettingsForm::captions() {
    QFETCH(QString, projectPath);
    QFETCH(bool, custom);
    QFETCH(QString, customText);
    QFETCH(QString, caption);
    TfrmSettings& f = *m_form;
    // FormCreate comes before setMapWindow here, so the caption is set only by the handler or the
    // direct call below.
    f.FormCreate();
    QWidget window1;
    f.setMapWindow(1, &window1, [projectPath] { return projectPath; });
    f.editTitleGIS1->setText(customText);
    if (custom)
        f.radiobtnTitleCulsomGIS1->setChecked(true); // runs its handler
    else
        ApplyWindowTitles();
    QCOMPARE(window1.windowTitle(), caption);
}

// Clicking the title radio buttons sets the captions of both map windows at once; clicking the
// already checked button does nothing, and a destroyed window must be skipped.
void TestSettingsForm::titleButtonsDrivenByMouse() {
    TfrmSettings& f = *m_form;
    f.FormCreate();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto window1 = std::make_unique<QWidget>();
    QWidget window2;
    QString path1 = QStringLiteral("/maps/town.ttkproject");
    // The lambda reads path1 by reference, so clearing it later changes what the form sees.
    f.setMapWindow(1, window1.get(), [&path1] { return path1; });
    f.setMapWindow(2, &window2, [] { return QString(); });
    f.editTitleGIS1->setText(QStringLiteral("左"));

    clickRadio(f.radiobtnTitleCulsomGIS1);
    QVERIFY(f.radiobtnTitleCulsomGIS1->isChecked());
    QVERIFY(!f.radiobtnTitleGIS1->isChecked());
    QVERIFY(f.editTitleGIS1->isVisible());
    QCOMPARE(window1->windowTitle(), QStringLiteral("左"));
    // Window 2 has no project path, so it gets the default caption.
    QCOMPARE(window2.windowTitle(), QStringLiteral("GISウィンドウ2"));

    // Clicking the chosen button again changes nothing; an edit waits for
    // the next caption update.
    f.editTitleGIS1->setText(QStringLiteral("左側"));
    clickRadio(f.radiobtnTitleCulsomGIS1);
    QVERIFY(f.radiobtnTitleCulsomGIS1->isChecked());
    QCOMPARE(window1->windowTitle(), QStringLiteral("左"));

    // A button of window 2 updates both windows.
    clickRadio(f.radiobtnTitleCulsomGIS2);
    QCOMPARE(window1->windowTitle(), QStringLiteral("左側"));

    clickRadio(f.radiobtnTitleGIS1);
    QVERIFY(!f.radiobtnTitleCulsomGIS1->isChecked());
    QVERIFY(!f.editTitleGIS1->isVisible());
    QCOMPARE(window1->windowTitle(), QStringLiteral("town"));

    // A map window that is gone is skipped.
    window1.reset();
    path1.clear();
    ApplyWindowTitles();
    QCOMPARE(window2.windowTitle(), QStringLiteral("GISウィンドウ2"));
}

// Out-of-range stored indices: a radio-group index past its end becomes the last index (5 gives
// 1), any negative one becomes -1, and "$1" reads as 1; a combo index outside 0 to 7 becomes -1,
// while 7 is kept.
void TestSettingsForm::indexesOutsideTheLists_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("index");
    QTest::newRow("shape past end") << "スコープの形状"
                                    << "5"
                                    << "radiogrpScopeShape" << 1;
    QTest::newRow("shape -1") << "スコープの形状"
                              << "-1"
                              << "radiogrpScopeShape" << -1;
    QTest::newRow("shape below -1") << "スコープの形状"
                                    << "-7"
                                    << "radiogrpScopeShape" << -1;
    QTest::newRow("buttons hex") << "ビューイングボタンサイズ"
                                 << "$1"
                                 << "radiogrpViewingButtonSize" << 1;
    QTest::newRow("condition past end") << "検索条件１"
                                        << "9"
                                        << "cmbJoken1" << -1;
    QTest::newRow("condition negative") << "検索条件２"
                                        << "-3"
                                        << "cmbJoken2" << -1;
    QTest::newRow("condition last") << "検索条件２"
                                    << "7"
                                    << "cmbJoken2" << 7;
}

void TestSettingsForm::indexesOutsideTheLists() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, control);
    QFETCH(int, index);
    writeKeys(iniPath(), {{key, stored}});
    TfrmSettings& f = *m_form;
    f.FormCreate();
    QWidget* w = f.findChild<QWidget*>(control);
    if (auto* group = qobject_cast<settings::TRadioGroup*>(w)) {
        QCOMPARE(group->itemIndex(), index);
    } else {
        auto* combo = qobject_cast<QComboBox*>(w);
        QVERIFY(combo);
        QCOMPARE(combo->currentIndex(), index);
        // A combo with no selection must also show no text.
        if (index < 0)
            QCOMPARE(combo->currentText(), QString());
    }
    f.FormDestroy();
    // The index the control ended with is what gets saved; the default 99 shows up if the key was
    // not written.
    QCOMPARE(platform::TIniFile(iniPath()).ReadInteger(work, key, 99), index);
}

// Values that are not integers fall back to the defaults: "false" leaves the check box checked,
// "true" leaves the custom title unchecked, and "1.0" gives shape 0.
void TestSettingsForm::unreadableNumbersGiveDefaults() {
    writeKeys(iniPath(),
              {{QStringLiteral("航空写真自動表示１：画面外自動クリア"), QStringLiteral("false")},
               {QStringLiteral("ウィンドウ１のタイトルカスタム"), QStringLiteral("true")},
               {QStringLiteral("スコープの形状"), QStringLiteral("1.0")},
               {QStringLiteral("航空写真自動表示２：ファイル拡張子"), QStringLiteral("tif")}});
    TfrmSettings& f = *m_form;
    f.FormCreate();
    QVERIFY(f.ckClearAutoRaster1->isChecked());
    QVERIFY(!f.radiobtnTitleCulsomGIS1->isChecked());
    QVERIFY(f.radiobtnTitleGIS1->isChecked());
    QCOMPARE(f.radiogrpScopeShape->itemIndex(), 0);
    // A text the list lacks stays as typed.
    QCOMPARE(f.cmbAutoRasterFileExt2->currentText(), QStringLiteral("tif"));
}

// Moving the bar writes its value into the transparency edit: End gives 100 and Home gives 10.
void TestSettingsForm::trackBarFeedsTransparency() {
    TfrmSettings& f = *m_form;
    f.FormCreate();
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QCOMPARE(f.editScopeTransParent->text(), QStringLiteral("50"));
    f.TrackBarScope->setFocus();
    QTest::keyClick(f.TrackBarScope, Qt::Key_End);
    QCOMPARE(f.editScopeTransParent->text(), QStringLiteral("100"));
    QTest::keyClick(f.TrackBarScope, Qt::Key_Home);
    QCOMPARE(f.editScopeTransParent->text(), QStringLiteral("10"));
    // Typing does not move the bar, and a value outside its range is kept.
    f.editScopeTransParent->clear();
    QTest::keyClicks(f.editScopeTransParent, QStringLiteral("250"));
    QCOMPARE(f.TrackBarScope->value(), 10);
    f.FormDestroy();
    TfrmSettings again;
    again.FormCreate();
    QCOMPARE(again.editScopeTransParent->text(), QStringLiteral("250"));
    // After reloading, the edit shows the saved 250 while the bar stays at its default of 50.
    QCOMPARE(again.TrackBarScope->value(), 50);
}

void TestSettingsForm::colourDialog() {
    TfrmSettings& f = *m_form;
    f.FormCreate();
    QVERIFY(!f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The dialog runs modally, so the zero-delay timer fires inside its event loop and closes it
    // from there.
    QTimer::singleShot(0, &f, [&f] {
        f.ColorDialog1->setCurrentColor(QColor(12, 0, 255));
        f.ColorDialog1->accept();
    });
    QTest::mouseClick(f.bbtnSetScopeColor, Qt::LeftButton);
    // The accepted colour is written as R:G:B and the form then stays on top.
    QCOMPARE(f.editScopeColor->text(), QStringLiteral("12:0:255"));
    QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));

    QTimer::singleShot(0, &f, [&f] {
        f.ColorDialog1->setCurrentColor(QColor(1, 2, 3));
        // A rejected dialog leaves the previous colour in the edit; calling the click handler
        // directly takes the same path as the button.
        f.ColorDialog1->reject();
    });
    f.bbtnSetScopeColorClick();
    QCOMPARE(f.editScopeColor->text(), QStringLiteral("12:0:255"));
    QVERIFY(f.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

void TestSettingsForm::unwritableFileRaisesOnSave() {
    TfrmSettings& f = *m_form;
    f.FormCreate();
    // A folder where the file should be: it can be neither read nor replaced.
    QVERIFY(QDir().mkpath(iniPath()));
    try {
        f.FormDestroy();
        QFAIL("the save did not raise");
    } catch (const platform::Error& e) {
        QCOMPARE(e.message(), iniPath() + QStringLiteral(" に書き込めません"));
    }
    // The failed save must leave the folder in place.
    QVERIFY(QFileInfo(iniPath()).isDir());
}

// Creates the application and runs each private slot; the moc include is needed for the Q_OBJECT
// class declared in this .cpp.
QTEST_MAIN(TestSettingsForm)
#include "test_settings_form.moc"
