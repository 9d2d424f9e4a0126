#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Looks for a top-level window whose title is exactly title (of any program)
// and brings it to the front: the window it belongs to (its transient-for
// owner, else the window itself) is restored when minimised, raised and
// activated through the window manager. Returns whether such a window was
// found. An empty title never matches. Without an X11 display (none
// configured, the connection fails, or the program was built without X11)
// nothing is found. Takes a few round trips to the X server, no waiting.
bool activateWindowByTitle(const QString& title);

// Starts program with the given arguments, each handed over whole (blanks
// included, nothing is split or quoted), in this program's working folder
// and environment, and does not wait for it. Throws platform::Error
// "プロセスの生成に失敗しました" when the program cannot be started (missing,
// not executable, empty path).
void startDetachedProcess(const QString& program, const QStringList& arguments);

} // namespace platform
