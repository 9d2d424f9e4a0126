// The program's end through the real main window and the real message loop:
// whatever asks for the end, the loop stops and the forms' destruction
// writes the ini file.

#include "app/application.h"
#include "app/main_form.h"
#include "login/auth_user_form.h"
#include "platform/ini_file.h"
#include "platform/message_box.h"
#include "settings/settings_form.h"
#include "testsupport.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

class TestProgramEnd : public QObject {
    Q_OBJECT
private slots:
    void endsWhileLoginPending_data();
    void endsWhileLoginPending();
};

void TestProgramEnd::endsWhileLoginPending_data() {
    QTest::addColumn<bool>("exitButton");
    QTest::newRow("終了する in the login box") << true;
    QTest::newRow("main window closed") << false;
}

void TestProgramEnd::endsWhileLoginPending() {
    QFETCH(bool, exitButton);
    testsupport::TempProgramFolder folder;
    QStringList messages;
    const platform::ScopedMessageSink sink(
        [&messages](platform::MessageKind, const QString& text) { messages << text; });
    {
        // Its presence switches the login on.
        QFile database(folder.filePath(QStringLiteral("auth_user.sqlite")));
        QVERIFY(database.open(QIODevice::WriteOnly));
    }

    bool loginShown = false;
    QTimer::singleShot(300, [&] {
        loginShown = frmAuthUser && frmAuthUser->isVisible();
        // As after the box's first tick: the main window is hidden.
        if (frmAuthUser)
            frmAuthUser->Timer1Timer();
        frmSettings->editScopeColor->setText(QStringLiteral("1:2:3"));
        if (exitButton && frmAuthUser)
            QTest::mouseClick(frmAuthUser->bbtnCloseMain, Qt::LeftButton);
        else
            frmMain->close();
    });
    // Should the program not end, the loop is stopped with a status of its own.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    watchdog.start(15000);

    const int status = app::runMainLoop({});
    QVERIFY(loginShown);
    QCOMPARE(status, 0);
    QVERIFY(!frmMain);
    QVERIFY(frmAuthUser.isNull());
    QCOMPARE(platform::TIniFile(folder.filePath(QStringLiteral("quenlow_sync.ini")))
                 .ReadString(QStringLiteral("作業環境"), QStringLiteral("スコープの色"), QString()),
             QStringLiteral("1:2:3"));
    QCOMPARE(messages, QStringList());
}

QTEST_MAIN(TestProgramEnd)
#include "test_program_end.moc"
