// Start-up with messages in real message boxes, answered from the event loop:
// the aerial-photo file type "JPEG" with both sample projects, a damaged
// project while the progress form is up, and photos that open but cannot be
// decoded.

#include "../login/message_box_catcher.h"
#include "aerial/aerial_photos.h"
#include "aerial/sheet_geometry.h"
#include "damaged_photo_view.h"
#include "damaged_photos.h"
#include "decoder_hold.h"
#include "forms_fixture.h"
#include "gis/layer_pixel.h"
#include "gis/photo_scheduler.h"
#include "gis/photo_source.h"
#include "photo_layers.h"
#include "util/progress_form.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <optional>

namespace {

QString sample(const QString& relative) {
    return testsupport::sampleDir() + QLatin1Char('/') + relative;
}

// The starter ini of the samples with window 1's photo file type set to kind
// and, when given, window 1's and window 2's photo folders set to
// photoFolder1 and photoFolder2.
void writeStarterIni(const testsupport::TempProgramFolder& folder, const QString& kind,
                     const QString& photoFolder1 = {}, const QString& photoFolder2 = {}) {
    QFile starter(sample(QStringLiteral("quenlow_sync.ini")));
    QVERIFY(starter.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(starter.readAll());
    text.replace(QStringLiteral("@SAMPLE_DIR@"), testsupport::sampleDir());
    const QString key = QStringLiteral("航空写真自動表示１：ファイル拡張子=");
    QVERIFY(text.contains(key + QStringLiteral("JPG")));
    text.replace(key + QStringLiteral("JPG"), key + kind);
    const auto setFolder = [&](const QString& window, const QString& year, const QString& to) {
        if (to.isEmpty())
            return;
        const QString folderKey = QStringLiteral("航空写真自動表示%1：フォルダ名=").arg(window);
        const QString samplePhotos = folderKey + sample(year + QStringLiteral("/photo"));
        QVERIFY(text.contains(samplePhotos));
        text.replace(samplePhotos, folderKey + to);
    };
    setFolder(QStringLiteral("１"), QStringLiteral("2015"), photoFolder1);
    setFolder(QStringLiteral("２"), QStringLiteral("2024"), photoFolder2);
    QFile ini(folder.filePath(QStringLiteral("quenlow_sync.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(text.toUtf8());
}

// True when both windows show their whole picture and no message of their
// photos waits to be shown.
bool windowsAtRest() {
    for (int n : {1, 2}) {
        const TGIS_ViewerWnd* viewer = MapWindow(n)->Viewer();
        if (!viewer->IsPictureComplete() || aerial::InViewMessageWaiting(viewer))
            return false;
    }
    return true;
}

// Waits until both windows are at rest and stay so once the events already
// posted have run, however long that takes on this machine.
bool waitAtRest() {
    return QTest::qWaitFor(
        [] {
            if (!windowsAtRest())
                return false;
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            return windowsAtRest();
        },
        120000);
}

// The sheets an error "photos cannot be shown" names, sorted.
QStringList namedSheets(const CaughtMessage& told) {
    QStringList lines = told.text.split(QLatin1Char('\n'));
    if (lines.takeFirst() != QStringLiteral("次の図郭の航空写真を表示できませんでした"))
        return {};
    QStringList named;
    for (const QString& line : lines)
        named << line.section(QStringLiteral(": "), 0, 0);
    named.sort();
    return named;
}

// Pixels of the viewer's map picture that are not white, one of every 4 x 4.
int drawnPixels(const TGIS_ViewerWnd& viewer) {
    const QImage picture = viewer.MapPicture().convertToFormat(QImage::Format_RGB32);
    int drawn = 0;
    for (int y = 0; y < picture.height(); y += 4)
        for (int x = 0; x < picture.width(); x += 4)
            drawn += picture.pixel(x, y) != qRgb(255, 255, 255);
    return drawn;
}

QStringList sheetsInView(const TGIS_ViewerWnd& viewer) {
    QStringList numbers;
    ListSheetNumbersInView(numbers, &viewer, QStringLiteral("図郭"), QStringLiteral("図郭No"));
    numbers.sort();
    return numbers;
}

// Waits until the viewers have settled and the messages of their photos are out.
void settle() {
    QVERIFY(waitAtRest());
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
    void undecodablePhotosToldOnce_data();
    void undecodablePhotosToldOnce();
    void craftedPhotosInEverySheet_data();
    void craftedPhotosInEverySheet();
    void reopeningShowsThePhotos_data();
    void reopeningShowsThePhotos();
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

void TestStartupMessages::undecodablePhotosToldOnce_data() {
    QTest::addColumn<bool>("photosLate");
    QTest::newRow("photos as they come") << false;
    // Decoders held until both maps are drawn: the photos come late, as on a
    // slow machine.
    QTest::newRow("photos late") << true;
}

// Window 1's sheets, every other one a photo whose header claims far more
// pixels than its file holds (it is attached and cannot be decoded), the
// others a sound photo whose world file gives a pixel size of 0 (it is
// refused when attached): the maps are drawn without them, and one error box
// names every sheet of the view, whenever the photos come, not repeated when
// the view changes.
void TestStartupMessages::undecodablePhotosToldOnce() {
    QFETCH(bool, photosLate);
    testsupport::TempProgramFolder folder;
    QTemporaryDir photos;
    const QDir samplePhotos(sample(QStringLiteral("2015/photo")));
    QStringList undecodable, refused;
    for (const QString& name : samplePhotos.entryList({QStringLiteral("*.jpg")}, QDir::Files)) {
        const QString base = QFileInfo(name).completeBaseName();
        const QString world = base + QStringLiteral(".jgw");
        const QString copy = QDir(photos.path()).filePath(name);
        QVERIFY(QFile::copy(samplePhotos.filePath(name), copy));
        if (undecodable.size() <= refused.size()) {
            QVERIFY(QFile::copy(samplePhotos.filePath(world), QDir(photos.path()).filePath(world)));
            testsupport::claimJpegSize(copy, 24000, 18000);
            undecodable << base;
        } else {
            fixture::writeText(QDir(photos.path()).filePath(world), "0\n0\n0\n0\n-7000\n-29000\n");
            refused << base;
        }
    }
    writeStarterIni(folder, QStringLiteral("JPG"), photos.path());
    MessageBoxCatcher catcher;
    app::AppForms forms;
    TGIS_ViewerWnd* viewer = nullptr;
    {
        std::optional<testsupport::DecoderHold> hold;
        if (photosLate)
            hold.emplace();
        forms.create({sample(QStringLiteral("2015/town_2015.ttkgp")),
                      sample(QStringLiteral("2024/town_2024.ttkproject"))});
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain));
        viewer = MapWindow(1)->Viewer();
        if (photosLate) {
            // Both maps drawn, window 1's photos asked for and none decoded:
            // nothing is told while the view's photos are not all known.
            QVERIFY(QTest::qWaitFor([viewer] {
                return !MapWindow(2)->Viewer()->MapPicture().isNull() &&
                       !viewer->MapPicture().isNull() && viewer->PhotoScheduler().busy();
            }));
            QVERIFY(aerial::InViewMessageWaiting(viewer));
            QCOMPARE(catcher.messages().size(), size_t(0));
        }
    }
    QVERIFY(waitAtRest());

    QCOMPARE(catcher.messages().size(), size_t(1));
    const CaughtMessage& told = catcher.messages()[0];
    QCOMPARE(told.icon, QMessageBox::Critical);
    // Every sheet of the view is named, those refused and those undecodable.
    const QStringList inView = sheetsInView(*viewer);
    QCOMPARE(namedSheets(told), inView);
    QStringList unshown;
    for (TGIS_Layer* layer : viewer->Items())
        if (auto* photo = dynamic_cast<TGIS_LayerPixel*>(layer))
            if (photo->Source() && !photo->Source()->failure().isEmpty())
                unshown << layer->Name();
    for (const QString& sheet : inView)
        QVERIFY2(undecodable.contains(sheet) ? unshown.contains(sheet) : refused.contains(sheet),
                 qPrintable(sheet));
    QVERIFY(std::any_of(inView.begin(), inView.end(),
                        [&](const QString& sheet) { return refused.contains(sheet); }));
    QVERIFY(!unshown.isEmpty());
    // The vectors are drawn where no photo shows.
    QVERIFY(drawnPixels(*viewer) > 100);

    // A pan over the same sheets tells nothing new.
    const TGIS_Point centre = viewer->Center();
    viewer->SetCenter({centre.X + 10, centre.Y});
    QVERIFY(waitAtRest());
    QCOMPARE(catcher.messages().size(), size_t(1));
    forms.destroy();
}

void TestStartupMessages::craftedPhotosInEverySheet_data() {
    using testsupport::PhotoDamage;
    QTest::addColumn<PhotoDamage>("damage");
    QTest::addColumn<QByteArray>("world"); // the pixel size of every world file, when given
    // Window 2's TIFFs are placed by their own tags; the world files are
    // those of window 1's JPEGs.
    QTest::newRow("32768 px deflate tile") << PhotoDamage::GiantDeflateTile << QByteArray();
    QTest::newRow("32768 px overview tiles") << PhotoDamage::GiantOverviewTiles << QByteArray();
    QTest::newRow("JPEG tiles claiming 24000 px") << PhotoDamage::LyingJpegTiles << QByteArray();
    QTest::newRow("32768 px BigTIFF tile") << PhotoDamage::GiantBigTiffTile << QByteArray();
    QTest::newRow("world file NaN") << PhotoDamage::WorldNaN << QByteArray("nan");
    QTest::newRow("world file pixel size 0") << PhotoDamage::WorldZero << QByteArray("0");
    QTest::newRow("world file pixel size 1e300") << PhotoDamage::WorldHuge << QByteArray("1e300");
}

// Every sheet of a window's photo folder a crafted photo (window 2's TIFFs)
// or a sound photo with a crafted world file (window 1's JPEGs): the program
// lives, never holds a gigabyte, draws both maps, and one error box names
// every sheet of that window's view.
void TestStartupMessages::craftedPhotosInEverySheet() {
    QFETCH(testsupport::PhotoDamage, damage);
    QFETCH(QByteArray, world);
    const bool tiff = world.isEmpty();
    testsupport::TempProgramFolder folder;
    QTemporaryDir photos, crafted;
    const QDir samplePhotos(
        sample(tiff ? QStringLiteral("2024/photo") : QStringLiteral("2015/photo")));
    const QString craftedPhoto =
        tiff ? testsupport::writeDamagedPhoto(crafted.path(), damage) : QString();
    const QString ext = tiff ? QStringLiteral(".tif") : QStringLiteral(".jpg");
    const QString worldExt = tiff ? QStringLiteral(".tfw") : QStringLiteral(".jgw");
    for (const QString& name : samplePhotos.entryList({QLatin1Char('*') + ext}, QDir::Files)) {
        const QString base = QFileInfo(name).completeBaseName();
        QVERIFY(QFile::copy(tiff ? craftedPhoto : samplePhotos.filePath(name),
                            QDir(photos.path()).filePath(name)));
        QFile sound(samplePhotos.filePath(base + worldExt));
        QVERIFY(sound.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = sound.readAll().split('\n');
        if (!tiff) {
            lines[0] = world;
            lines[3] = "-" + world;
        }
        QFile placed(QDir(photos.path()).filePath(base + worldExt));
        QVERIFY(placed.open(QIODevice::WriteOnly));
        placed.write(lines.join('\n'));
    }
    if (tiff)
        writeStarterIni(folder, QStringLiteral("JPG"), {}, photos.path());
    else
        writeStarterIni(folder, QStringLiteral("JPG"), photos.path());
    MessageBoxCatcher catcher;
    app::AppForms forms;
    QVERIFY(openSamples(forms));

    const TGIS_ViewerWnd* viewer = MapWindow(tiff ? 2 : 1)->Viewer();
    QCOMPARE(catcher.messages().size(), size_t(1));
    QCOMPARE(catcher.messages()[0].icon, QMessageBox::Critical);
    QCOMPARE(namedSheets(catcher.messages()[0]), sheetsInView(*viewer));
    QVERIFY2(testsupport::peakMemoryBytes() < testsupport::DamagedPhotoMemoryBound,
             qPrintable(QStringLiteral("peak %1 MB").arg(testsupport::peakMemoryBytes() >> 20)));
    // Both maps are drawn.
    for (int n : {1, 2})
        QVERIFY(drawnPixels(*MapWindow(n)->Viewer()) > 100);
    forms.destroy();
}

void TestStartupMessages::reopeningShowsThePhotos_data() {
    QTest::addColumn<QString>("project");
    QTest::newRow("the same project") << QStringLiteral("2024/town_2024.ttkproject");
    QTest::newRow("the other year's, of the same first view")
        << QStringLiteral("2015/town_2015.ttkgp");
}

// Window 2's project opened again through the File menu (or the other
// year's, which opens at the same view): the photos of the sheets in view
// come back with the vectors, without a change of the view.
void TestStartupMessages::reopeningShowsThePhotos() {
    QFETCH(QString, project);
    testsupport::TempProgramFolder folder;
    writeStarterIni(folder, QStringLiteral("JPG"));
    MessageBoxCatcher catcher;
    app::AppForms forms;
    QVERIFY(openSamples(forms));
    TGIS_ViewerWnd* viewer = MapWindow(2)->Viewer();
    const QStringList photosBefore =
        photolayers::photoNames(*viewer, QStringLiteral("GisLayerTIFF"));
    QVERIFY(!photosBefore.isEmpty());
    QCOMPARE(photosBefore, sheetsInView(*viewer));
    const QImage before = viewer->MapPicture();
    const TGIS_Extent view = viewer->VisibleExtent();

    const QString path = sample(project);
    TfrmMain::setOpenDialogRunner([path](QFileDialog&) { return std::optional<QString>(path); });
    frmMain->N21Click();
    TfrmMain::setOpenDialogRunner(nullptr);
    QVERIFY(waitAtRest());
    QCOMPARE(viewer->ProjectFile(), path);
    QCOMPARE(viewer->VisibleExtent().XMin, view.XMin);
    QCOMPARE(photolayers::photoNames(*viewer, QStringLiteral("GisLayerTIFF")), photosBefore);
    if (project.startsWith(QLatin1String("2024")))
        QCOMPARE(viewer->MapPicture(), before);
    QCOMPARE(catcher.messages().size(), size_t(0));
    forms.destroy();
}

QTEST_MAIN(TestStartupMessages)
#include "test_startup_messages.moc"
