// Start-up with messages in real message boxes, answered from the event loop:
// the aerial-photo file type "JPEG" with both sample projects, and a damaged
// project while the progress form is up.

#include "../login/message_box_catcher.h"
#include "forms_fixture.h"
#include "util/progress_form.h"

#include <QFile>

namespace {

QString sample(const QString& relative) {
    return testsupport::sampleDir() + QLatin1Char('/') + relative;
}

// The starter ini of the samples with window 1's photo file type set to kind.
void writeStarterIni(const testsupport::TempProgramFolder& folder, const QString& kind) {
    QFile starter(sample(QStringLiteral("quenlow_sync.ini")));
    QVERIFY(starter.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(starter.readAll());
    text.replace(QStringLiteral("@SAMPLE_DIR@"), testsupport::sampleDir());
    const QString key = QStringLiteral("航空写真自動表示１：ファイル拡張子=");
    QVERIFY(text.contains(key + QStringLiteral("JPG")));
    text.replace(key + QStringLiteral("JPG"), key + kind);
    QFile ini(folder.filePath(QStringLiteral("quenlow_sync.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text.toUtf8());
}

// Waits until the viewers have settled and a waiting message of the photos
// would have been shown and answered.
void settle() {
    fixture::settle();
    QTest::qWait(700);
    fixture::settle();
}

struct View {
    TGIS_Point center;
    double scale = 0;
};

struct StartResult {
    std::vector<CaughtMessage> messages;
    View views[2];
};

// Starts the program on both samples with window 1's photo file type kind,
// as the start-up does, and reads the two views once all has settled.
void startSamples(const QString& kind, StartResult& result) {
    testsupport::TempProgramFolder folder;
    writeStarterIni(folder, kind);
    MessageBoxCatcher catcher;
    app::AppForms forms;
    forms.create({sample(QStringLiteral("2015/town_2015.ttkgp")),
                  sample(QStringLiteral("2024/town_2024.ttkproject"))});
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    settle();
    for (int n : {1, 2}) {
        TGIS_ViewerWnd* viewer = MapWindow(n)->Viewer();
        QVERIFY(!viewer->MapPicture().isNull());
        result.views[n - 1] = {viewer->Center(), viewer->Scale()};
    }
    result.messages = catcher.messages();
    forms.destroy();
}

} // namespace

class TestStartupMessages : public QObject {
    Q_OBJECT
private slots:
    void jpegFileTypeWithSamples();
    void errorBoxAboveProgressForm();
};

void TestStartupMessages::jpegFileTypeWithSamples() {
    StartResult plain;
    startSamples(QStringLiteral("JPG"), plain);
    QCOMPARE(plain.messages.size(), size_t(0));

    StartResult jpeg;
    startSamples(QStringLiteral("JPEG"), jpeg);
    // Both maps stay at the projects' opening view: centred on the view the
    // project files name, at the scale of a start without the message.
    const TGIS_Point projectCenter{(-6760 - 6060) / 2.0, (-29600 - 29150) / 2.0};
    for (int i : {0, 1}) {
        QCOMPARE(jpeg.views[i].center.X, projectCenter.X);
        QCOMPARE(jpeg.views[i].center.Y, projectCenter.Y);
        QCOMPARE(jpeg.views[i].scale, plain.views[i].scale);
    }

    // One message, for all the view changes of the start-up.
    QCOMPARE(jpeg.messages.size(), size_t(1));
    QCOMPARE(jpeg.messages[0].text, QStringLiteral("指定拡張子(JPEG)には対応していません"));
    QCOMPARE(jpeg.messages[0].icon, QMessageBox::NoIcon);
}

void TestStartupMessages::errorBoxAboveProgressForm() {
    testsupport::TempProgramFolder folder;
    const QString damaged = folder.filePath(QStringLiteral("damaged.ttkgp"));
    {
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("\x00\x01\xff\xfe not a project", 20);
    }
    MessageBoxCatcher catcher;
    app::AppForms forms;
    forms.create({damaged, sample(QStringLiteral("2024/town_2024.ttkproject"))});
    frmMain->show();
    QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    QCOMPARE(catcher.messages().size(), size_t(1));
    const CaughtMessage& error = catcher.messages()[0];
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(damaged), qPrintable(error.text));
    // The progress form was still up for window 2's project; the box is kept
    // above it.
    QCOMPARE(error.onTopWindows, QStringList{QStringLiteral("進捗")});
    QVERIFY(error.keptOnTop);
    QVERIFY(!frmProgress->isVisible());
    QVERIFY(!frmChildGIS2->GIS2->IsEmpty());
}

QTEST_MAIN(TestStartupMessages)
#include "test_startup_messages.moc"
