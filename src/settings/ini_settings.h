#pragma once

#include <QString>

namespace settings {

// Name of the ini file beside the program.
inline constexpr char IniFileName[] = "quenlow_sync.ini";

// The full path of the ini file: platform::programFolder() + "quenlow_sync.ini".
QString iniFilePath();

// Section of the settings form, the map windows and the main window's size.
inline QString iniSectionWork() {
    return QStringLiteral("作業環境");
}

// Section of the print form and the printer's paper.
inline QString iniSectionPrint() {
    return QStringLiteral("印刷設定");
}

} // namespace settings

// Reads the 49 settings keys of section "作業環境" of the file at path into
// the controls of frmSettings, in their fixed order; a missing file or key or
// an unreadable number gives that key's default. Does nothing without a
// settings form; never raises and never creates the file.
void LoadWorkSettings(const QString& path);

// Writes the 49 settings keys from the controls of frmSettings to the file
// at path, in the same order, as one update (one read and one write of the
// file). Raises platform::Error "<path> に書き込めません" when the file cannot
// be written; none of the keys is written then.
void SaveWorkSettings(const QString& path);
