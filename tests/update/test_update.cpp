/*
 * Tests the update check and its notices against two loopback HTTP servers. Before each test,
 * init() copies the running test program into a temporary folder, writes the main server's port
 * into the copy's version table and makes the copy the program file, so the update address read
 * from it points at the main server. IsRemoteFileNewer is checked against the routes in answerFor,
 * and CheckForUpdate and the whole start-up against delayed or silent replies. The notice, the
 * updater start and the version box are checked through captured message boxes, URL opens and
 * status panel texts.
 */
#include "../login/message_box_catcher.h"
#include "loopback_http_server.h"
#include "platform/program_folder.h"
#include "platform/version_resource.h"
#include "testsupport.h"
#include "update/update_check.h"
#include "update/version_form.h"
#include "update/versionup.h"

#include "app/app_forms.h"
#include "app/main_form.h"
#include "login/auth_user_form.h"
#include "platform/status_bar.h"

#include <QAction>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTcpServer>
#include <QtTest>

#include <map>
#include <optional>

namespace {

// This test program carries a version table of its own. The tests copy the
// program file into a temporary program folder and write the loopback
// server's port over the zeros of the update address; the copy then stands
// in for the program file.
using platform::versiontable::StringEntry;
// Five zeros, so that writeProgramCopy can put a five-digit port in their place without changing
// the length of the program file.
constexpr char kPortPlaceholder[] = "127.0.0.1:00000";
constexpr StringEntry kEntries[] = {
    {"CompanyName", "テスト製作所"},
    {"FileVersion", "1.1.5.0"},
    {"InternalName", "http://127.0.0.1:00000/quenlow_sync.zip"},
};
constexpr std::size_t kTableSize = platform::versiontable::tableSize(kEntries, true);
// gnu::used keeps this table, which no code here reads, in the program file, in its own named
// section.
[[gnu::used, gnu::section(".quenlow_version")]] constexpr std::array<unsigned char, kTableSize>
    kVersionTable = platform::versiontable::buildTable<kTableSize>(0x0411, 0x04B0, kEntries, true);

// The program file's last-write time; the fraction must not count.
const QDateTime kProgramWritten(QDate(2024, 4, 1), QTime(9, 5, 7, 500), Qt::UTC);

QByteArray httpDate(const QDateTime& when) {
    // The C locale keeps day and month names in English whatever the system locale; milliseconds
    // are not in the format and drop out.
    return QLocale::c()
        .toString(when.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
        .toLatin1();
}

HttpAnswer modifiedAt(const QDateTime& when) {
    HttpAnswer answer;
    answer.headers = {{"Last-Modified", httpDate(when)}, {"Content-Type", "application/zip"}};
    return answer;
}

HttpAnswer status(int code, const QByteArray& reason) {
    HttpAnswer answer;
    answer.status = code;
    answer.reason = reason;
    return answer;
}

HttpAnswer redirectTo(const QByteArray& location) {
    HttpAnswer answer = status(302, "Found");
    answer.headers = {{"Location", location}};
    return answer;
}

// A failed QVERIFY here only returns from this helper; the failure is recorded and the calling
// test runs on.
void setWriteTime(const QString& path, const QDateTime& when) {
    QFile file(path);
    // The file is opened first because setFileTime works only on an open file.
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// The routes both servers know. A chain /hop/N redirects to /hop/N-1 down to
// /hop/0, which answers like /later (or /missing under /badhop).
HttpAnswer answerFor(const QByteArray& path, const QByteArray& secondServer) {
    if (path == "/later")
        return modifiedAt(kProgramWritten.addSecs(3600));
    if (path == "/later2s")
        return modifiedAt(kProgramWritten.addSecs(2));
    if (path == "/same")
        return modifiedAt(kProgramWritten);
    if (path == "/earlier")
        return modifiedAt(kProgramWritten.addDays(-30));
    if (path == "/nodate")
        return HttpAnswer();
    if (path == "/baddate") {
        HttpAnswer answer;
        answer.headers = {{"Last-Modified", "yesterday, around noon"}};
        return answer;
    }
    if (path == "/quenlow_sync.zip")
        return modifiedAt(kProgramWritten.addDays(1));
    // On the second server secondServer is empty, so there /moved sends a relative redirect to
    // /later.
    if (path == "/moved")
        return redirectTo(secondServer + "/later");
    if (path == "/moved-relative")
        return redirectTo("/later");
    if (path == "/moved-broken")
        return redirectTo(secondServer + "/missing");
    if (path == "/moved-nowhere")
        return status(302, "Found");
    if (path == "/error")
        return status(500, "Internal Server Error");
    for (const QByteArray& prefix : {QByteArray("/hop/"), QByteArray("/badhop/")}) {
        if (!path.startsWith(prefix))
            continue;
        // A tail that is not a number reads as 0 and ends the chain at once. /hop/3 goes through
        // /hop/2 and /hop/1 to /hop/0, which is 60 seconds newer than the program file.
        const int n = path.mid(prefix.size()).toInt();
        if (n > 0)
            return redirectTo(prefix + QByteArray::number(n - 1));
        return prefix == "/hop/" ? modifiedAt(kProgramWritten.addSecs(60))
                                 : status(404, "Not Found");
    }
    return status(404, "Not Found");
}

// open must be a slot: QDesktopServices calls the URL handler by the method name given to
// setUrlHandler.
class UrlCatcher : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened.append(url); }

public:
    QList<QUrl> opened;
};

} // namespace

class TestUpdate : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test. m_second is built first because m_server's handler reads m_second's
    // address on each request. The silent and delay settings are also read at request time, so
    // tests may change them after init.
    void init() {
        m_folder.emplace();
        m_second = std::make_unique<LoopbackHttpServer>(
            [](const QByteArray& path) { return answerFor(path, QByteArray()); });
        m_server = std::make_unique<LoopbackHttpServer>([this](const QByteArray& path) {
            HttpAnswer answer = answerFor(path, m_second->url(QByteArray()).toLatin1());
            answer.silent = m_silent;
            answer.delayMs = m_answerDelayMs;
            return answer;
        });
        QVERIFY(m_server->isListening() && m_second->isListening());
        // The blank in the name lets the updater test check that the path reaches the updater as
        // one argument.
        m_programFile = m_folder->filePath(QStringLiteral("quenlow sync"));
        writeProgramCopy(m_server->port());
        // From here the code under test reads its version table and update address from the copy.
        platform::setProgramFilePath(m_programFile);
        m_panels.clear();
        m_writes = 0;
        m_silent = false;
        m_answerDelayMs = 0;
    }
    // The program path is reset first, then the servers, then the folder with the copy in it;
    // m_server goes before m_second, whose address its handler uses.
    void cleanup() {
        platform::setProgramFilePath(QString());
        m_server.reset();
        m_second.reset();
        m_folder.reset();
    }

    // The /hop/16, /badhop/16 and /hop/40 rows fix how chains longer than the redirect limit of
    // the code under test are treated: one further 302 is followed and its result decides, but a
    // much longer chain fails.
    void remoteDateAgainstProgramFile_data() {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("expected");
        QTest::newRow("an hour later") << QByteArray("/later") << kRemoteFileNewer;
        QTest::newRow("two seconds later") << QByteArray("/later2s") << kRemoteFileNewer;
        QTest::newRow("same second") << QByteArray("/same") << kRemoteFileNotNewer;
        QTest::newRow("earlier") << QByteArray("/earlier") << kRemoteFileNotNewer;
        QTest::newRow("no Last-Modified") << QByteArray("/nodate") << kRemoteFileNotNewer;
        QTest::newRow("unreadable Last-Modified") << QByteArray("/baddate") << kRemoteFileNotNewer;
        QTest::newRow("404") << QByteArray("/missing") << kRemoteRequestFailed;
        QTest::newRow("500") << QByteArray("/error") << kRemoteRequestFailed;
        QTest::newRow("302 to a second address") << QByteArray("/moved") << kRemoteFileNewer;
        QTest::newRow("302 to a relative address")
            << QByteArray("/moved-relative") << kRemoteFileNewer;
        QTest::newRow("302 whose follow-up fails")
            << QByteArray("/moved-broken") << kRemoteRequestFailed;
        QTest::newRow("302 without Location")
            << QByteArray("/moved-nowhere") << kRemoteRequestFailed;
        QTest::newRow("short redirect chain") << QByteArray("/hop/3") << kRemoteFileNewer;
        QTest::newRow("chain past the redirect limit, 302 followed once more")
            << QByteArray("/hop/16") << kRemoteFileNewer;
        QTest::newRow("chain past the limit whose end fails")
            << QByteArray("/badhop/16") << kRemoteRequestFailed;
        QTest::newRow("chain far past the limit") << QByteArray("/hop/40") << kRemoteRequestFailed;
    }
    // Every request, to either server and through every redirect, must be a HEAD request.
    void remoteDateAgainstProgramFile() {
        QFETCH(QByteArray, path);
        QFETCH(int, expected);
        QCOMPARE(IsRemoteFileNewer(m_server->url(path), m_programFile), expected);
        QVERIFY(!m_server->requests().isEmpty());
        for (const QByteArray& request : m_server->requests() + m_second->requests())
            QVERIFY2(request.startsWith("HEAD "), request.constData());
    }

    void unusableAddressesSendNothing_data() {
        QTest::addColumn<QString>("url");
        QTest::newRow("empty") << QString();
        QTest::newRow("blank") << QStringLiteral("   ");
        QTest::newRow("no scheme") << QStringLiteral("127.0.0.1/later");
        QTest::newRow("file address") << QStringLiteral("file:///etc/hostname");
        QTest::newRow("ftp address") << QStringLiteral("ftp://127.0.0.1/later");
        QTest::newRow("no host") << QStringLiteral("http:///later");
    }
    // Each address must be turned down before any connection is made, so the main server records
    // no request.
    void unusableAddressesSendNothing() {
        QFETCH(QString, url);
        QCOMPARE(IsRemoteFileNewer(url, m_programFile), kRemoteRequestFailed);
        QVERIFY(m_server->requests().isEmpty());
    }

    // The 400 ms limit ends the wait on a server that reads the request and never answers; exactly
    // one recorded request shows there is no retry.
    void silentServerRunsOutOfTime() {
        LoopbackHttpServer silent([](const QByteArray&) {
            HttpAnswer answer;
            answer.silent = true;
            return answer;
        });
        QCOMPARE(
            IsRemoteFileNewer(silent.url("/later"), m_programFile, std::chrono::milliseconds(400)),
            kRemoteRequestFailed);
        QCOMPARE(silent.requests().size(), 1);
    }

    void refusedConnectionFails() {
        // The probe takes a free port and gives it up at the end of its scope, so nothing listens
        // there and the connection is refused.
        quint16 closedPort = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            closedPort = probe.serverPort();
        }
        QCOMPARE(IsRemoteFileNewer(QStringLiteral("http://127.0.0.1:%1/later").arg(closedPort),
                                   m_programFile),
                 kRemoteRequestFailed);
    }

    // With the local file absent the result is kRemoteFileNotNewer rather than a failure, even
    // though the server's date is an hour later.
    void missingLocalFileIsNotOlder() {
        QCOMPARE(
            IsRemoteFileNewer(m_server->url("/later"), m_folder->filePath(QStringLiteral("gone"))),
            kRemoteFileNotNewer);
    }

    // No updater file has been written, so CheckForUpdate gives null and sends nothing; the short
    // wait lets any queued work run before the checks.
    void checkWithoutUpdaterSendsNothing() {
        QCOMPARE(CheckForUpdate(panelWriter()), nullptr);
        QTest::qWait(100);
        QVERIFY(m_server->requests().isEmpty());
        QCOMPARE(m_writes, 0);
    }

    void checkSetsAndClearsTheMark_data() {
        QTest::addColumn<QDateTime>("programWritten");
        QTest::addColumn<QString>("panel0");
        QTest::addColumn<QString>("panel1");
        // The server's package is dated one day after kProgramWritten.
        QTest::newRow("package newer")
            << kProgramWritten << QStringLiteral("[新]")
            << QStringLiteral("ここをダブルクリックすると自動でバージョンアップ可能です！");
        // With the program two days past the package, the old mark and hint are replaced by empty
        // text, not left standing.
        QTest::newRow("program newer") << kProgramWritten.addDays(2) << QString() << QString();
    }
    void checkSetsAndClearsTheMark() {
        QFETCH(QDateTime, programWritten);
        QFETCH(QString, panel0);
        QFETCH(QString, panel1);
        writeUpdater(true);
        setWriteTime(m_programFile, programWritten);
        m_panels = {{0, QStringLiteral("old mark")}, {1, QStringLiteral("old hint")}};
        // The QPointer turns null once the check object has finished and been deleted, which
        // QTRY_VERIFY waits for.
        QPointer<RemoteFileCheck> check = CheckForUpdate(panelWriter());
        QVERIFY(check);
        // The answer is awaited in the event loop, not in the call.
        QCOMPARE(m_writes, 0);
        QTRY_VERIFY(!check);
        // One HEAD request to the path named in the patched version table, and nothing else.
        QCOMPARE(m_server->requests(), QList<QByteArray>{"HEAD /quenlow_sync.zip"});
        QCOMPARE(m_panels[0], panel0);
        QCOMPARE(m_panels[1], panel1);
    }

    void failedCheckClearsTheMark() {
        writeUpdater(true);
        // Destroying the main server leaves its port closed, so the check's request is refused.
        m_server.reset(); // the address in the version table now refuses
        m_panels = {{0, QStringLiteral("[新]")}, {1, QStringLiteral("old hint")}};
        MessageBoxCatcher catcher;
        QPointer<RemoteFileCheck> check = CheckForUpdate(panelWriter());
        QTRY_VERIFY(!check);
        // A failed check shows no message box, and both panels are emptied.
        QVERIFY(catcher.messages().empty());
        QCOMPARE(m_panels[0], QString());
        QCOMPARE(m_panels[1], QString());
    }

    // The whole start-up with the updater present: the main window (or the
    // login box) is up and takes input while the server has not answered,
    // and the notice follows the answer, or the time limit.
    void startupDoesNotWaitForTheCheck_data() {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("login");
        QTest::addColumn<QString>("panel0");
        QTest::newRow("silent server") << true << false << QString();
        QTest::newRow("silent server, login box") << true << true << QString();
        QTest::newRow("late answer") << false << false << QStringLiteral("[新]");
    }
    // The answer is held back 1500 ms while the window must be up within 1000 ms, so a start-up
    // that waited for the check would fail the timing check.
    void startupDoesNotWaitForTheCheck() {
        QFETCH(bool, silent);
        QFETCH(bool, login);
        QFETCH(QString, panel0);
        writeUpdater(true);
        // With an auth_user.sqlite in the program folder, start-up brings up the login box, which
        // is the window the test then waits for.
        if (login)
            QVERIFY(QFile(m_folder->filePath(QStringLiteral("auth_user.sqlite")))
                        .open(QIODevice::WriteOnly));
        m_silent = silent;
        m_answerDelayMs = 1500;

        QElapsedTimer clock;
        clock.start();
        app::AppForms forms;
        forms.create({});
        frmMain->show();
        QWidget* shown = login ? static_cast<QWidget*>(frmAuthUser.data()) : frmMain.data();
        QVERIFY(shown);
        QVERIFY(QTest::qWaitForWindowExposed(shown));
        const qint64 upAfterMs = clock.elapsed();
        QVERIFY2(upAfterMs < 1000, qPrintable(QString::number(upAfterMs)));
        QCOMPARE(frmMain->StatusBar1->panelText(0), QString());
        // The sentinel text lets the later write be seen even when it is empty, as in the silent
        // rows.
        frmMain->StatusBar1->setPanelText(0, QStringLiteral("waiting"));
        QTRY_COMPARE(m_server->requests(), QList<QByteArray>{"HEAD /quenlow_sync.zip"});

        // Input is handled while the request is pending.
        if (login) {
            QTest::keyClicks(frmAuthUser->editUsername, QStringLiteral("yamada"));
            QCOMPARE(frmAuthUser->editUsername->text(), QStringLiteral("yamada"));
        } else {
            frmMain->V2->trigger();
            QTRY_VERIFY(frmVersion->isVisible());
        }

        // Allows two seconds beyond the time limit, because the silent rows need the full limit
        // before the notice is written.
        QTRY_VERIFY_WITH_TIMEOUT(frmMain->StatusBar1->panelText(0) != QLatin1String("waiting"),
                                 kUpdateCheckTimeLimit.count() + 2000);
        QCOMPARE(frmMain->StatusBar1->panelText(0), panel0);
        // A silent server may be given up only at the time limit, not earlier.
        if (silent)
            QVERIFY2(clock.elapsed() >= kUpdateCheckTimeLimit.count(),
                     qPrintable(QString::number(clock.elapsed())));
        forms.destroy();
    }

    // A check still waiting when the program ends goes with the main window.
    void endBeforeTheAnswer() {
        writeUpdater(true);
        m_silent = true;
        int writes = 0;
        {
            QWidget owner;
            QPointer<RemoteFileCheck> check =
                CheckForUpdate([&writes](int, const QString&) { ++writes; }, &owner);
            QVERIFY(check);
            QTRY_COMPARE(m_server->requests().size(), qsizetype(1));
        }
        // Gives a check that outlived its owner time to write; no write may come.
        QTest::qWait(100);
        QCOMPARE(writes, 0);
    }

    // The same through the real start-up and end: the pending check, whose
    // notice writes into the main window's status bar, goes with the forms.
    void programEndsBeforeTheAnswer() {
        writeUpdater(true);
        m_silent = true;
        QPointer<RemoteFileCheck> check;
        {
            app::AppForms forms;
            forms.create({});
            // The pending check is a child of the main window and is found by its type.
            check = frmMain->findChild<RemoteFileCheck*>();
            QVERIFY(check);
            QTRY_COMPARE(m_server->requests().size(), qsizetype(1));
            forms.destroy();
        }
        QVERIFY(!check);
        QVERIFY(!frmMain);
        // Waiting a tenth of the time limit lets any timer or reply still queued for the destroyed
        // check run within this test.
        QTest::qWait(kUpdateCheckTimeLimit.count() / 10);
    }

    void damagedVersionTableIsReported() {
        writeUpdater(true);
        // With the translation record unknown the version table cannot be read; this is reported
        // once as a critical message, and no request is sent.
        damageTranslation();
        MessageBoxCatcher catcher;
        QCOMPARE(CheckForUpdate(panelWriter()), nullptr);
        QCOMPARE(catcher.messages().size(), size_t(1));
        QCOMPARE(catcher.messages()[0].icon, QMessageBox::Critical);
        QCOMPARE(catcher.messages()[0].text, QStringLiteral("情報の取得に失敗しました"));
        QCOMPARE(m_writes, 0);
        QVERIFY(m_server->requests().isEmpty());
    }

    void noticeFlag_data() {
        QTest::addColumn<QString>("flag");
        QTest::addColumn<QString>("panel0");
        QTest::newRow("ON") << "ON"
                            << "[新]";
        QTest::newRow("OFF") << "OFF"
                             << "";
        // Only the exact text ON sets the mark; lower case does not.
        QTest::newRow("lower-case on") << "on"
                                       << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void noticeFlag() {
        QFETCH(QString, flag);
        QFETCH(QString, panel0);
        ShowUpdateNotice(flag, panelWriter());
        QCOMPARE(m_panels[0], panel0);
        // The hint in panel 1 is written together with the mark and cleared together with it.
        QCOMPARE(m_panels[1].isEmpty(), panel0.isEmpty());
    }

    void doubleClickStartsUpdaterWithProgramPath() {
        writeUpdater(true);
        const QString started = m_folder->filePath(QStringLiteral("started.txt"));
        MessageBoxCatcher catcher;
        // Without the mark nothing happens.
        StartUpdaterFromNotice(QString(), nullptr);
        // A trailing blank is enough to make the text differ from kUpdateMark.
        StartUpdaterFromNotice(QStringLiteral("[新] "), nullptr);
        StartUpdaterFromNotice(kUpdateMark, nullptr);
        // The updater runs as its own process, so its output file is polled for.
        QTRY_VERIFY(QFile::exists(started) && QFileInfo(started).size() > 0);
        QFile file(started);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // One start, with one argument: the program's full path, blank included.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 QStringLiteral("1\n") + m_programFile + QLatin1Char('\n'));
        QVERIFY(catcher.messages().empty());
    }

    void doubleClickWithoutUpdaterWarns() {
        MessageBoxCatcher catcher;
        // Text without the mark is ignored even when no updater is present.
        StartUpdaterFromNotice(QString(), nullptr);
        QVERIFY(catcher.messages().empty());
        StartUpdaterFromNotice(kUpdateMark, nullptr);
        QCOMPARE(catcher.messages().size(), size_t(1));
        QCOMPARE(catcher.messages()[0].icon, QMessageBox::Warning);
        QCOMPARE(catcher.messages()[0].text,
                 QStringLiteral("自動バージョンアップモジュールがありません\n"
                                "当社サイトよりダウンロードしてお使いください"));
    }

    void updaterThatCannotStartIsReported() {
        // Without the owner's execute bit the script cannot be started.
        writeUpdater(false);
        MessageBoxCatcher catcher;
        StartUpdaterFromNotice(kUpdateMark, nullptr);
        QCOMPARE(catcher.messages().size(), size_t(1));
        QCOMPARE(catcher.messages()[0].icon, QMessageBox::Critical);
        QCOMPARE(catcher.messages()[0].text, QStringLiteral("プロセスの生成に失敗しました"));
    }

    void aboutBoxShowsVersion() {
        QWidget main;
        main.setGeometry(100, 100, 800, 600);
        main.show();
        TfrmVersion box(&main);
        QCOMPARE(box.windowTitle(), QStringLiteral("情報"));
        // The box keeps at least 339 by 125 pixels.
        QVERIFY(box.width() >= 339 && box.height() >= 125);
        // Title, version, maker and close button do not overlap, at any font.
        const QList<QWidget*> parts = {box.Label4, box.lblVersion, box.bbtnOpenWebsite,
                                       box.bbtnClose};
        for (qsizetype i = 0; i < parts.size(); ++i) {
            QVERIFY(box.rect().contains(parts[i]->geometry()));
            QVERIFY(parts[i]->height() >= parts[i]->sizeHint().height());
            for (qsizetype j = i + 1; j < parts.size(); ++j)
                QVERIFY2(!parts[i]->geometry().intersects(parts[j]->geometry()),
                         qPrintable(QStringLiteral("%1 / %2").arg(i).arg(j)));
        }
        QVERIFY(box.rect().contains(box.Label1->geometry()));
        // Before ShowVersionBox the label holds its placeholder text.
        QCOMPARE(box.lblVersion->text(), QStringLiteral("Ver.xx.xx.xx"));
        QCOMPARE(box.bbtnOpenWebsite->text(), MakerCompanyName());
        // The title bar has no close button; the box closes through bbtnClose.
        QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));

        ShowVersionBox(&box);
        QVERIFY(box.isVisible());
        QVERIFY(!box.isModal());
        // The version comes from FileVersion in this test program's own table.
        QCOMPARE(box.lblVersion->text(), QStringLiteral("Ver 1.1.5.0"));
        QVERIFY(QTest::qWaitForWindowExposed(&box));

        // A second call keeps the one box, and it comes back where it was left.
        ShowVersionBox(&box);
        QCOMPARE(box.lblVersion->text(), QStringLiteral("Ver 1.1.5.0"));
        // An odd offset, so a box that was re-centred on reopening would not land on the same
        // point.
        box.move(box.pos() + QPoint(37, 21));
        const QPoint moved = box.pos();
        QTest::mouseClick(box.bbtnClose, Qt::LeftButton);
        QVERIFY(!box.isVisible());
        ShowVersionBox(&box);
        QVERIFY(box.isVisible());
        QCOMPARE(box.pos(), moved);
    }

    void aboutBoxWithDamagedVersionTableStaysHidden() {
        damageTranslation();
        QWidget main;
        TfrmVersion box(&main);
        MessageBoxCatcher catcher;
        // The message replaces the box: the box stays hidden and the label keeps its placeholder.
        ShowVersionBox(&box);
        QCOMPARE(catcher.messages().size(), size_t(1));
        QCOMPARE(catcher.messages()[0].text, QStringLiteral("情報の取得に失敗しました"));
        QVERIFY(!box.isVisible());
        QCOMPARE(box.lblVersion->text(), QStringLiteral("Ver.xx.xx.xx"));
    }

    void webButtonOpensHomePage() {
        UrlCatcher browser;
        // Sends https addresses to browser.open instead of a real browser; the handler is removed
        // at the end so later tests are not affected.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        {
            TfrmVersion box(nullptr, QStringLiteral("株式会社テスト"),
                            QUrl(QStringLiteral("https://www.example.com/")));
            ShowVersionBox(&box);
            QCOMPARE(box.bbtnOpenWebsite->text(), QStringLiteral("株式会社テスト"));
            QTest::mouseClick(box.bbtnOpenWebsite, Qt::LeftButton);
            QCOMPARE(browser.opened, QList<QUrl>{QUrl(QStringLiteral("https://www.example.com/"))});
            QVERIFY(box.isVisible());

            // An empty address opens nothing, so the count stays at one.
            TfrmVersion noPage(nullptr, QStringLiteral("x"), QUrl());
            noPage.bbtnOpenWebsiteClick();
            QCOMPARE(browser.opened.size(), 1);
        }
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }

private:
    // Records the last text per panel and counts every write, so tests can tell an empty write
    // from no write at all.
    StatusPanelWriter panelWriter() {
        return [this](int panel, const QString& text) {
            m_panels[panel] = text;
            ++m_writes;
        };
    }

    // Reads the running test binary, which holds kVersionTable with the placeholder, and writes a
    // copy with the real port; replace() changes every occurrence.
    void writeProgramCopy(quint16 port) {
        QFile self(QCoreApplication::applicationFilePath());
        QVERIFY(self.open(QIODevice::ReadOnly));
        QByteArray bytes = self.readAll();
        const QByteArray portText = QByteArray::number(port);
        QCOMPARE(portText.size(), qsizetype(5)); // ephemeral ports have five digits
        const QByteArray placeholder(kPortPlaceholder);
        QVERIFY(bytes.contains(placeholder));
        bytes.replace(placeholder, "127.0.0.1:" + portText);
        QFile copy(m_programFile);
        QVERIFY(copy.open(QIODevice::WriteOnly));
        QCOMPARE(copy.write(bytes), bytes.size());
        copy.close();
        // Set after writing, since writing the copy moves its write time to the present.
        setWriteTime(m_programFile, kProgramWritten);
    }

    // Turns the translation record of the copied table into an unknown one.
    void damageTranslation() {
        QFile file(m_programFile);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const QByteArray header = QByteArray("QVRT\x01\x00\x02\x00", 8);
        int damaged = 0;
        // Every copy of the header is changed, and at least one must be found, or the test would
        // run on an undamaged table.
        for (qsizetype at = bytes.indexOf(header); at >= 0; at = bytes.indexOf(header, at + 1)) {
            bytes[at + 12] = 0x7F;
            ++damaged;
        }
        QVERIFY(damaged > 0);
        QVERIFY(file.seek(0));
        // The same number of bytes is written back from the start, so the file keeps its size.
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // The updater is a shell script under the name _Updater.exe in the program folder.
    void writeUpdater(bool executable) {
        const QString path = m_folder->filePath(QStringLiteral("_Updater.exe"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Appends the argument count and the first argument, one per line, to started.txt beside
        // the script, so one start with the path as its only argument gives 1 and then the path.
        file.write(
            "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" >> \"$(dirname \"$0\")/started.txt\"\n");
        file.close();
        // Owner read and write always; the execute bit only when asked for.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable)
            permissions |= QFile::ExeOwner;
        QVERIFY(file.setPermissions(permissions));
    }

    // Optional so that init creates a new folder for each test and cleanup removes it.
    std::optional<testsupport::TempProgramFolder> m_folder;
    // Declared before m_server so that, with members destroyed in reverse order, m_server goes
    // first.
    std::unique_ptr<LoopbackHttpServer> m_second;
    std::unique_ptr<LoopbackHttpServer> m_server;
    QString m_programFile;
    // Last text written to each panel, keyed by panel number.
    std::map<int, QString> m_panels;
    int m_writes = 0;
    // Read by m_server's handler at each request.
    bool m_silent = false;
    int m_answerDelayMs = 0;
};

QTEST_MAIN(TestUpdate)
#include "test_update.moc"
