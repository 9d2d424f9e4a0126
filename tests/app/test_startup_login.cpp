// The main window and a pending login through the real start-up and the
// real message loop: the main window does not show while the login is
// pending, nor before every form exists, and shows once the login succeeds.

#include "../login/user_database.h"
#include "login/auth_user_form.h"
#include "platform/status_bar.h"
#include "print/print_form.h"
#include "startup_run.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using startup::Moment;

// Runs the login once for each moment in the data table, and checks every show of the main window
// against the login's state.
class TestStartupLogin : public QObject {
    Q_OBJECT
private slots:
    void mainWindowShownOnlyAfterLogin_data();
    void mainWindowShownOnlyAfterLogin();
};

void TestStartupLogin::mainWindowShownOnlyAfterLogin_data() {
    QTest::addColumn<Moment>("loginAt");
    QTest::newRow("login once the loop runs") << Moment::LoopRunning;
    // The loading lets the box's OK through before the other forms exist.
    QTest::newRow("login while project 1 loads") << Moment::Project1Loading;
}

void TestStartupLogin::mainWindowShownOnlyAfterLogin() {
    QFETCH(Moment, loginAt);
    startup::Run run;
    // The database holds one user, and its presence switches the login on; the name and password
    // typed below must match this row.
    writeUserDatabase(
        run.folder.filePath(QStringLiteral("auth_user.sqlite")),
        {{QStringLiteral("yamada"), QStringLiteral("pass1"), QStringLiteral("山田太郎")}});

    bool loggedIn = false;
    bool shownWhilePending = false;
    bool shownHalfBuilt = false;
    int mainShows = 0;
    // Called on every window show. Only main-window shows count, and each flag is or-ed so that
    // one bad show keeps it set for the whole run.
    const startup::WindowShows shows([&](QWidget& window) {
        if (!startup::isMainWindow(window))
            return;
        ++mainShows;
        shownWhilePending =
            shownWhilePending || !loggedIn || (frmAuthUser && frmAuthUser->isVisible());
        // Half built means the print form or window 2 is missing, or window 2's viewer is still
        // empty.
        shownHalfBuilt =
            shownHalfBuilt || !frmPrint || !frmChildGIS2 || frmChildGIS2->Viewer()->IsEmpty();
    });

    bool hiddenAtLogin = false;
    const startup::AtMoment login(loginAt, [&] {
        hiddenAtLogin = !frmMain->isVisible() && (frmAuthUser && frmAuthUser->isVisible());
        QTest::keyClicks(frmAuthUser->editUsername, QStringLiteral("yamada"));
        QTest::keyClicks(frmAuthUser->maskeditPassword, QStringLiteral("pass1"));
        // Set before the click, so that a show the click brings about is not counted as pending.
        loggedIn = true;
        QTest::mouseClick(frmAuthUser->bbtnOK, Qt::LeftButton);
    });
    QString greeting;
    bool bothMapsShown = false;
    // Fires only after the login and once the main window is on screen; closing it there ends
    // run.exec.
    const startup::AtMoment close([&] { return login.done() && startup::mainWindowExposed(); },
                                  [&] {
                                      // The greeting is read before the close, while panel 2 still
                                      // holds it; it carries the database's display name, 山田太郎.
                                      greeting = frmMain->StatusBar1->panelText(2);
                                      bothMapsShown = frmChildGIS1->isVisible() &&
                                                      frmChildGIS2->isVisible() &&
                                                      !frmChildGIS1->Viewer()->IsEmpty() &&
                                                      !frmChildGIS2->Viewer()->IsEmpty();
                                      frmMain->close();
                                  });

    QCOMPARE(run.exec(), 0);
    QVERIFY(hiddenAtLogin);
    QVERIFY(!shownWhilePending);
    QVERIFY(!shownHalfBuilt);
    // Exactly one show, for both moments.
    QCOMPARE(mainShows, 1);
    QVERIFY2(greeting.startsWith(QStringLiteral("山田太郎様 認証されました:")),
             qPrintable(greeting));
    QVERIFY(bothMapsShown);
    QCOMPARE(run.messages, QStringList());
}

QTEST_MAIN(TestStartupLogin)
#include "test_startup_login.moc"
