#pragma once

// The map windows' keys in section "作業環境" of the ini file: each window's
// redraw delay (kept in the settings form's editDelayGIS1/2) and legend panel
// width, the two result-grid choices shared by both windows, and the main
// window's size (written with window 1, read with window 2). iniPath is the
// file's full path. The loads need frmSettings and their own map window, and
// LoadWindow2Settings/SaveWindow1Settings also frmMain.

#include <QString>

// Reads "ウィンドウ描画遅延速度１" (default "50") into editDelayGIS1 and applies
// it as GIS1's redraw delay, then "レイヤーレジェンドパネル１の幅" (0),
// "結果グリッドのダブルクリック時の動作" (4) and "結果グリッド表示方法" (1). A
// delay that is not a whole number throws platform::Error "'<text>' は整数では
// ありません" after the field was filled; the later keys are then not applied.
// An index outside a combo box's list leaves it without a choice.
void LoadWindow1Settings(const QString& iniPath);
// Writes "レイヤーレジェンドパネル１の幅", "ウィンドウ描画遅延速度１", "フォーム幅"
// and "フォーム高", in this order, as one update. An unwritable file throws
// platform::Error "<path> に書き込めません"; none of the keys is written then.
void SaveWindow1Settings(const QString& iniPath);
// As LoadWindow1Settings for window 2, then "フォーム幅" (1280) and
// "フォーム高" (1024) become the main window's size in pixels, which is then
// centred on the screen, moved and shrunk to lie wholly inside its available
// area.
void LoadWindow2Settings(const QString& iniPath);
// Writes "レイヤーレジェンドパネル２の幅", then "ウィンドウ描画遅延速度２", as one update.
void SaveWindow2Settings(const QString& iniPath);
