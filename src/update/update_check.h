#pragma once

#include <QString>

#include <functional>

class QWidget;
class RemoteFileCheck;

// Writes text into a panel of the main window's status bar (panel 0: the
// update mark, panel 1: the one-line hint).
using StatusPanelWriter = std::function<void(int panel, const QString& text)>;

// The update mark shown in panel 0 while an update is available.
inline const QString kUpdateMark = QStringLiteral("[新]");

// The start-up update check: when _Updater.exe is in the program folder,
// sends a HEAD request to the address stored as InternalName in the program
// file's version table and returns at once; when the answer has been judged
// (within kUpdateCheckTimeLimit) the update mark is set when the program has
// changed, or mark and hint are cleared when it has not or the check failed.
// Returns the running check, a child of messageParent, which deletes itself
// once it has written the notice; destroying messageParent first cancels it
// and nothing is written. Without the updater nothing is sent, writePanel is
// never called and the result is null. A version table without translation
// entry is reported in a message box over messageParent (may be null) before
// this returns (null, the status bar left as it is).
RemoteFileCheck* CheckForUpdate(const StatusPanelWriter& writePanel,
                                QWidget* messageParent = nullptr);

// flag "ON": panel 0 := the update mark, panel 1 := the double-click hint.
// Any other flag: both panels empty.
void ShowUpdateNotice(const QString& flag, const StatusPanelWriter& writePanel);

// What a double-click on the main window's status bar does: nothing unless
// panel0Text is exactly the update mark; then starts _Updater.exe from the
// program folder with the program's full path as its one argument, or brings
// its running window to the front; warns when the updater is missing and
// reports a failed start, both in message boxes over parent (may be null).
void StartUpdaterFromNotice(const QString& panel0Text, QWidget* parent);
