// Start-up with messages in real message boxes, answered from the event loop:
// the aerial-photo file type "JPEG" with both sample projects, a damaged
// project while the progress form is up, and photos that open but cannot be
// decoded.

#include "../login/message_box_catcher.h"
#include "damaged_photos.h"
#include "forms_fixture.h"
#include "gis/layer_pixel.h"
#include "gis/photo_source.h"
#include "util/progress_form.h"

#include <QDir>
#include <QFile>

namespace {

QString sample(const QString& relative) {
    return testsupport::sampleDir() + QLatin1Char('/') + relative;
}

// The starter ini of the samples with window 1's photo file type set to kind
// and, when given, its photo folder set to photoFolder.
void writeStarterIni(const testsupport::TempProgramFolder& folder, const QString& kind,
                     const QString& photoFolder = {}) {
    QFile starter(sample(QStringLiteral("quenlow_sync.ini")));
    QVERIFY(starter.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(starter.readAll());
    text.replace(QStringLiteral("@SAMPLE_DIR@"), testsupport::sampleDir());
    const QString key = QStringLiteral("航空写真自動表示１：ファイル拡張子=");
    QVERIFY(text.contains(key + QStringLiteral("JPG")));
    text.replace(key + QStringLiteral("JPG"), key + kind);
    if (!photoFolder.isEmpty()) {
        const QString folderKey = QStringLiteral("航空写真自動表示１：フォルダ名=");
        const QString samplePhotos = folderKey + sample(QStringLiteral("2015/photo"));
        QVERIFY(text.contains(samplePhotos));
        text.replace(samplePhotos, folderKey + photoFolder);
    }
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

// Creates the forms on both samples, as the start-up does, and waits until
// the main window is on screen and all has settled.
bool openSamples(app::AppForms& forms) {
    forms.create({sample(QStringLiteral("2015/town_2015.ttkgp")),
                  sample(QStringLiteral("2024/town_2024.ttkproject"))});
    frmMain->show();
    if (!QTest::qWaitForWindowExposed(frmMain))
        return false;
    settle();
    return true;
}

// Starts the program on both samples with window 1's photo file type kind,
// as the start-up does, and reads the two views once all has settled.
void startSamples(const QString& kind, StartResult& result) {
    testsupport::TempProgramFolder folder;
    writeStarterIni(folder, kind);
    MessageBoxCatcher catcher;
    app::AppForms forms;
    QVERIFY(openSamples(forms));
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
    void undecodablePhotosToldOnce();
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

// Window 1's photos whose headers claim far more pixels than their files
// hold: they are attached, the maps are drawn without them, and one error box
// names them, not repeated when the view changes.
void TestStartupMessages::undecodablePhotosToldOnce() {
    testsupport::TempProgramFolder folder;
    QTemporaryDir photos;
    const QDir samplePhotos(sample(QStringLiteral("2015/photo")));
    QStringList damaged;
    for (const QString& name : samplePhotos.entryList(QDir::Files)) {
        const QString copy = QDir(photos.path()).filePath(name);
        QVERIFY(QFile::copy(samplePhotos.filePath(name), copy));
        if (name.endsWith(QLatin1String(".jpg"))) {
            testsupport::claimJpegSize(copy, 24000, 18000);
            damaged << QFileInfo(name).completeBaseName();
        }
    }
    writeStarterIni(folder, QStringLiteral("JPG"), photos.path());
    MessageBoxCatcher catcher;
    app::AppForms forms;
    QVERIFY(openSamples(forms));
    TGIS_ViewerWnd* viewer = MapWindow(1)->Viewer();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->IsPictureComplete(), 20000);
    settle();

    QCOMPARE(catcher.messages().size(), size_t(1));
    const CaughtMessage& told = catcher.messages()[0];
    QCOMPARE(told.icon, QMessageBox::Critical);
    QStringList lines = told.text.split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 2, qPrintable(told.text));
    QCOMPARE(lines.takeFirst(), QStringLiteral("次の図郭の航空写真を表示できませんでした"));
    // Every photo of the view that could not be shown is named, and only those.
    QStringList named, unshown;
    for (const QString& line : lines)
        named << line.section(QStringLiteral(": "), 0, 0);
    for (TGIS_Layer* layer : viewer->Items())
        if (auto* photo = dynamic_cast<TGIS_LayerPixel*>(layer))
            if (photo->Source() && !photo->Source()->failure().isEmpty())
                unshown << layer->Name();
    named.sort();
    unshown.sort();
    QVERIFY(!unshown.isEmpty());
    QCOMPARE(named, unshown);
    for (const QString& sheet : named)
        QVERIFY2(damaged.contains(sheet), qPrintable(sheet));
    // The vectors are drawn where no photo shows.
    const QImage picture = viewer->MapPicture().convertToFormat(QImage::Format_RGB32);
    int drawn = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            drawn += picture.pixel(x, y) != qRgb(255, 255, 255);
    QVERIFY(drawn > 100);

    // A pan over the same sheets tells nothing new.
    const TGIS_Point centre = viewer->Center();
    viewer->SetCenter({centre.X + 10, centre.Y});
    QTRY_VERIFY_WITH_TIMEOUT(viewer->IsPictureComplete(), 20000);
    settle();
    QCOMPARE(catcher.messages().size(), size_t(1));
    forms.destroy();
}

QTEST_MAIN(TestStartupMessages)
#include "test_startup_messages.moc"
