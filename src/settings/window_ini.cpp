/*
 * Loads and saves each map window's keys in section "作業環境" through shared helpers that take the
 * window number. Each load opens its own read-only ini object, and each save writes inside
 * BeginUpdate/EndUpdate. Window 1's save also writes the main window's size, and window 2's load
 * reads it back.
 */
#include "settings/window_ini.h"

#include "app/main_form.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "settings/settings_form.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

const QString kSection = QStringLiteral("作業環境");

// Key names carry the window number as a full-width digit.
QString windowKey(const char* before, int windowNo, const char* after = "") {
    // Any number other than 1 gets "２"; for example windowKey("レイヤーレジェンドパネル", 2, "の幅") gives
    // "レイヤーレジェンドパネル２の幅".
    return QString::fromUtf8(before) +
           (windowNo == 1 ? QStringLiteral("１") : QStringLiteral("２")) + QString::fromUtf8(after);
}

QLineEdit* delayField(int windowNo) {
    // This dereferences frmSettings, so the settings form must already exist.
    return windowNo == 1 ? frmSettings->editDelayGIS1 : frmSettings->editDelayGIS2;
}

// An index outside the list leaves the box without a choice.
void setItemIndex(QComboBox* box, int index) {
    // For example, a stored 4 in a three-item box becomes -1, so nothing is chosen.
    box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}

void loadWindowSettings(int windowNo, const QString& iniPath) {
    const platform::TIniFile ini(iniPath);
    TfrmChildGIS* window = MapWindow(windowNo);
    QLineEdit* delay = delayField(windowNo);
    delay->setText(ini.ReadString(kSection, windowKey("ウィンドウ描画遅延速度", windowNo),
                                  QStringLiteral("50")));
    // The field is filled before the conversion, so it keeps the file's text even when StrToInt
    // throws.
    window->Viewer()->SetDelayedUpdate(platform::StrToInt(delay->text()));
    window->setLegendPanelWidth(
        ini.ReadInteger(kSection, windowKey("レイヤーレジェンドパネル", windowNo, "の幅"), 0));
    setItemIndex(
        window->cmbDoWhenDoubleClick,
        ini.ReadInteger(kSection, QStringLiteral("結果グリッドのダブルクリック時の動作"), 4));
    setItemIndex(window->cmbResultDisplay,
                 ini.ReadInteger(kSection, QStringLiteral("結果グリッド表示方法"), 1));
}

void saveWindowSettings(int windowNo, platform::TIniFile& ini) {
    ini.WriteInteger(kSection, windowKey("レイヤーレジェンドパネル", windowNo, "の幅"),
                     MapWindow(windowNo)->legendPanelWidth());
    ini.WriteString(kSection, windowKey("ウィンドウ描画遅延速度", windowNo),
                    delayField(windowNo)->text());
}

} // namespace

void LoadWindow1Settings(const QString& iniPath) {
    loadWindowSettings(1, iniPath);
}

void LoadWindow2Settings(const QString& iniPath) {
    loadWindowSettings(2, iniPath);
    // A second ini object reads the same file once window 2's own keys are applied.
    const platform::TIniFile ini(iniPath);
    frmMain->PlaceOnScreen(QSize(ini.ReadInteger(kSection, QStringLiteral("フォーム幅"), 1280),
                                 ini.ReadInteger(kSection, QStringLiteral("フォーム高"), 1024)));
}

void SaveWindow1Settings(const QString& iniPath) {
    platform::TIniFile ini(iniPath);
    ini.BeginUpdate();
    saveWindowSettings(1, ini);
    // The main window's size is saved here only, alongside window 1's keys.
    ini.WriteInteger(kSection, QStringLiteral("フォーム幅"), frmMain->width());
    ini.WriteInteger(kSection, QStringLiteral("フォーム高"), frmMain->height());
    ini.EndUpdate();
}

void SaveWindow2Settings(const QString& iniPath) {
    platform::TIniFile ini(iniPath);
    ini.BeginUpdate();
    saveWindowSettings(2, ini);
    ini.EndUpdate();
}
