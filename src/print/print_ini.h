#pragma once

// Section "印刷設定" of the ini file: the print form's controls and the
// printer's paper, read when the form is created and written when it is
// destroyed.

#include <QString>
#include <functional>

// Applies the stored paper: form name, paper-size code, orientation code, printer index.
using PrinterPaperSetter = std::function<void(const QString&, int, int, int)>;
// Reads the current paper into its four arguments (left as given when there is none).
using PrinterPaperGetter = std::function<void(QString&, int&, int&, int&)>;

// Reads the 20 keys of section "印刷設定" of the file at path, in their fixed
// order: template path, scale, layer name, texts 1 to 8, the four
// coordinates and the extent mode into frmPrint's controls (a missing key or
// file gives its default), then calls setPaper with "紙の種類" (default
// "A4"), "紙サイズフラグ" (0), "紙の向き" (0) and "プリンタインデックス" (-1).
// Never creates the file; does nothing without a print form. Errors of
// setPaper pass through.
void LoadPrintSettings(const QString& path, const PrinterPaperSetter& setPaper);
// LoadPrintSettings applying the paper to the process's printer (SetPrinterPaper).
void LoadPrintSettings(const QString& path);

// Writes the 20 keys in the same order from frmPrint's controls, the paper
// keys from getPaper (started with the stored paper keys, so with no printer
// reachable they keep their values; never stored: "", 0, 0, 0), as one
// update. Raises
// platform::Error "<path> に書き込めません" when the file cannot be written
// (none of the keys is written then). Does nothing without a print form.
void SavePrintSettings(const QString& path, const PrinterPaperGetter& getPaper);
// SavePrintSettings reading the paper of the process's printer (GetPrinterPaper).
void SavePrintSettings(const QString& path);
