/*
 * Resolves the running program's folder and file path. Each comes from an in-process override when
 * one is set, otherwise from QCoreApplication. The folder also checks an environment variable
 * between the two and ends in '/' on every path.
 */
#include "platform/program_folder.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {
namespace {

// These are function-local statics, so each override exists from its first use by any caller. An
// empty value means no override is set.
QString& folderOverride() {
    static QString folder;
    return folder;
}

QString& fileOverride() {
    static QString path;
    return path;
}

QString withSeparator(QString folder) {
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

QString programFolder() {
    if (!folderOverride().isEmpty())
        return withSeparator(folderOverride());
    const QString fromEnv = qEnvironmentVariable("QUENLOW_PROGRAM_FOLDER");
    if (!fromEnv.isEmpty())
        return withSeparator(fromEnv);
    return withSeparator(QCoreApplication::applicationDirPath());
}

void setProgramFolder(const QString& folder) {
    folderOverride() = folder;
}

QString programFilePath() {
    if (!fileOverride().isEmpty())
        return fileOverride();
    return QCoreApplication::applicationFilePath();
}

void setProgramFilePath(const QString& path) {
    fileOverride() = path;
}

} // namespace platform
