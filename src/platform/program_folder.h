#pragma once

#include <QString>

namespace platform {

// The folder of the program file, with a trailing '/'. quenlow_sync.ini,
// auth_user.sqlite and _Updater.exe are looked for here. Tests point it at a
// temporary folder with setProgramFolder; the environment variable
// QUENLOW_PROGRAM_FOLDER does the same for a whole process.
QString programFolder();

// Overrides the program folder; an empty text restores the default.
void setProgramFolder(const QString& folder);

// The full path of the program file itself (its last-write time is compared
// with the update package's).
QString programFilePath();
void setProgramFilePath(const QString& path);

} // namespace platform
