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
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>

using startup::Moment;

class TestProgramEnd : public QObject {
    Q_OBJECT
private slots:
    void endsAtAnyMoment_data();
    void endsAtAnyMoment();
    void endsWhileMenuOpeningLoads();
    void boxRaisedAfterTheRequestDoesNotWait();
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
    int mainShows = 0;
    const startup::WindowShows shows(
        [&mainShows](QWidget& window) { mainShows += startup::isMainWindow(window); });
    const startup::AtMoment end(moment, [&] {
        loginShown = frmAuthUser && frmAuthUser->isVisible();
        shownBeforeEnd = mainShows;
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
    QCOMPARE(mainShows, shownBeforeEnd);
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

// The main window closed while a project chosen in the File menu loads, the
// loop running: the opening finishes without drawing, and the program ends.
void TestProgramEnd::endsWhileMenuOpeningLoads() {
    startup::Run run;
    const QString chosen = fixture::writeProject(run.folder.path(), QStringLiteral("menu.ttkgp"));
    TfrmMain::setOpenDialogRunner([chosen](QFileDialog&) { return std::optional(chosen); });
    const auto restoreDialog = qScopeGuard([] { TfrmMain::setOpenDialogRunner(nullptr); });

    bool closed = false;
    int drawnAfterEnd = 0;
    const startup::AtMoment open(Moment::LoopRunning, [&] {
        TGIS_ViewerWnd* viewer = frmChildGIS1->Viewer();
        QObject::connect(viewer, &TGIS_ViewerWnd::BusyEvent, frmMain, [&](QObject*, int, int end) {
            if (closed || end <= 0)
                return;
            closed = true;
            frmMain->close();
            QObject::connect(viewer, &TGIS_ViewerWnd::AfterUpdateEvent,
                             [&drawnAfterEnd] { ++drawnAfterEnd; });
        });
        frmMain->N11->trigger();
    });

    QCOMPARE(run.exec(), 0);
    QVERIFY(closed);
    QVERIFY(!run.timedOut);
    QCOMPARE(ProjectPath1, chosen);
    QCOMPARE(drawnAfterEnd, 0);
    QVERIFY(QFile::exists(run.iniPath()));
    QCOMPARE(run.messages, QStringList());
}

// 終了する pressed while window 1 reads a shapefile with a damaged record:
// the warning that the opening then raises comes up in a real box, but the
// user asked to leave, so it must not wait for an answer.
void TestProgramEnd::boxRaisedAfterTheRequestDoesNotWait() {
    startup::Run run;
    QFile database(run.folder.filePath(QStringLiteral("auth_user.sqlite")));
    QVERIFY(database.open(QIODevice::WriteOnly));
    run.arguments[0] = fixture::writeSquares(run.folder.path(), QStringLiteral("damaged"));
    testsupport::damageShapefileRecord(run.arguments[0], 1, 36, 100000000); // part count
    const platform::ScopedMessageSink realBoxes{{}};

    QStringList boxes;
    const startup::WindowShows shows([&boxes](QWidget& window) {
        if (auto* box = qobject_cast<QMessageBox*>(&window))
            boxes << box->text();
    });
    const startup::AtMoment end(Moment::Project1Loading, [] {
        QTest::mouseClick(frmAuthUser->bbtnCloseMain, Qt::LeftButton);
    });

    QCOMPARE(run.exec(), 0);
    QVERIFY(end.done());
    QVERIFY(!run.timedOut);
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes[0].contains(QStringLiteral("図形が壊れているため")), qPrintable(boxes[0]));
    QVERIFY(ProjectPath2.isEmpty());
    QVERIFY(QFile::exists(run.iniPath()));
}

QTEST_MAIN(TestProgramEnd)
#include "test_program_end.moc"
