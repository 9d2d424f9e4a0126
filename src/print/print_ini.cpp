/*
 * Stores the print form's controls as keys of the print section of an ini file and restores them.
 * Both directions walk one key list built by textKeys, and both do nothing while frmPrint is null.
 * Loading fills each box from its key or default, restores the extent mode and then passes the
 * stored paper to setPaper. Saving writes the boxes and mode, reads the stored paper as starting
 * values, lets getPaper overwrite them and writes them back. The one-argument overloads use
 * SetPrinterPaper and GetPrinterPaper; the other two accept any setter or getter, and an empty one
 * skips the printer.
 */
#include "print/print_ini.h"

#include "platform/ini_file.h"
#include "print/print_form.h"
#include "print/printer_paper.h"
#include "settings/ini_settings.h"
#include "settings/radio_group.h"

#include <QComboBox>
#include <QLineEdit>
#include <vector>

namespace {

// The text keys in the order of the file, with their defaults and boxes (an
// editable combo box is read and written through its edit line).
struct TextKey {
    // Ini key name; the default is used only when loading.
    QString key;
    QString defaultValue;
    // The box the key is read into and written from; for a combo box this is its edit line.
    QLineEdit* edit;
};

// Order: template, scale, layer name, texts 1 to 8, then the four coordinates. lineEdit() is
// non-null here only because the constructor makes both combo boxes editable.
std::vector<TextKey> textKeys(const TfrmPrint& form) {
    std::vector<TextKey> keys = {
        {QStringLiteral("テンプレートファイル名"), {}, form.editTemplateFname},
        {QStringLiteral("縮尺"), {}, form.cmbScale->lineEdit()},
        {QStringLiteral("印刷の中心基準レイヤー"), {}, form.cmbPrintCentroidLayer->lineEdit()},
    };
    static const QString digits = QStringLiteral("１２３４５６７８");
    for (int n = 1; n <= 8; ++n)
        keys.push_back({QStringLiteral("テキスト") + digits[n - 1], {}, form.editText(n)});
    // A missing range loads as the square 0,0 to 100,100, so the coordinate boxes are never empty
    // on first use.
    keys.push_back({QStringLiteral("範囲最小Ｘ"), QStringLiteral("0"), form.editXmin});
    keys.push_back({QStringLiteral("範囲最小Ｙ"), QStringLiteral("0"), form.editYmin});
    keys.push_back({QStringLiteral("範囲最大Ｘ"), QStringLiteral("100"), form.editXmax});
    keys.push_back({QStringLiteral("範囲最大Ｙ"), QStringLiteral("100"), form.editYmax});
    return keys;
}

const QString ModeKey = QStringLiteral("印刷の中心基準");
const QString FormNameKey = QStringLiteral("紙の種類");
const QString PaperSizeKey = QStringLiteral("紙サイズフラグ");
const QString OrientationKey = QStringLiteral("紙の向き");
const QString PrinterIndexKey = QStringLiteral("プリンタインデックス");

} // namespace

void LoadPrintSettings(const QString& path, const PrinterPaperSetter& setPaper) {
    if (!frmPrint)
        return;
    const platform::TIniFile ini(path);
    const QString section = settings::iniSectionPrint();
    for (const TextKey& key : textKeys(*frmPrint))
        key.edit->setText(ini.ReadString(section, key.key, key.defaultValue));
    // A missing mode loads as 0, the whole view.
    frmPrint->radiogrpPrintCentroid->setItemIndex(ini.ReadInteger(section, ModeKey, 0));
    const QString formName = ini.ReadString(section, FormNameKey, QStringLiteral("A4"));
    const int paperSize = ini.ReadInteger(section, PaperSizeKey, 0);
    const int orientation = ini.ReadInteger(section, OrientationKey, 0);
    // Printer index defaults to -1 when loading, unlike the 0 SavePrintSettings starts from.
    const int printerIndex = ini.ReadInteger(section, PrinterIndexKey, -1);
    // An empty setter skips the paper, so the form's boxes can be loaded without touching the
    // printer.
    if (setPaper)
        setPaper(formName, paperSize, orientation, printerIndex);
}

void LoadPrintSettings(const QString& path) {
    LoadPrintSettings(path, SetPrinterPaper);
}

void SavePrintSettings(const QString& path, const PrinterPaperGetter& getPaper) {
    if (!frmPrint)
        return;
    platform::TIniFile ini(path);
    ini.BeginUpdate();
    const QString section = settings::iniSectionPrint();
    for (const TextKey& key : textKeys(*frmPrint))
        ini.WriteString(section, key.key, key.edit->text());
    ini.WriteInteger(section, ModeKey, frmPrint->radiogrpPrintCentroid->itemIndex());
    // The stored paper stays when no printer can be asked (none installed,
    // the print service down): a print to PDF must not cost the user's A3.
    QString formName = ini.ReadString(section, FormNameKey, QString());
    int paperSize = ini.ReadInteger(section, PaperSizeKey, 0);
    int orientation = ini.ReadInteger(section, OrientationKey, 0);
    int printerIndex = ini.ReadInteger(section, PrinterIndexKey, 0);
    if (getPaper)
        getPaper(formName, paperSize, orientation, printerIndex);
    ini.WriteString(section, FormNameKey, formName);
    ini.WriteInteger(section, PaperSizeKey, paperSize);
    ini.WriteInteger(section, OrientationKey, orientation);
    ini.WriteInteger(section, PrinterIndexKey, printerIndex);
    ini.EndUpdate();
}

void SavePrintSettings(const QString& path) {
    SavePrintSettings(path, GetPrinterPaper);
}
