// Aerial photos per map sheet on the sample town: the sheets in view, the
// clicked sheet, clearing, the scale limits, the file lookup and its folder
// boundary, the messages, and the layers' settings.

#include "aerial/aerial_photos.h"
#include "aerial/sheet_geometry.h"
#include "app/main_form.h"
#include "damaged_photos.h"
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"
#include "photo_layers.h"
#include "platform/message_box.h"
#include "platform/status_bar.h"
#include "settings/settings_form.h"
#include "testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <ogr_core.h>

#include <cmath>
#include <memory>

using platform::MessageKind;

namespace {

// The sheet layer's name and its field holding sheet numbers, as configure writes them for both
// windows.
const QString kLayer = QStringLiteral("図郭");
const QString kField = QStringLiteral("図郭No");

// Paths under the test support's sample folder; init points window 1 at the 2015 JPG photos and
// window 2 at the 2024 TIF photos.
QString sample(const QString& relative) {
    return testsupport::sampleDir() + QLatin1Char('/') + relative;
}
QString photos2015() {
    return sample(QStringLiteral("2015/photo"));
}
QString photos2024() {
    return sample(QStringLiteral("2024/photo"));
}

// The four sheets meeting at (-6800, -29400) in the sample town.
const QStringList kCornerSheets{QStringLiteral("09KD987C"), QStringLiteral("09KD987D"),
                                QStringLiteral("09KD988C"), QStringLiteral("09KD988D")};
// The four meeting at (-6000, -29700).
const QStringList kOtherCornerSheets{QStringLiteral("09KD988E"), QStringLiteral("09KD988F"),
                                     QStringLiteral("09KD989E"), QStringLiteral("09KD989F")};

// Each view is a 200 by 200 square centred on a corner point: kCornerView on (-6800, -29400),
// which touches the four kCornerSheets, and kOtherCornerView on (-6000, -29700).
const TGIS_Extent kCornerView{-6900, -29500, -6700, -29300};
const TGIS_Extent kOtherCornerView{-6100, -29800, -5900, -29600};

// Copies a photo with its world file (same base name) to dir as name.
void copyPhoto(const QString& from, const QString& dir, const QString& name) {
    const QFileInfo info(from);
    // The suffix comparison is case-sensitive: only "jpg" gets ".jgw", and any other suffix gets
    // ".tfw".
    const QString world =
        info.suffix() == QLatin1String("jpg") ? QStringLiteral(".jgw") : QStringLiteral(".tfw");
    QDir().mkpath(dir);
    // A failing QVERIFY returns from this helper only, so the failure is recorded but the calling
    // test goes on.
    QVERIFY(QFile::copy(from, QDir(dir).filePath(name + QLatin1Char('.') + info.suffix())));
    QVERIFY(QFile::copy(info.path() + QLatin1Char('/') + info.completeBaseName() + world,
                        QDir(dir).filePath(name + world)));
}

// A file that is no picture.
void fixtureText(const QString& path) {
    QFile file(path);
    // Truncate, so an existing file is overwritten rather than extended.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("not a picture");
}

// A JPG layer "写真" that is no sheet photo.
void addPhotoNamedPicture(TGIS_ViewerWnd& viewer) {
    // This layer stays through every attach in inViewMessages, and serves there as a sheet-layer
    // name that is a raster rather than a vector layer.
    auto raster = std::make_unique<TGIS_LayerJPG>();
    raster->SetName(QStringLiteral("写真"));
    raster->SetPath(QDir(photos2015()).filePath(QStringLiteral("09KD986C.jpg")));
    viewer.Add(std::move(raster));
}

using photolayers::photoNames;
using photolayers::photosAtBottom;

// One captured message box; the defaulted == lets QCOMPARE compare whole lists of them.
struct Message {
    MessageKind kind;
    QString text;
    bool operator==(const Message&) const = default;
};

// QTest calls this to print a Message when a comparison fails; the kind is printed as its integer
// value.
char* toString(const Message& m) {
    return QTest::toString(QString::number(int(m.kind)) + QLatin1Char(' ') + m.text);
}

// The sheets an error "photos cannot be shown" names, each line "sheet: reason";
// a line without a reason is named whole. Empty for any other message.
QStringList unshownSheets(const Message& m) {
    // split always yields at least one element, so takeFirst is valid even for empty text. For
    // example "header\n09KD987C: broken\n09KD988D" gives {"09KD987C", "(no reason) 09KD988D"}.
    QStringList lines = m.text.split(QLatin1Char('\n'));
    if (m.kind != MessageKind::Error ||
        lines.takeFirst() != QStringLiteral("次の図郭の航空写真を表示できませんでした"))
        return {};
    QStringList sheets;
    for (const QString& line : lines)
        sheets << (line.contains(QStringLiteral(": ")) ? line.section(QStringLiteral(": "), 0, 0)
                                                       : QStringLiteral("(no reason) ") + line);
    return sheets;
}

} // namespace

// Each slot runs between init and cleanup with a fresh program folder, main form, settings form
// and message sink, and with at most one viewer.
class TestAerialPhotos : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void hooksInstalled();
    void attachesSheetsInView();
    void viewLimit_data();
    void viewLimit();
    void clearFirstAndAccumulate();
    void clearingKeepsOtherKind();
    void inViewMessages_data();
    void inViewMessages();
    void inViewMessageOncePerCause_data();
    void inViewMessageOncePerCause();
    void inViewMessageWaitsForTheWindow();
    void tifKindInWindow2();
    void refusedSheetsAreReported();
    void undecodablePhotoIsReportedOnce();
    void misplacedPhotoToldWithUndecodable_data();
    void misplacedPhotoToldWithUndecodable();
    void click_data();
    void click();
    void clickTwinReadsItsOwnWindow();
    void fileLookupOrder();
    void hostileSheetNumbers_data();
    void hostileSheetNumbers();
    void hostileSheetNumberInFlow();

private:
    // Window n's aerial-photo controls.
    void configure(int windowNo, const QString& folder, const QString& kind = QStringLiteral("JPG"),
                   bool clearFirst = false);
    // Replaces m_viewer, so any earlier viewer of the same test is destroyed.
    TGIS_ViewerWnd* openViewer(const QString& project, const TGIS_Extent& view);
    // The messages shown once the in-view flow's waiting messages are out.
    const QList<Message>& shownMessages();

    // These are released in cleanup in the reverse order of creation.
    std::unique_ptr<testsupport::TempProgramFolder> m_programFolder;
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<TfrmSettings> m_settings;
    std::unique_ptr<TGIS_ViewerWnd> m_viewer;
    std::unique_ptr<platform::ScopedMessageSink> m_sink;
    // The sink appends here in the order the boxes would have appeared.
    QList<Message> m_messages;
};

void TestAerialPhotos::init() {
    // Clears per-window state such as CURRENT_mode, which click tests set, so it does not leak
    // between tests.
    ResetWindowState();
    m_programFolder = std::make_unique<testsupport::TempProgramFolder>();
    m_main = std::make_unique<TfrmMain>();
    // The global frmMain must point at this test's main form before the settings form and the
    // attach code use it.
    frmMain = m_main.get();
    m_settings = std::make_unique<TfrmSettings>(m_main.get());
    m_messages.clear();
    // The sink captures every message box instead of showing it; m_messages is cleared first.
    m_sink = std::make_unique<platform::ScopedMessageSink>(
        [this](MessageKind kind, const QString& text) {
            m_messages.append({kind, text});
        });
    // Both windows share the layer, field and display settings; only the folder and the kind
    // differ.
    configure(1, photos2015());
    configure(2, photos2024(), QStringLiteral("TIF"));
}

void TestAerialPhotos::cleanup() {
    // The settings form has the main form as its Qt parent, so it must go before m_main; otherwise
    // Qt would delete it first and the unique_ptr would delete it again.
    m_viewer.reset();
    m_sink.reset();
    m_settings.reset();
    m_main.reset();
    m_programFolder.reset();
}

void TestAerialPhotos::configure(int windowNo, const QString& folder, const QString& kind,
                                 bool clearFirst) {
    TfrmSettings& f = *m_settings;
    // Any window number other than 1 configures window 2.
    const bool one = windowNo == 1;
    (one ? f.editAutoRasterLayer1 : f.editAutoRasterLayer2)->setText(kLayer);
    (one ? f.editAutoRasterField1 : f.editAutoRasterField2)->setText(kField);
    (one ? f.editAutoRasterReadFolder1 : f.editAutoRasterReadFolder2)->setText(folder);
    (one ? f.cmbAutoRasterFileExt1 : f.cmbAutoRasterFileExt2)->setCurrentText(kind);
    (one ? f.cmbAutoRasterScale1 : f.cmbAutoRasterScale2)->setCurrentText(QStringLiteral("10000"));
    (one ? f.cmbAutoRasterSingleScale1 : f.cmbAutoRasterSingleScale2)
        ->setCurrentText(QStringLiteral("25000"));
    (one ? f.ckClearAutoRaster1 : f.ckClearAutoRaster2)->setChecked(clearFirst);
    (one ? f.editTransparency1 : f.editTransparency2)->setText(QStringLiteral("70"));
    (one ? f.editPixelRed1 : f.editPixelRed2)->setText(QStringLiteral("10"));
    (one ? f.editPixelGreen1 : f.editPixelGreen2)->setText(QStringLiteral("-20"));
    (one ? f.editPixelBlue1 : f.editPixelBlue2)->setText(QStringLiteral("30"));
    (one ? f.editPixelZone11 : f.editPixelZone21)->setText(QStringLiteral("$FFF0F0F0"));
    (one ? f.editPixelZone12 : f.editPixelZone22)->setText(QStringLiteral("$FFFFFFFF"));
}

TGIS_ViewerWnd* TestAerialPhotos::openViewer(const QString& project, const TGIS_Extent& view) {
    m_viewer = std::make_unique<TGIS_ViewerWnd>();
    // 400 by 300, so click tests can press at the centre (200, 150).
    m_viewer->resize(400, 300);
    m_viewer->Open(project);
    // Messages of the in-view flow wait for the viewer to be on screen.
    m_viewer->show();
    // qFatal ends the whole run, not just this slot.
    if (!QTest::qWaitForWindowExposed(m_viewer.get()))
        qFatal("the viewer is not shown");
    // The extent is set after the window is exposed, so it applies to the shown size.
    m_viewer->SetVisibleExtent(view);
    return m_viewer.get();
}

const QList<Message>& TestAerialPhotos::shownMessages() {
    // Until the viewer's picture is complete and no message of its in-view
    // flow waits any more, however long that takes on this machine.
    const TGIS_ViewerWnd* viewer = m_viewer.get();
    // The viewer pointer is captured at call time; if the viewer was already reset, the wait ends
    // at once. The wait gives up after 60000 ms.
    const bool out = QTest::qWaitFor(
        [viewer] {
            return !viewer ||
                   (viewer->IsPictureComplete() && !aerial::InViewMessageWaiting(viewer));
        },
        60000);
    // Only a warning: the caller's comparison then judges whatever has arrived.
    if (!out)
        qWarning("a message of the in-view flow is still waiting");
    // One more pump, so a message posted just as the wait ended still reaches m_messages.
    QCoreApplication::processEvents();
    return m_messages;
}

void TestAerialPhotos::hooksInstalled() {
    // Entry 0 must be window 1's attach function and entry 1 window 2's.
    QVERIFY(AttachSheetsInViewFor[0] == &AttachSheetsInView1);
    QVERIFY(AttachSheetsInViewFor[1] == &AttachSheetsInView2);
}

void TestAerialPhotos::attachesSheetsInView() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    // The project's own layers, counted before any photo is added.
    const int before = viewer->Items().size();
    AttachSheetsInView1(viewer, true);

    QCOMPARE(shownMessages(), QList<Message>{});
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), kCornerSheets);
    QCOMPARE(viewer->Items().size(), before + 4);
    QVERIFY(photosAtBottom(*viewer));
    // The batch locks the viewer while it adds layers and must unlock it at the end.
    QVERIFY(!viewer->IsLocked());
    // Each batch sends the photos to the bottom one by one, which reverses
    // the order in which they were added.
    QCOMPARE(viewer->Items().first()->Name(), kCornerSheets.last());

    for (const QString& number : kCornerSheets) {
        auto* layer = dynamic_cast<TGIS_LayerJPG*>(viewer->Get(number));
        QVERIFY2(layer, qPrintable(number));
        // Each layer is named after its sheet number, and its path is the number plus ".jpg" in
        // the configured folder.
        QCOMPARE(layer->Path(), QDir(photos2015()).filePath(number + QStringLiteral(".jpg")));
        QCOMPARE(layer->CodePage(), 932);
        QVERIFY(layer->HideFromLegend());
        // MinScale is the reciprocal of the limit 10000 set in configure.
        QCOMPARE(layer->Params().MinScale, 1.0 / 10000);
        QCOMPARE(layer->Params().MaxScale, 0.01);
        QCOMPARE(layer->Transparency(), 70);
        QCOMPARE(layer->Params().Pixel.Red, 10);
        QCOMPARE(layer->Params().Pixel.Green, -20);
        QCOMPARE(layer->Params().Pixel.Blue, 30);
        // The two zone edits come back as one "from,to" entry.
        QCOMPARE(layer->Params().Pixel.TransparentZones,
                 QStringList{QStringLiteral("$FFF0F0F0,$FFFFFFFF")});
        QVERIFY(layer->IsOpened());
    }

    // Sheets already loaded are not loaded again.
    TGIS_Layer* first = viewer->Get(kCornerSheets.first());
    // A second run with the same view and settings keeps the layer objects and adds none.
    AttachSheetsInView1(viewer, true);
    QCOMPARE(viewer->Get(kCornerSheets.first()), first);
    QCOMPARE(viewer->Items().size(), before + 4);
}

void TestAerialPhotos::viewLimit_data() {
    QTest::addColumn<QString>("limitText");
    QTest::addColumn<bool>("attached");
    // The corner view is at about 1:2500.
    QTest::newRow("view zoomed in beyond the limit") << QStringLiteral("10000") << true;
    QTest::newRow("view zoomed out beyond the limit") << QStringLiteral("1000") << false;
    QTest::newRow("no number: limit 1") << QStringLiteral("abc") << false;
    QTest::newRow("hexadecimal") << QStringLiteral("$2710") << true;
}

void TestAerialPhotos::viewLimit() {
    QFETCH(QString, limitText);
    QFETCH(bool, attached);
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    const double denominator = aerial::ScaleDenominator(viewer);
    // Checks the scale premise the rows rely on before going on.
    QVERIFY2(denominator > 1000 && denominator < 10000, qPrintable(QString::number(denominator)));
    m_settings->cmbAutoRasterScale1->setCurrentText(limitText);
    // Clear-first is on, so an attaching run removes the manual JPG layer, while a run refused by
    // the limit leaves it alone.
    m_settings->ckClearAutoRaster1->setChecked(true);
    // A JPG layer that clear-first removes: a view beyond the limit leaves even it.
    auto manual = std::make_unique<TGIS_LayerJPG>();
    manual->SetName(QStringLiteral("手動"));
    manual->SetPath(QDir(photos2015()).filePath(QStringLiteral("09KD986C.jpg")));
    viewer->Add(std::move(manual));

    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")),
             attached ? kCornerSheets : QStringList{QStringLiteral("手動")});
    QCOMPARE(shownMessages(), QList<Message>{});
}

void TestAerialPhotos::clearFirstAndAccumulate() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    const double denominator = aerial::ScaleDenominator(viewer);

    // The batch runs at a limit equal to the denominator, not just below it.
    AttachJpgSheets(kCornerSheets, photos2015(), std::nextafter(denominator, 0.0), 100, 0, 0, 0, {},
                    {}, viewer, false);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), QStringList{});
    AttachJpgSheets(kCornerSheets, photos2015(), denominator, 100, 0, 0, 0, {}, {}, viewer, false);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), kCornerSheets);

    // Without clear first the photos of sheets that left the view stay.
    viewer->SetVisibleExtent(kOtherCornerView);
    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")),
             QStringList(kCornerSheets + kOtherCornerSheets));
    QVERIFY(photosAtBottom(*viewer));

    // With it only the sheets now in view keep a photo, loaded anew.
    m_settings->ckClearAutoRaster1->setChecked(true);
    // Transparency changes together with clear-first, so the reloaded layers must carry 40.
    m_settings->editTransparency1->setText(QStringLiteral("40"));
    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), kOtherCornerSheets);
    QCOMPARE(viewer->Get(kOtherCornerSheets.first())->Transparency(), 40);
    QVERIFY(photosAtBottom(*viewer));
    QVERIFY(!viewer->IsLocked());

    // Unchanged settings: the photos still in view are kept, not read again
    // (a loaded photo would lose the caption set here), and one that left
    // the view goes.
    for (const QString& sheet : kOtherCornerSheets)
        viewer->Get(sheet)->SetCaption(QStringLiteral("kept"));
    // A smaller view inside kOtherCornerView's north-east part, so only some of its four sheets
    // stay in view.
    viewer->SetVisibleExtent({-5980, -29680, -5900, -29620}); // north-east of the corner
    QStringList inView;
    // 0 is the success result here; the list is sorted to match photoNames, which sorts.
    QCOMPARE(ListSheetNumbersInView(inView, viewer, kLayer, kField), 0);
    inView.sort();
    QVERIFY(!inView.isEmpty() && inView.size() < kOtherCornerSheets.size());
    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), inView);
    for (const QString& sheet : inView)
        QCOMPARE(viewer->Get(sheet)->Caption(), QStringLiteral("kept"));

    // A changed folder setting reads them again.
    m_settings->editAutoRasterReadFolder1->setText(photos2015() + QStringLiteral("/."));
    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), inView);
    for (const QString& sheet : inView)
        QCOMPARE(viewer->Get(sheet)->Caption(), sheet);
}

void TestAerialPhotos::clearingKeepsOtherKind() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    AttachSheetsInView1(viewer, true);
    auto tif = std::make_unique<TGIS_LayerTIFF>();
    tif->SetName(QStringLiteral("2024年"));
    tif->SetPath(QDir(photos2024()).filePath(QStringLiteral("09KD987C.tif")));
    viewer->Add(std::move(tif));
    // Every item except the four JPG sheets and the TIF layer: the project's own layers.
    const int vectors = viewer->Items().size() - 5;

    // With false the call only clears window 1's kind (JPG); the TIF layer of another kind stays.
    AttachSheetsInView1(viewer, false);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), QStringList{});
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerTIFF")),
             QStringList{QStringLiteral("2024年")});
    QCOMPARE(viewer->Items().size(), vectors + 1);

    // With no map-sheet layer named, attaching clears the kind now set.
    m_settings->editAutoRasterLayer1->clear();
    m_settings->cmbAutoRasterFileExt1->setCurrentText(QStringLiteral("tif"));
    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerTIFF")), QStringList{});
    QCOMPARE(viewer->Items().size(), vectors);

    // Another file type clears nothing and says nothing.
    m_settings->cmbAutoRasterFileExt1->setCurrentText(QStringLiteral("PNG"));
    // An unsupported kind with false neither removes layers nor shows a message.
    AttachSheetsInView1(viewer, false);
    QCOMPARE(viewer->Items().size(), vectors);
    QCOMPARE(shownMessages(), QList<Message>{});
}

void TestAerialPhotos::inViewMessages_data() {
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("photos");
    QTest::addColumn<QString>("message");
    const QString none;
    // Rows: lower-case jpg attaches the four sheets; "JPEG" gives the unsupported-extension
    // message; a missing layer, a missing folder or a folder with only TIF files attach nothing
    // and stay silent; a raster named as the sheet layer gives the cannot-recognise message.
    QTest::newRow("lower-case jpg")
        << kLayer << photos2015() << QStringLiteral("jpg") << kCornerSheets << none;
    QTest::newRow("JPEG is no file type")
        << kLayer << photos2015() << QStringLiteral("JPEG") << QStringList{}
        << QStringLiteral("指定拡張子(JPEG)には対応していません");
    QTest::newRow("layer not in the viewer")
        << QStringLiteral("無い") << photos2015() << QStringLiteral("JPG") << QStringList{} << none;
    QTest::newRow("raster layer as sheet layer")
        << QStringLiteral("写真") << photos2015() << QStringLiteral("JPG")
        << QStringList{QStringLiteral("写真")}
        << QStringLiteral("図郭線レイヤー(写真)の認識ができませんでした");
    QTest::newRow("folder missing") << kLayer << photos2015() + QStringLiteral("/無い")
                                    << QStringLiteral("JPG") << QStringList{} << none;
    QTest::newRow("files of the other kind only")
        << kLayer << photos2024() << QStringLiteral("JPG") << QStringList{} << none;
}

void TestAerialPhotos::inViewMessages() {
    QFETCH(QString, layer);
    QFETCH(QString, folder);
    QFETCH(QString, kind);
    QFETCH(QStringList, photos);
    QFETCH(QString, message);
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    addPhotoNamedPicture(*viewer);
    m_settings->editAutoRasterLayer1->setText(layer);
    m_settings->editAutoRasterReadFolder1->setText(folder);
    m_settings->cmbAutoRasterFileExt1->setCurrentText(kind);

    AttachSheetsInView1(viewer, true);
    // "写真" is always there, either alone or beside the attached sheets; rows that list it in
    // photos expect nothing else.
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")),
             photos.contains(QStringLiteral("写真")) || photos.isEmpty()
                 ? QStringList{QStringLiteral("写真")}
                 : QStringList(photos + QStringList{QStringLiteral("写真")}));
    QList<Message> expected;
    if (!message.isEmpty())
        expected.append({MessageKind::Plain, message});
    QCOMPARE(shownMessages(), expected);
}

void TestAerialPhotos::inViewMessageOncePerCause_data() {
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("brokenFiles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("againForOtherSheets");
    // againForOtherSheets tells whether moving to other sheets shows the message once more; for an
    // unknown sheet layer only changed settings bring it back.
    QTest::newRow("unknown file type")
        << kLayer << QStringLiteral("JPEG") << false
        << QStringLiteral("指定拡張子(JPEG)には対応していません") << true;
    QTest::newRow("photos that cannot be shown")
        << kLayer << QStringLiteral("JPG") << true
        << QStringLiteral("次の図郭の航空写真を表示できませんでした") << true;
    // The sheets of an unknown sheet layer are not known: only the settings count.
    QTest::newRow("unknown sheet layer")
        << QStringLiteral("写真") << QStringLiteral("JPG") << false
        << QStringLiteral("図郭線レイヤー(写真)の認識ができませんでした") << false;
}

void TestAerialPhotos::inViewMessageOncePerCause() {
    QFETCH(QString, layer);
    QFETCH(QString, kind);
    QFETCH(bool, brokenFiles);
    QFETCH(QString, message);
    QFETCH(bool, againForOtherSheets);
    QTemporaryDir broken;
    if (brokenFiles) {
        // Every sheet of both corners gets a text file named as its photo, so each load fails.
        for (const QString& number : kCornerSheets + kOtherCornerSheets)
            fixtureText(QDir(broken.path()).filePath(number + QStringLiteral(".jpg")));
        m_settings->editAutoRasterReadFolder1->setText(broken.path());
    }
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    addPhotoNamedPicture(*viewer);
    m_settings->editAutoRasterLayer1->setText(layer);
    m_settings->cmbAutoRasterFileExt1->setCurrentText(kind);
    // Clear-first makes each run try the sheets anew rather than keep the layers.
    m_settings->ckClearAutoRaster1->setChecked(true);
    // The messages shown so far, each of them the expected one.
    auto count = [&] {
        const QList<Message>& shown = shownMessages();
        return std::all_of(shown.begin(), shown.end(),
                           [&](const Message& m) { return m.text.startsWith(message); })
                   ? shown.size()
                   : -1;
    };

    // Not shown from inside the flow, but afterwards.
    AttachSheetsInView1(viewer, true);
    // Right after the call nothing is captured yet; the message is delivered only after
    // shownMessages waits.
    QCOMPARE(m_messages, QList<Message>{});
    QCOMPARE(count(), 1);

    // Again for the same sheets, and after zoom steps that keep them in view.
    AttachSheetsInView1(viewer, true);
    // Insets of 10, 20 and 30 shrink the square on each side; at 30 it is (-6870, -29470, -6730,
    // -29330) and still holds the corner point, so the same sheets stay in view.
    for (double inset : {10.0, 20.0, 30.0}) {
        viewer->SetVisibleExtent({kCornerView.XMin + inset, kCornerView.YMin + inset,
                                  kCornerView.XMax - inset, kCornerView.YMax - inset});
        AttachSheetsInView1(viewer, true);
    }
    QCOMPARE(count(), 1);

    // Other sheets in view.
    viewer->SetVisibleExtent(kOtherCornerView);
    AttachSheetsInView1(viewer, true);
    AttachSheetsInView1(viewer, true);
    QCOMPARE(count(), againForOtherSheets ? 2 : 1);

    // Changed settings.
    m_settings->editTransparency1->setText(QStringLiteral("55"));
    AttachSheetsInView1(viewer, true);
    AttachSheetsInView1(viewer, true);
    QCOMPARE(count(), againForOtherSheets ? 3 : 2);
}

void TestAerialPhotos::inViewMessageWaitsForTheWindow() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    m_settings->cmbAutoRasterFileExt1->setCurrentText(QStringLiteral("JPEG"));
    // Hidden, the viewer still completes its picture, but the message waits.
    viewer->hide();
    AttachSheetsInView1(viewer, true);
    QVERIFY(QTest::qWaitFor([viewer] { return viewer->IsPictureComplete(); }));
    QVERIFY(aerial::InViewMessageWaiting(viewer));
    QCOMPARE(m_messages, QList<Message>{});
    viewer->show();
    // QTRY_COMPARE polls until the shown viewer lets the message out.
    QTRY_COMPARE(m_messages.size(), 1);
    QCOMPARE(m_messages[0].text, QStringLiteral("指定拡張子(JPEG)には対応していません"));

    // Nor while a mouse button is held.
    m_settings->editTransparency1->setText(QStringLiteral("55"));
    // Pressed at the viewer's centre; the message waits until the button is released.
    QTest::mousePress(viewer, Qt::LeftButton, {}, QPoint(200, 150));
    AttachSheetsInView1(viewer, true);
    QVERIFY(QTest::qWaitFor([viewer] { return viewer->IsPictureComplete(); }));
    QVERIFY(aerial::InViewMessageWaiting(viewer));
    QCOMPARE(m_messages.size(), 1);
    QTest::mouseRelease(viewer, Qt::LeftButton, {}, QPoint(200, 150));
    QTRY_COMPARE(m_messages.size(), 2);

    // A viewer that goes before its message is shown takes the message along.
    m_settings->editTransparency1->setText(QStringLiteral("56"));
    AttachSheetsInView1(viewer, true);
    m_viewer.reset();
    // shownMessages sees a null viewer and returns at once; a count of 2 shows the third message
    // never came.
    QCOMPARE(shownMessages().size(), 2);
}

void TestAerialPhotos::tifKindInWindow2() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2024/town_2024.ttkproject")), kCornerView);
    // Window 2 is set in init to the TIF kind in the 2024 folder.
    AttachSheetsInView2(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerTIFF")), kCornerSheets);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), QStringList{});
    QVERIFY(dynamic_cast<TGIS_LayerTIFF*>(viewer->Get(kCornerSheets.first())));
    QCOMPARE(viewer->Get(kCornerSheets.first())->Path(),
             QDir(photos2024()).filePath(kCornerSheets.first() + QStringLiteral(".tif")));
    QVERIFY(photosAtBottom(*viewer));

    // Window 2's clear removes its kind (TIF), whatever window 1 is set to.
    AttachSheetsInView2(viewer, false);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerTIFF")), QStringList{});
    QCOMPARE(shownMessages(), QList<Message>{});
}

void TestAerialPhotos::refusedSheetsAreReported() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    // One sheet's TIF photo is loaded, another sheet's JPG file is no picture.
    AttachTifSheets({kCornerSheets[0]}, photos2024(), 10000, 100, 0, 0, 0, {}, {}, viewer, false);
    QTemporaryDir dir;
    for (const QString& number : kCornerSheets)
        copyPhoto(QDir(photos2015()).filePath(number + QStringLiteral(".jpg")), dir.path(), number);
    {
        // Only sheet 3's picture is overwritten; its world file stays in place.
        QFile broken(QDir(dir.path()).filePath(kCornerSheets[3] + QStringLiteral(".jpg")));
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("not a picture");
    }
    m_settings->editAutoRasterReadFolder1->setText(dir.path());

    AttachSheetsInView1(viewer, true);
    // mid(1, 2) is sheets 1 and 2; sheet 0 keeps only its TIF and sheet 3 gets nothing.
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), kCornerSheets.mid(1, 2));
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerTIFF")), kCornerSheets.mid(0, 1));
    QVERIFY(!viewer->IsLocked());
    QVERIFY(photosAtBottom(*viewer));
    QCOMPARE(shownMessages().size(), 1);
    // Both refused sheets are named in one error message, sheet 0 first.
    QCOMPARE(unshownSheets(m_messages[0]), (QStringList{kCornerSheets[0], kCornerSheets[3]}));
}

// A sheet's photo that opens (its world file places it) but whose header
// claims more than its file holds cannot be decoded: once the picture is
// complete the sheet is named with the reason, once, whatever the redraws.
void TestAerialPhotos::undecodablePhotoIsReportedOnce() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    QTemporaryDir dir;
    for (const QString& number : kCornerSheets)
        copyPhoto(QDir(photos2015()).filePath(number + QStringLiteral(".jpg")), dir.path(), number);
    // The rewritten header claims 24000 by 18000 pixels, more than the file holds.
    testsupport::claimJpegSize(QDir(dir.path()).filePath(kCornerSheets[1] + QStringLiteral(".jpg")),
                               24000, 18000);
    m_settings->editAutoRasterReadFolder1->setText(dir.path());
    // Another child of the viewer, made first: the notice is not taken for it.
    new QObject(viewer);

    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), kCornerSheets);
    // Up to 20000 ms: the decoding failure only shows while the picture is drawn.
    QTRY_VERIFY_WITH_TIMEOUT(viewer->IsPictureComplete(), 20000);
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(unshownSheets(m_messages[0]), QStringList{kCornerSheets[1]});

    // A redraw decodes again but must not repeat the message.
    viewer->Redraw();
    QTRY_VERIFY_WITH_TIMEOUT(viewer->IsPictureComplete(), 20000);
    QCOMPARE(shownMessages().size(), 1);
}

void TestAerialPhotos::misplacedPhotoToldWithUndecodable_data() {
    // World-file line order: x pixel size, two rotation terms, y pixel size, then the origin x and
    // y.
    QTest::addColumn<QByteArray>("world"); // the six lines of the world file
    const QByteArray origin = "\n-7199.75\n-28800.25\n";
    QTest::newRow("pixel size NaN") << "nan\n0\n0\n-0.5" + origin;
    QTest::newRow("pixel size infinite") << "inf\n0\n0\n-inf" + origin;
    QTest::newRow("pixel size 0") << "0\n0\n0\n0" + origin;
    QTest::newRow("pixel size 1e300") << "1e300\n0\n0\n-1e300" + origin;
    QTest::newRow("pixel size 1e-300") << "1e-300\n0\n0\n-1e-300" + origin;
    QTest::newRow("origin NaN") << QByteArray("0.5\n0\n0\n-0.5\nnan\n-28800.25\n");
    QTest::newRow("rotated") << "0.5\n0.1\n0.1\n-0.5" + origin;
    QTest::newRow("a sheet away") << QByteArray("0.5\n0\n0\n-0.5\n-6000\n-28800.25\n");
    QTest::newRow("over 100 times the sheet") << "60\n0\n0\n-60" + origin;
}

// One sheet's world file places its photo nowhere or far from the sheet,
// another sheet's photo cannot be decoded: the first is not attached (it
// covers no other sheet), and one error box names both, once the picture is
// complete.
void TestAerialPhotos::misplacedPhotoToldWithUndecodable() {
    QFETCH(QByteArray, world);
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    QTemporaryDir dir;
    for (const QString& number : kCornerSheets)
        copyPhoto(QDir(photos2015()).filePath(number + QStringLiteral(".jpg")), dir.path(), number);
    {
        QFile file(QDir(dir.path()).filePath(kCornerSheets[0] + QStringLiteral(".jgw")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(world);
    }
    testsupport::claimJpegSize(QDir(dir.path()).filePath(kCornerSheets[2] + QStringLiteral(".jpg")),
                               24000, 18000);
    m_settings->editAutoRasterReadFolder1->setText(dir.path());

    AttachSheetsInView1(viewer, true);
    // Sheet 0 is left out; sheet 2 is attached although it cannot be decoded.
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), kCornerSheets.mid(1));
    for (const QString& number : {kCornerSheets[1], kCornerSheets[3]})
        QCOMPARE(viewer->Get(number)->Extent().Width(), 400.0);
    QCOMPARE(shownMessages().size(), 1);
    QCOMPARE(unshownSheets(m_messages[0]), (QStringList{kCornerSheets[0], kCornerSheets[2]}));

    // The same view again tells nothing new.
    viewer->SetVisibleExtent(
        {kCornerView.XMin + 5, kCornerView.YMin, kCornerView.XMax + 5, kCornerView.YMax});
    AttachSheetsInView1(viewer, true);
    QCOMPARE(shownMessages().size(), 1);
}

void TestAerialPhotos::click_data() {
    QTest::addColumn<bool>("modeSet");
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("viewerMode");
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("clickLimit");
    QTest::addColumn<QPointF>("at"); // map point
    QTest::addColumn<QString>("photo");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("status");

    // Only a set mode with the left button in select mode reaches the photo code. In the message
    // column, a leading 'W' or 'I' gives the expected kind and is stripped before comparing.
    const int left = Qt::LeftButton, right = Qt::RightButton;
    const int select = int(TGIS_ViewerMode::Select), drag = int(TGIS_ViewerMode::Drag),
              user = int(TGIS_ViewerMode::UserDefined);
    const QPointF inSheetD(-6750, -29350); // 09KD987D
    const QPointF outside(-7300, -29350);  // west of every sheet
    const QString jpg = QStringLiteral("JPG");
    const QString done = QStringLiteral("表示完了.");
    const QString untouched = QStringLiteral("前の表示");
    const QString limit = QStringLiteral("25000");

    QTest::newRow("mode set") << true << left << select << kLayer << jpg << limit << inSheetD
                              << QStringLiteral("09KD987D") << QString() << done;
    QTest::newRow("mode not set") << false << left << select << kLayer << jpg << limit << inSheetD
                                  << QString() << QString() << untouched;
    QTest::newRow("right button") << true << right << select << kLayer << jpg << limit << inSheetD
                                  << QString() << QString() << untouched;
    QTest::newRow("drag mode") << true << left << drag << kLayer << jpg << limit << inSheetD
                               << QString() << QString() << untouched;
    // A user-defined viewer mode puts a prompt in the status panel and shows no box, whatever the
    // button.
    QTest::newRow("user-defined mode, any button")
        << false << right << user << kLayer << jpg << limit << inSheetD << QString() << QString()
        << QStringLiteral("メッセージ > モードを指定してください");
    QTest::newRow("no sheet layer set")
        << true << left << select << QString() << jpg << limit << inSheetD << QString()
        << QStringLiteral("W図郭線レイヤー使用するフィールドを設定してください") << done;
    QTest::newRow("no sheet there")
        << true << left << select << kLayer << jpg << limit << outside << QString()
        << QStringLiteral("Wその指定した場所では図郭番号を取得できませんでした") << done;
    QTest::newRow("not zoomed in enough")
        << true << left << select << kLayer << jpg << QStringLiteral("1000") << inSheetD
        << QString()
        << QStringLiteral("Iビューウィンドウを\n  1000分の1\nよりも拡大したときに表示できます")
        << done;
    QTest::newRow("click limit no number")
        << true << left << select << kLayer << jpg << QStringLiteral("abc") << inSheetD << QString()
        << QStringLiteral("Iビューウィンドウを\n  abc分の1\nよりも拡大したときに表示できます")
        << done;
    QTest::newRow("JPEG: nothing, no message")
        << true << left << select << kLayer << QStringLiteral("JPEG") << limit << inSheetD
        << QString() << QString() << done;
}

void TestAerialPhotos::click() {
    QFETCH(bool, modeSet);
    QFETCH(int, button);
    QFETCH(int, viewerMode);
    QFETCH(QString, layer);
    QFETCH(QString, kind);
    QFETCH(QString, clickLimit);
    QFETCH(QPointF, at);
    QFETCH(QString, photo);
    QFETCH(QString, message);
    QFETCH(QString, status);

    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2015/town_2015.ttkgp")), kCornerView);
    // The window-1 mode that HandleAttachRasterClick1 reads.
    if (modeSet)
        WindowSetting1.CURRENT_mode = kAttachRasterSingleInPolygon;
    viewer->SetMode(static_cast<TGIS_ViewerMode>(viewerMode));
    m_settings->editAutoRasterLayer1->setText(layer);
    m_settings->cmbAutoRasterFileExt1->setCurrentText(kind);
    m_settings->cmbAutoRasterSingleScale1->setCurrentText(clickLimit);
    // Preset, so rows can tell a status left unchanged.
    m_main->StatusBar1->setPanelText(1, QStringLiteral("前の表示"));
    auto* buildings = dynamic_cast<TGIS_LayerVector*>(viewer->Get(QStringLiteral("建物")));
    QVERIFY(buildings);
    // A selected shape makes the deselection that comes before the photo code visible.
    buildings->GetShape(1).SetIsSelected(true);

    // The map point becomes pixel coordinates for the handler.
    const QPoint pixel = viewer->MapToScreen({at.x(), at.y()});
    HandleAttachRasterClick1(nullptr, static_cast<Qt::MouseButton>(button), Qt::NoModifier,
                             pixel.x(), pixel.y(), viewer);

    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")),
             photo.isEmpty() ? QStringList{} : QStringList{photo});
    if (!photo.isEmpty()) {
        const TGIS_Layer* attached = viewer->Get(photo);
        QCOMPARE(attached->Params().MinScale, 1.0 / 25000);
        QCOMPARE(attached->Params().MaxScale, 0.01);
        QVERIFY(attached->HideFromLegend());
        QVERIFY(photosAtBottom(*viewer));
    }
    QList<Message> expected;
    if (!message.isEmpty())
        expected.append(
            {message[0] == QLatin1Char('W') ? MessageKind::Warning : MessageKind::Information,
             message.mid(1)});
    QCOMPARE(m_messages, expected);
    QCOMPARE(m_main->StatusBar1->panelText(1), status);
    // A click that reaches the photo code deselects every shape first.
    QCOMPARE(buildings->GetShape(1).IsSelected(), status != QStringLiteral("表示完了."));
    QVERIFY(!viewer->IsLocked());
}

void TestAerialPhotos::clickTwinReadsItsOwnWindow() {
    TGIS_ViewerWnd* viewer =
        openViewer(sample(QStringLiteral("2024/town_2024.ttkproject")), kCornerView);
    const QPoint pixel = viewer->MapToScreen({-6750, -29350});
    // Window 1's mode does not arm window 2.
    WindowSetting1.CURRENT_mode = kAttachRasterSingleInPolygon;
    HandleAttachRasterClick2(nullptr, Qt::LeftButton, Qt::NoModifier, pixel.x(), pixel.y(), viewer);
    // Still 5 items: window 2 ignores window 1's mode and attaches nothing.
    QCOMPARE(viewer->Items().size(), 5);
    WindowSetting2.CURRENT_mode = kAttachRasterSingleInPolygon;
    HandleAttachRasterClick2(nullptr, Qt::LeftButton, Qt::NoModifier, pixel.x(), pixel.y(), viewer);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerTIFF")),
             QStringList{QStringLiteral("09KD987D")});
    QCOMPARE(m_messages, QList<Message>{});

    // An empty viewer: nothing at all, not even a status text.
    TGIS_ViewerWnd empty;
    m_main->StatusBar1->setPanelText(1, QStringLiteral("前の表示"));
    empty.SetMode(TGIS_ViewerMode::UserDefined);
    HandleAttachRasterClick2(nullptr, Qt::LeftButton, Qt::NoModifier, 10, 10, &empty);
    QCOMPARE(m_main->StatusBar1->panelText(1), QStringLiteral("前の表示"));
}

void TestAerialPhotos::fileLookupOrder() {
    const QString number = QStringLiteral("09KD987C");
    const QString source = QDir(photos2015()).filePath(number + QStringLiteral(".jpg"));
    QTemporaryDir work;
    const QString cwd = QDir(work.path()).filePath(QStringLiteral("cwd"));
    QDir().mkpath(cwd);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(cwd));
    // Restores the working directory however the test leaves, including through a failing
    // QCOMPARE.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    const QString project = sample(QStringLiteral("2015/town_2015.ttkgp"));
    const auto find = [&](const QString& folder) {
        // The project path lets a relative folder resolve next to the project file.
        return aerial::FindPhotoFile(folder, number, aerial::PhotoKind::Jpg, project);
    };

    // "photo" exists only beside the project so far.
    QCOMPARE(find(QStringLiteral("photo")),
             QDir(photos2015()).filePath(number + QStringLiteral(".jpg")));
    // Under the program folder it comes before the project's folder...
    copyPhoto(source, m_programFolder->filePath(QStringLiteral("photo")), number);
    QCOMPARE(QFileInfo(find(QStringLiteral("photo"))).absoluteFilePath(),
             QFileInfo(m_programFolder->filePath(QStringLiteral("photo/09KD987C.jpg")))
                 .absoluteFilePath());
    // ...and under the current directory before both.
    copyPhoto(source, QDir(cwd).filePath(QStringLiteral("photo")), number);
    QCOMPARE(
        QFileInfo(find(QStringLiteral("photo"))).absoluteFilePath(),
        QFileInfo(QDir(cwd).filePath(QStringLiteral("photo/09KD987C.jpg"))).absoluteFilePath());
    // Backslashes separate folders as well.
    copyPhoto(source, QDir(cwd).filePath(QStringLiteral("a/b")), number);
    QCOMPARE(QFileInfo(find(QStringLiteral("a\\b"))).absoluteFilePath(),
             QFileInfo(QDir(cwd).filePath(QStringLiteral("a/b/09KD987C.jpg"))).absoluteFilePath());
    // An empty folder is the program folder itself, then the project's.
    QCOMPARE(find(QString()), QString());
    copyPhoto(source, m_programFolder->path(), number);
    QCOMPARE(
        QFileInfo(find(QString())).absoluteFilePath(),
        QFileInfo(m_programFolder->filePath(QStringLiteral("09KD987C.jpg"))).absoluteFilePath());
    // An absolute folder is the only place looked at; the kind picks the extension.
    QCOMPARE(find(QDir(work.path()).filePath(QStringLiteral("無い"))), QString());
    QCOMPARE(aerial::FindPhotoFile(photos2015(), number, aerial::PhotoKind::Tif), QString());
    QCOMPARE(aerial::FindPhotoFile(photos2024(), number, aerial::PhotoKind::Tif),
             QDir(photos2024()).filePath(number + QStringLiteral(".tif")));
}

void TestAerialPhotos::hostileSheetNumbers_data() {
    QTest::addColumn<QString>("number");
    // Rows: numbers that climb out of the folder, reach into a sub-folder, are absolute or
    // drive-relative, "..", empty, or hold a control character; each must find nothing.
    QTest::newRow("parent folder") << QStringLiteral("../secret");
    QTest::newRow("parent folder, backslash") << QStringLiteral("..\\secret");
    QTest::newRow("sub-folder") << QStringLiteral("sub/inner");
    QTest::newRow("absolute") << QStringLiteral("/tmp/secret");
    QTest::newRow("drive") << QStringLiteral("C:secret");
    QTest::newRow("dot dot") << QStringLiteral("..");
    QTest::newRow("empty") << QString();
    QTest::newRow("control character") << QStringLiteral("sec\nret");
}

void TestAerialPhotos::hostileSheetNumbers() {
    QFETCH(QString, number);
    QTemporaryDir root;
    const QString photo = QDir(root.path()).filePath(QStringLiteral("photo"));
    const QString source = QDir(photos2015()).filePath(QStringLiteral("09KD987C.jpg"));
    copyPhoto(source, root.path(), QStringLiteral("secret"));
    // Creates "<root>/...jpg", the file a ".." number would form.
    copyPhoto(source, root.path(), QStringLiteral("..")); // "<root>/...jpg"
    copyPhoto(source, QDir(photo).filePath(QStringLiteral("sub")), QStringLiteral("inner"));
    // The escape target exists, so an empty result proves the lookup refused it, not that the file
    // is missing.
    QVERIFY(QFileInfo::exists(QDir(photo).filePath(QStringLiteral("../secret.jpg"))));
    QCOMPARE(aerial::FindPhotoFile(photo, number, aerial::PhotoKind::Jpg), QString());
    // Relative "photo" resolves beside the project in root, where the escape target also exists.
    QCOMPARE(aerial::FindPhotoFile(QStringLiteral("photo"), number, aerial::PhotoKind::Jpg,
                                   QDir(root.path()).filePath(QStringLiteral("p.ttkproject"))),
             QString());
}

void TestAerialPhotos::hostileSheetNumberInFlow() {
    QTemporaryDir root;
    const QString photo = QDir(root.path()).filePath(QStringLiteral("photo"));
    const QString source = QDir(photos2015()).filePath(QStringLiteral("09KD987C.jpg"));
    copyPhoto(source, root.path(), QStringLiteral("secret"));
    copyPhoto(source, photo, QStringLiteral("ok"));
    // Two sheet polygons: a 400 by 400 square numbered "../secret" that holds the corner view, and
    // one equal to the corner view numbered "ok".
    const QString shp = testsupport::writeShapefile(
        QDir(root.path()).filePath(QStringLiteral("zukaku.shp")), wkbPolygon,
        {{kField, testsupport::FixtureField::Type::Text, 40}},
        {{QStringLiteral(
              "POLYGON((-7000 -29600,-7000 -29200,-6600 -29200,-6600 -29600,-7000 -29600))"),
          {QStringLiteral("../secret")}},
         {QStringLiteral(
              "POLYGON((-6900 -29500,-6900 -29300,-6700 -29300,-6700 -29500,-6900 -29500))"),
          {QStringLiteral("ok")}}});
    TGIS_ViewerWnd* viewer = openViewer(shp, kCornerView);
    m_settings->editAutoRasterLayer1->setText(QStringLiteral("zukaku"));
    m_settings->editAutoRasterReadFolder1->setText(photo);

    AttachSheetsInView1(viewer, true);
    QCOMPARE(photoNames(*viewer, QStringLiteral("GisLayerJPG")), QStringList{QStringLiteral("ok")});
    // No layer gets the unsafe number, and no message is shown for it.
    QCOMPARE(viewer->Get(QStringLiteral("../secret")), nullptr);
    QCOMPARE(shownMessages(), QList<Message>{});
}

QTEST_MAIN(TestAerialPhotos)
#include "test_aerial_photos.moc"
