/*
 * Runs the start-up update check and shows its result in the status bar. CheckForUpdate reads the
 * address to ask from the program file's version table. Only when the updater sits in the program
 * folder does it start a RemoteFileCheck, whose finished signal turns the result into the flag
 * "ON" or "OFF" for ShowUpdateNotice. StartUpdaterFromNotice acts only while panel 0 holds the
 * update mark that ShowUpdateNotice wrote, so the notice is the gate between the check and the
 * launch of the updater.
 */
#include "update/update_check.h"

#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "update/versionup.h"
#include "util/mvlib.h"

#include <QFileInfo>
#include <QWidget>

namespace {

const QString kUpdaterFileName = QStringLiteral("_Updater.exe");
const QString kUpdaterWindowTitle = QStringLiteral("クエンロウ自動バージョンアップ");
// Index 4 of the version-key table in mvlib.cpp selects InternalName, the key that holds the
// address to check.
constexpr quint8 kInternalNameKey = 4;

QString updaterPath() {
    return platform::programFolder() + kUpdaterFileName;
}

bool isFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && info.isFile();
}

} // namespace

RemoteFileCheck* CheckForUpdate(const StatusPanelWriter& writePanel, QWidget* messageParent) {
    const QString programPath = platform::programFilePath();
    QString url;
    try {
        url = GetFileVersionValue(programPath, kInternalNameKey);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, platform::errorMessage(e),
                              messageParent);
        return nullptr;
    }
    // Every NUL character in the table's value is dropped, so none ends up inside the address that
    // is parsed strictly later.
    url.remove(QChar(0));
    // The updater's presence is checked after the version table is read, so a table without a
    // translation entry is reported even when the updater is missing.
    if (!isFile(updaterPath()))
        return nullptr;
    auto* check = new RemoteFileCheck(url, programPath, kUpdateCheckTimeLimit, messageParent);
    // The check is still inside its own emit when this lambda runs, so it is freed with
    // deleteLater; deleting it at once would free the object while finish() is still on the stack.
    QObject::connect(check, &RemoteFileCheck::finished, check, [check, writePanel](int result) {
        check->deleteLater();
        // Only kRemoteFileNewer gives "ON"; not newer and failed both give "OFF", which clears
        // both panels.
        ShowUpdateNotice(result == kRemoteFileNewer ? QStringLiteral("ON") : QStringLiteral("OFF"),
                         writePanel);
    });
    check->start();
    return check;
}

void ShowUpdateNotice(const QString& flag, const StatusPanelWriter& writePanel) {
    if (!writePanel)
        return;
    if (flag == QLatin1String("ON")) {
        writePanel(0, kUpdateMark);
        writePanel(1, QStringLiteral("ここをダブルクリックすると自動でバージョンアップ可能です！"));
    } else {
        writePanel(0, QString());
        writePanel(1, QString());
    }
}

void StartUpdaterFromNotice(const QString& panel0Text, QWidget* parent) {
    if (panel0Text != kUpdateMark)
        return;
    const QString updater = updaterPath();
    if (!isFile(updater)) {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("自動バージョンアップモジュールがありません\r"
                                             "当社サイトよりダウンロードしてお使いください"),
                              parent);
        return;
    }
    try {
        RunOrActivate(updater, platform::programFilePath(), kUpdaterWindowTitle);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, platform::errorMessage(e), parent);
    }
}
