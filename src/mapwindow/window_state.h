#pragma once

// The values the main window, the two map windows, the search form and the
// print form coordinate through. They live for the whole run, start empty or
// 0, and are touched on the GUI thread only. Texts compare exactly.

#include <QString>
#include <QStringList>

// Per-window state record; one per map window.
struct Tquenlow_setting {
    // The window's special mode: empty, or "ATTACH_RASTER_SINGLE_IN_POLYGON"
    // once the single aerial-photo command was chosen (never cleared).
    QString CURRENT_mode;
};

inline Tquenlow_setting WindowSetting1;
inline Tquenlow_setting WindowSetting2;

// Number of the map window whose redraws drive the other: 1 or 2; 0 until a
// map window was activated.
inline int ActiveWindowNo = 0;
// Window arrangement last chosen: 0 side by side, 1 one above the other.
inline int ArrangeIndex = 0;
// 1 while a map window opens its command-line project during its creation;
// the viewers' busy reports then go to the progress form.
inline int LoadingFromCommandLine = 0;
// Names of the working layers added after a project is opened
// ("_SelectMulti_Buffers", "_Generate_Scope"; set by the main window).
inline QString SelectBuffersLayerName;
inline QString ScopeLayerName;
// Layer the element search works on; empty: none chosen.
inline QString SearchTargetLayerName;

// Full path of the file last given to map window 1 / 2 to open (the caption source).
inline QString ProjectPath1;
inline QString ProjectPath2;
// Project names for the print keyword; nothing assigns them yet.
inline QString ProjectName1;
inline QString ProjectName2;
// What a left click does in map window 1 / 2: "CHECK_PLACE_n",
// "SINGLE_SELECT_n", "PRINTAREA_SELECT_RECTANGLE_n" or empty (nothing).
inline QString ClickMode1;
inline QString ClickMode2;

// The per-window values by window number: 1 gives window 1's, any other
// value window 2's.
inline Tquenlow_setting& WindowSetting(int windowNo) {
    return windowNo == 1 ? WindowSetting1 : WindowSetting2;
}
inline QString& ProjectPath(int windowNo) {
    return windowNo == 1 ? ProjectPath1 : ProjectPath2;
}
inline QString& ClickMode(int windowNo) {
    return windowNo == 1 ? ClickMode1 : ClickMode2;
}

// The program's command-line arguments without the program name, as given
// at start (set by the start-up before any form is created).
inline QStringList CommandLineArguments;

// Command-line argument n (1 = first); empty when absent or n < 1.
inline QString ParamStr(int n) {
    return n >= 1 && n <= CommandLineArguments.size() ? CommandLineArguments[n - 1] : QString();
}

// Sets every value above back to its start value (a new run in tests).
inline void ResetWindowState() {
    WindowSetting1 = {};
    WindowSetting2 = {};
    ActiveWindowNo = 0;
    ArrangeIndex = 0;
    LoadingFromCommandLine = 0;
    SelectBuffersLayerName.clear();
    ScopeLayerName.clear();
    SearchTargetLayerName.clear();
    ProjectPath1.clear();
    ProjectPath2.clear();
    ProjectName1.clear();
    ProjectName2.clear();
    ClickMode1.clear();
    ClickMode2.clear();
    CommandLineArguments.clear();
}
