// The program's end through the real start-up and the real message loop:
// whenever the end is asked for (while a start-up project loads, before the
// loop has started, or once it runs) and by whichever route (the login box's
// 終了する, the main window's close), the program ends through the forms'
// destruction, which writes the ini file; neither the main window nor the
// maps are drawn on the way out.

#include "login/auth_user_form.h"
#include "platform/ini_file.h"
#include "settings/settings_form.h"
#include "startup_run.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

using startup::Moment;

class TestProgramEnd : public QObject {
    Q_OBJECT
private slots:
    void endsAtAnyMoment_data();
    void endsAtAnyMoment();
};

void TestProgramEnd::endsAtAnyMoment_data() {
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<bool>("login");
    QTest::addColumn<bool>("exitButton"); // else the main window is closed
    QTest::newRow("終了する while project 1 loads") << Moment::Project1Loading << true << true;
    QTest::newRow("終了する while project 2 loads") << Moment::Project2Loading << true << true;
    QTest::newRow("終了する once the loop runs") << Moment::LoopRunning << true << true;
    QTest::newRow("main window closed while project 1 loads, login pending")
        << Moment::Project1Loading << true << false;
    QTest::newRow("main window closed while project 1 loads")
        << Moment::Project1Loading << false << false;
    QTest::newRow("main window closed while project 2 loads")
        << Moment::Project2Loading << false << false;
    QTest::newRow("main window closed once the loop runs") << Moment::LoopRunning << false << false;
}

void TestProgramEnd::endsAtAnyMoment() {
    QFETCH(Moment, moment);
    QFETCH(bool, login);
    QFETCH(bool, exitButton);
    startup::Run run;
    if (login) {
        // Its presence switches the login on.
        QFile database(run.folder.filePath(QStringLiteral("auth_user.sqlite")));
        QVERIFY(database.open(QIODevice::WriteOnly));
    }

    bool loginShown = false;
    int shownBeforeEnd = -1;
    int drawnAfterEnd = 0;
    const startup::MainWindowShows shows({});
    const startup::AtMoment end(moment, [&] {
        loginShown = frmAuthUser && frmAuthUser->isVisible();
        shownBeforeEnd = shows.count();
        for (int n : {1, 2})
            if (TfrmChildGIS* window = MapWindow(n))
                QObject::connect(window->Viewer(), &TGIS_ViewerWnd::AfterUpdateEvent,
                                 [&drawnAfterEnd] { ++drawnAfterEnd; });
        // A setting changed by the user: the ini file must keep it.
        frmSettings->editScopeColor->setText(QStringLiteral("1:2:3"));
        if (exitButton)
            QTest::mouseClick(frmAuthUser->bbtnCloseMain, Qt::LeftButton);
        else
            frmMain->close();
    });

    const int status = run.exec();
    QVERIFY(end.done());
    QCOMPARE(status, 0);
    QCOMPARE(loginShown, login);
    // Without a login the loop shows the main window; nothing shows it after
    // the end was asked for.
    QCOMPARE(shownBeforeEnd, !login && moment == Moment::LoopRunning ? 1 : 0);
    QCOMPARE(shows.count(), shownBeforeEnd);
    // Window 2 opens nothing once the end was asked for, and an opening under
    // way ends without drawing what it read.
    QCOMPARE(ProjectPath2.isEmpty(), moment == Moment::Project1Loading);
    QCOMPARE(drawnAfterEnd, 0);
    QVERIFY(!frmMain);
    QVERIFY(frmAuthUser.isNull());
    QCOMPARE(platform::TIniFile(run.iniPath())
                 .ReadString(QStringLiteral("作業環境"), QStringLiteral("スコープの色"), QString()),
             QStringLiteral("1:2:3"));
    QCOMPARE(run.messages, QStringList());
}

QTEST_MAIN(TestProgramEnd)
#include "test_program_end.moc"
