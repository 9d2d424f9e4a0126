/*
 * Tests the login code against a fresh SQLite user database built for each test: LookupUser's
 * matching and error rules, FormatLoginGreeting, and the TfrmAuthUser box returned by
 * ShowLoginIfDatabaseExists. init creates a temporary folder, writes standardRows into
 * auth_user.sqlite there and clears the list of typed passwords. cleanup deletes any box still
 * held by frmAuthUser, then checks that no password typed or passed during the test appears in any
 * logged message. A handler installed in initTestCase copies every Qt log message into one
 * mutex-guarded list for the whole run. Message boxes the form opens with exec() are answered by
 * MessageBoxCatcher.
 */
#include "login/auth_user_form.h"
#include "login/fdsqlitelib.h"
#include "message_box_catcher.h"
#include "platform/error.h"
#include "testsupport.h"
#include "user_database.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QWidget>
#include <QtTest>

#include <optional>

namespace {

// Every message Qt or the code under test logs during the run; no typed
// password may ever show up here.
QMutex logMutex;
// A function-local static, so the list is built on first use by the handler rather than depending
// on the order of global initialisation.
QStringList& loggedMessages() {
    static QStringList messages;
    return messages;
}
// Holds the handler that was active before initTestCase, so recordMessage can pass messages on and
// cleanupTestCase can put it back.
QtMessageHandler previousHandler = nullptr;

// Qt may call the handler from any thread, hence the mutex; the lock's scope ends before the
// previous handler runs.
void recordMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    {
        QMutexLocker lock(&logMutex);
        loggedMessages().append(message);
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

// Each user name below carries characters with meaning in SQL, so a lookup passes only if it
// compares them as plain text.
const QString kInjectedName = QStringLiteral("x\" OR \"1\"=\"1");
const QString kBracketName = QStringLiteral("[username]");
const QString kSemicolonName = QStringLiteral("a; DROP TABLE T_user; --");
const QString kQuoteName = QStringLiteral("o'neil");

// Besides ordinary users, the rows hold a password that is itself an injection string, an empty
// name and password, a NULL name and password, and two rows with the same name and password but
// different display names, where the lookup must return the first.
std::vector<UserRow> standardRows() {
    return {
        {QStringLiteral("yamada"), QStringLiteral("pass1"), QStringLiteral("山田太郎")},
        {QStringLiteral("suzuki"), QStringLiteral("pw' OR '1'='1"), QStringLiteral("鈴木")},
        {kInjectedName, QStringLiteral("q1"), QStringLiteral("引用符")},
        {kBracketName, QStringLiteral("b1"), QStringLiteral("角括弧")},
        {kSemicolonName, QStringLiteral("s1"), QStringLiteral("セミコロン")},
        {kQuoteName, QStringLiteral("o1"), QStringLiteral("オニール")},
        {QString(""), QString(""), QStringLiteral("空欄")},
        {QVariant(), QVariant(), QStringLiteral("NULL行")},
        {QStringLiteral("dup"), QStringLiteral("same"), QStringLiteral("一人目")},
        {QStringLiteral("dup"), QStringLiteral("same"), QStringLiteral("二人目")},
    };
}

// Returns the SHA-256 of the whole file, or an empty array if it cannot be opened, so two failed
// reads compare equal.
QByteArray fileDigest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

} // namespace

class TestLogin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { previousHandler = qInstallMessageHandler(recordMessage); }
    void cleanupTestCase() { qInstallMessageHandler(previousHandler); }
    // emplace gives each test its own folder, so one test's database edits cannot reach the next.
    void init() {
        m_folder.emplace();
        writeUserDatabase(dbPath(), standardRows());
        m_typedPasswords.clear();
    }
    void cleanup() {
        // The box and its connections end with the test; nothing typed may
        // have reached the log.
        delete frmAuthUser.data();
        // Runs deletions posted with deleteLater during the test, which would otherwise wait for
        // the next event-loop turn.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QMutexLocker lock(&logMutex);
        // The log list spans the whole run, so this test's passwords are also checked against
        // earlier tests' messages; empty passwords are skipped because every message contains the
        // empty string.
        for (const QString& password : std::as_const(m_typedPasswords))
            for (const QString& message : std::as_const(loggedMessages()))
                QVERIFY2(password.isEmpty() || !message.contains(password), qPrintable(message));
        m_folder.reset();
    }

    // result is 1 for a match and -1 otherwise; on no match displayName must come back empty,
    // which shows the stale value was cleared. Case, trailing blanks and quote characters all
    // count.
    void lookupMatchesOnlyEqualTexts_data() {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("displayName");

        QTest::newRow("matching row") << "yamada"
                                      << "pass1" << 1 << "山田太郎";
        QTest::newRow("wrong password") << "yamada"
                                        << "pass2" << -1 << "";
        QTest::newRow("letter case counts") << "YAMADA"
                                            << "pass1" << -1 << "";
        QTest::newRow("trailing blank") << "yamada "
                                        << "pass1" << -1 << "";
        QTest::newRow("password with trailing blank") << "yamada"
                                                      << "pass1 " << -1 << "";
        QTest::newRow("quote injection in password") << "yamada"
                                                     << "' OR '1'='1" << -1 << "";
        QTest::newRow("stored injection text matches itself") << "suzuki"
                                                              << "pw' OR '1'='1" << 1 << "鈴木";
        QTest::newRow("double quotes") << kInjectedName << "q1" << 1 << "引用符";
        QTest::newRow("double quotes, other password") << kInjectedName << "pass1" << -1 << "";
        QTest::newRow("square brackets") << kBracketName << "b1" << 1 << "角括弧";
        QTest::newRow("bracketed column name as password") << "yamada"
                                                           << "[password]" << -1 << "";
        QTest::newRow("semicolons") << kSemicolonName << "s1" << 1 << "セミコロン";
        QTest::newRow("single quote") << kQuoteName << "o1" << 1 << "オニール";
        QTest::newRow("empty name and password") << ""
                                                 << "" << 1 << "空欄";
        QTest::newRow("empty name, some password") << ""
                                                   << "pass1" << -1 << "";
        QTest::newRow("two matching rows: the first wins") << "dup"
                                                           << "same" << 1 << "一人目";
    }
    void lookupMatchesOnlyEqualTexts() {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QFETCH(int, result);
        QFETCH(QString, displayName);
        // Recorded so cleanup can check the password never reached the log.
        m_typedPasswords << password;
        // Taken before the lookup to prove that the lookup leaves the file byte-for-byte
        // unchanged.
        const QByteArray before = fileDigest(dbPath());

        QString shown = QStringLiteral("stale");
        QCOMPARE(LookupUser(dbPath(), userName, password, shown), result);
        QCOMPARE(shown, displayName);

        // Nothing was written, nothing was dropped, no connection was left.
        QCOMPARE(fileDigest(dbPath()), before);
        QString again;
        // A normal login still succeeding shows that no injected text dropped or altered T_user.
        QCOMPARE(LookupUser(dbPath(), QStringLiteral("yamada"), QStringLiteral("pass1"), again), 1);
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    }

    void nullEmptyTextsMatchStoredEmptyTexts() {
        // A null QString is how an untouched edit box may hand over its text.
        QString shown;
        // Null strings must match the row with empty texts (空欄), not the row holding NULLs.
        QCOMPARE(LookupUser(dbPath(), QString(), QString(), shown), 1);
        QCOMPARE(shown, QStringLiteral("空欄"));
    }

    // A missing file is an ordinary failure giving -1, unlike a file that exists but cannot be
    // queried, which throws.
    void unopenableDatabaseGivesMinusOne() {
        const QString missing = m_folder->filePath(QStringLiteral("nothere.sqlite"));
        QString shown = QStringLiteral("stale");
        QCOMPARE(LookupUser(missing, QStringLiteral("yamada"), QStringLiteral("pass1"), shown), -1);
        QVERIFY(shown.isEmpty());
        // Read-only: a missing file is never created.
        QVERIFY(!QFile::exists(missing));
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    }

    // Three unreadable cases: plain text, 4096 bytes of 0xA5, or a real SQLite file that lacks
    // T_user; content is unused in the last case.
    void unqueryableDatabaseThrows_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("sqliteWithoutTable");
        QTest::newRow("not a database")
            << QByteArray("This is a text file, not SQLite.\n") << false;
        QTest::newRow("random bytes") << QByteArray(4096, '\xA5') << false;
        QTest::newRow("database without T_user") << QByteArray() << true;
    }
    void unqueryableDatabaseThrows() {
        QFETCH(QByteArray, content);
        QFETCH(bool, sqliteWithoutTable);
        const QString path = m_folder->filePath(QStringLiteral("other.sqlite"));
        if (sqliteWithoutTable) {
            const QString name = QStringLiteral("other_writer");
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE users (username TEXT)")));
            }
            QSqlDatabase::removeDatabase(name);
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        // A recognisable password, so both the error text and the log can be searched for it.
        const QString password = QStringLiteral("secret-Pw-91");
        m_typedPasswords << password;
        QString shown = QStringLiteral("stale");
        try {
            LookupUser(path, QStringLiteral("yamada"), password, shown);
            // Reached only if LookupUser returned instead of throwing.
            QFAIL("no error for an unqueryable database");
        } catch (const platform::Error& e) {
            // The message must start with the fixed prefix and must not echo the password.
            QVERIFY(e.message().startsWith(
                QStringLiteral("ユーザーデータベースを読み込めませんでした")));
            QVERIFY(!e.message().contains(password));
        }
        QVERIFY(shown.isEmpty());
        QVERIFY(QSqlDatabase::connectionNames().isEmpty());
    }

    // Month and day are unpadded and the time is zero-padded: 2024-04-01 09:05:07 gives "2024/4/1
    // 09:05:07". A display name of "%2" must appear literally, not be read as an argument
    // placeholder.
    void greetingFormat() {
        const QDateTime when(QDate(2024, 4, 1), QTime(9, 5, 7));
        QCOMPARE(FormatLoginGreeting(QStringLiteral("管理者"), when),
                 QStringLiteral("管理者様 認証されました:2024/4/1 09:05:07"));
        QCOMPARE(FormatLoginGreeting(QStringLiteral("%2"),
                                     QDateTime(QDate(2024, 12, 31), QTime(23, 59, 0))),
                 QStringLiteral("%2様 認証されました:2024/12/31 23:59:00"));
    }

    // No file means no box and frmAuthUser stays null; a directory with the database's name must
    // be rejected too.
    void noDatabaseNoLogin() {
        QFile::remove(dbPath());
        QWidget main;
        QVERIFY(!ShowLoginIfDatabaseExists(&main, {}));
        QVERIFY(frmAuthUser.isNull());
        // A folder of that name is no database either.
        QVERIFY(QDir(m_folder->path()).mkdir(QStringLiteral("auth_user.sqlite")));
        QVERIFY(!ShowLoginIfDatabaseExists(&main, {}));
    }

    // Checks the box as first shown: modeless, kept on top, without a close button, 474×171, OK as
    // default, masked password and Timer1 running every 3000 ms.
    void boxAsShown() {
        QWidget main;
        main.show();
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, {});
        QVERIFY(box);
        QCOMPARE(frmAuthUser.data(), box);
        QVERIFY(box->isVisible());
        QVERIFY(!box->isModal());
        QCOMPARE(box->windowTitle(), QStringLiteral("ユーザー認証をしてください"));
        QVERIFY(box->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(box->windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(box->size(), QSize(474, 171));
        QVERIFY(box->bbtnOK->isDefault());
        QCOMPARE(box->maskeditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(box->bbtnCloseMain->text(), QStringLiteral("終了する"));
        QVERIFY(box->Timer1->isActive());
        QCOMPARE(box->Timer1->interval(), 3000);
        // QTRY because focus arrives only after events are processed.
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(box->bbtnOK));
    }

    void successfulLoginShowsMainWindow() {
        QWidget main;
        QString panel2;
        int writes = 0;
        // The callback stands for the status panel; writes counts how often it is given text.
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, [&](const QString& text) {
            panel2 = text;
            ++writes;
        });
        QVERIFY(box);
        // Calling the tick handler directly hides the main window without the 3-second wait.
        box->Timer1Timer();
        QVERIFY(!main.isVisible());
        QVERIFY(LoginPending());

        QTest::keyClicks(box->editUsername, QStringLiteral("yamada"));
        QTest::keyClicks(box->maskeditPassword, QStringLiteral("pass1"));
        m_typedPasswords << QStringLiteral("pass1");
        // Enter in the password box presses the default button.
        QTest::keyClick(box->maskeditPassword, Qt::Key_Return);

        // Exactly one greeting, starting with the display name from the row, not the user name,
        // and without the password.
        QCOMPARE(writes, 1);
        QVERIFY2(panel2.startsWith(QStringLiteral("山田太郎様 認証されました:")),
                 qPrintable(panel2));
        QVERIFY(!panel2.contains(QStringLiteral("pass1")));
        QVERIFY(main.isVisible());
        QVERIFY(!box->isVisible());
        QVERIFY(!LoginPending());
        // QTRY because the box goes away through a later event, not at once.
        QTRY_VERIFY(frmAuthUser.isNull());
        // No tick hides the main window any more.
        QTest::qWait(50);
        QVERIFY(main.isVisible());
    }

    // Each row must fail: wrong password, injection text in both fields, and an empty password for
    // a real user.
    void failedLoginWarnsAndKeepsState_data() {
        QTest::addColumn<QString>("userName");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << "yamada"
                                        << "pass2";
        QTest::newRow("injection attempt") << "' OR 1=1; --"
                                           << "\" OR \"\"=\"";
        QTest::newRow("empty password for a real user") << "yamada"
                                                        << "";
    }
    void failedLoginWarnsAndKeepsState() {
        QFETCH(QString, userName);
        QFETCH(QString, password);
        QWidget main;
        main.show();
        int writes = 0;
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, [&](const QString&) { ++writes; });
        box->Timer1Timer();
        QTest::keyClicks(box->editUsername, userName);
        QTest::keyClicks(box->maskeditPassword, password);
        m_typedPasswords << password;

        // Made just before the click: the warning box's exec() runs its own event loop, where the
        // catcher's 10 ms timer closes it, so the click returns only once the box has been
        // answered.
        MessageBoxCatcher catcher;
        QTest::mouseClick(box->bbtnOK, Qt::LeftButton);
        QCOMPARE(catcher.messages().size(), size_t(1));
        QCOMPARE(catcher.messages()[0].icon, QMessageBox::Warning);
        QCOMPARE(catcher.messages()[0].text,
                 QStringLiteral("ユーザー名またはパスワードが異なっているようです"));
        // After a failure the callback is never called, the box and the typed texts stay, and the
        // main window stays hidden.
        QCOMPARE(writes, 0);
        QVERIFY(!frmAuthUser.isNull());
        QVERIFY(LoginPending());
        QVERIFY(box->isVisible());
        QVERIFY(!main.isVisible());
        QCOMPARE(box->editUsername->text(), userName);
        QCOMPARE(box->maskeditPassword->text(), password);
    }

    void databaseErrorIsShownAndBoxStays() {
        // Text under the database's name passes the existence check but makes the query fail.
        QFile::remove(dbPath());
        {
            QFile file(dbPath());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("not a database at all, just text");
        }
        QWidget main;
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, {});
        QVERIFY(box);
        QTest::keyClicks(box->editUsername, QStringLiteral("yamada"));
        QTest::keyClicks(box->maskeditPassword, QStringLiteral("pw-in-error-path"));
        m_typedPasswords << QStringLiteral("pw-in-error-path");
        MessageBoxCatcher catcher;
        // The error is shown as a critical box whose text starts with the fixed prefix and holds
        // no password, and the form stays open for another try.
        box->bbtnOK->click();
        QCOMPARE(catcher.messages().size(), size_t(1));
        QCOMPARE(catcher.messages()[0].icon, QMessageBox::Critical);
        QVERIFY(catcher.messages()[0].text.startsWith(
            QStringLiteral("ユーザーデータベースを読み込めませんでした")));
        QVERIFY(!catcher.messages()[0].text.contains(QStringLiteral("pw-in-error-path")));
        QVERIFY(box->isVisible());
    }

    void exitButtonClosesMainWindowAndBox() {
        QWidget main;
        main.show();
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, {});
        // The exit button hides both windows and ends the pending login, and the box is then
        // released.
        QTest::mouseClick(box->bbtnCloseMain, Qt::LeftButton);
        QVERIFY(!main.isVisible());
        QVERIFY(!box->isVisible());
        QVERIFY(!LoginPending());
        QTRY_VERIFY(frmAuthUser.isNull());
    }

    void boxCannotBeDismissedOtherwise() {
        QWidget main;
        main.show();
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, {});
        // close() returns false when the close is refused; Escape must not dismiss the box either,
        // and its timer keeps running.
        QVERIFY(!box->close());
        QTest::keyClick(box, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY(box->isVisible());
        QVERIFY(!frmAuthUser.isNull());
        QVERIFY(box->Timer1->isActive());
    }

    // The box's life is tied to the main window: frmAuthUser is null right after the main window
    // is destroyed, with no event processing between.
    void boxDiesWithMainWindow() {
        auto main = std::make_unique<QWidget>();
        QVERIFY(ShowLoginIfDatabaseExists(main.get(), {}));
        main.reset();
        QVERIFY(frmAuthUser.isNull());
    }

    // An offset under 10 px on each axis leaves the box where it is; 10 px or more on either axis
    // moves it back to the centre, so 9 right stays and 10 right is recentred.
    void timerHidesMainWindowAndRecentres_data() {
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<bool>("recentred");
        QTest::newRow("on centre") << QPoint(0, 0) << false;
        QTest::newRow("9 px right") << QPoint(9, 0) << false;
        QTest::newRow("9 px up and left") << QPoint(-9, -9) << false;
        QTest::newRow("10 px right") << QPoint(10, 0) << true;
        QTest::newRow("10 px down") << QPoint(0, 10) << true;
        QTest::newRow("far away") << QPoint(-300, 200) << true;
    }
    void timerHidesMainWindowAndRecentres() {
        QFETCH(QPoint, offset);
        QFETCH(bool, recentred);
        QWidget main;
        main.setGeometry(40, 30, 700, 500);
        main.show();
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, {});
        // Waits until the box is on screen so its frame geometry is real before it is measured and
        // moved.
        QVERIFY(QTest::qWaitForWindowExposed(box));

        // Centres as outer bounds' left + width div 2 (and the same for y).
        const QRect mainFrame = main.frameGeometry();
        const QRect boxFrame = box->frameGeometry();
        // Integer halves: a frame 700 wide at left 40 gives a centre x of 40 + 350 = 390.
        const QPoint mainCentre(mainFrame.left() + mainFrame.width() / 2,
                                mainFrame.top() + mainFrame.height() / 2);
        const QPoint centredTopLeft =
            mainCentre - QPoint(boxFrame.width() / 2, boxFrame.height() / 2);
        box->move(centredTopLeft + offset);
        // Confirms the move took, so a later mismatch can only come from the tick.
        QCOMPARE(box->frameGeometry().topLeft(), centredTopLeft + offset);

        box->Timer1Timer();
        QVERIFY(!main.isVisible());
        QCOMPARE(box->frameGeometry().topLeft(),
                 recentred ? centredTopLeft : centredTopLeft + offset);
    }

    // The main window is shown after the box exists, and only the real 3000 ms Timer1 can hide it;
    // the 10-second limit leaves room for a slow run.
    void realTimerTickHidesMainWindow() {
        QWidget main;
        TfrmAuthUser* box = ShowLoginIfDatabaseExists(&main, {});
        QVERIFY(box);
        main.show();
        QVERIFY(main.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(!main.isVisible(), 10000);
        QVERIFY(box->isVisible());
    }

private:
    // Valid only between init and cleanup, while m_folder holds a folder.
    QString dbPath() const { return m_folder->filePath(QStringLiteral("auth_user.sqlite")); }

    // optional so init can create a new folder and cleanup can end it for each test.
    std::optional<testsupport::TempProgramFolder> m_folder;
    // Every password a test types or passes to LookupUser; cleanup searches the log for each.
    QStringList m_typedPasswords;
};

// QTEST_MAIN sets up the application object that the widget tests need.
QTEST_MAIN(TestLogin)
#include "test_login.moc"
