// Raster layers decoded on worker threads: the picture comes at once with the
// vectors, photos follow and end in the same picture as a synchronous drawing,
// a view change stops the decoding of the view left, kept copies serve the
// next view, and the photo files open at once stay bounded.
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"
#include "gis/map_painter.h"
#include "gis/photo_memory.h"
#include "gis/photo_scheduler.h"
#include "gis/photo_source.h"
#include "gis/viewer.h"

#include "damaged_photo_view.h"
#include "decoder_hold.h"

#include <QtTest>

#include <gdal.h>

#include <atomic>
#include <memory>
#include <thread>

namespace {

// An image's pixels of 1 map unit each, top-left at (x, y), as a JPEG with a
// world file or a tiled JPEG-compressed (YCbCr) GeoTIFF with a .tfw.
QString writePhoto(const QString& dir, const QString& name, bool tiff, const QImage& image,
                   double x, double y) {
    const QString base = QDir(dir).filePath(name);
    QFile world(base + (tiff ? QStringLiteral(".tfw") : QStringLiteral(".jgw")));
    if (!world.open(QIODevice::WriteOnly))
        return {};
    world.write(QStringLiteral("1\n0\n0\n-1\n%1\n%2\n").arg(x + 0.5).arg(y - 0.5).toLatin1());
    world.close();
    if (!tiff) {
        const QString path = base + QStringLiteral(".jpg");
        return image.save(path, "JPG", 90) ? path : QString();
    }
    const QString path = base + QStringLiteral(".tif");
    return testsupport::writeYCbCrTiff(path, image) ? path : QString();
}

// A photo of w x h pixels with a fine pattern.
QString writePhoto(const QString& dir, const QString& name, bool tiff, int w, int h, double x,
                   double y, int seed) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int row = 0; row < h; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < w; ++col)
            line[col] = qRgb((col * 7 + seed * 40) & 255, (row * 5 + seed * 90) & 255,
                             ((col ^ row) + seed * 20) & 255);
    }
    return writePhoto(dir, name, tiff, image, x, y);
}

using testsupport::photoLayer;

// The rows of a test run once on a JPEG and once on a tiled TIFF.
void addPhotoKindRows() {
    QTest::addColumn<bool>("tiff");
    QTest::newRow("JPEG") << false;
    QTest::newRow("tiled TIFF") << true;
}

// Photo files of the folder open in this process now.
int openPhotoFiles(const QString& dir) {
    int count = 0;
    for (const QFileInfo& fd :
         QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        if (fd.symLinkTarget().startsWith(dir))
            ++count;
    return count;
}

using testsupport::DecoderHold;

bool waitComplete(TGIS_ViewerWnd& viewer) {
    QElapsedTimer clock;
    clock.start();
    while (!viewer.IsPictureComplete() && clock.elapsed() < 20000)
        QTest::qWait(5);
    return viewer.IsPictureComplete();
}

} // namespace

class TestGisPhotos : public QObject {
    Q_OBJECT
private slots:
    void init() { gisphoto::dropKeptCopies(); }
    void photosFollowTheVectors_data();
    void photosFollowTheVectors();
    void viewChangeStopsOldDecoding();
    void twoViewersFillTogether();
    void cancelStopsWithinAFile_data();
    void cancelStopsWithinAFile();
    void keptCopyServesTheNextView();
    void reducedTiffMatchesGdal_data();
    void reducedTiffMatchesGdal();
    void openFilesStayBounded();
    void exceptionInADecodeIsTheFailure_data();
    void exceptionInADecodeIsTheFailure();
    void damagedPhotoCannotBeShown_data();
    void damagedPhotoCannotBeShown();
    void decodeBudgetIsShared();
    void fileChangedSinceCheckedIsCheckedAgain();
};

void TestGisPhotos::photosFollowTheVectors_data() {
    addPhotoKindRows();
}

// The redraw shows the vectors before any photo is decoded; the photos come
// in afterwards, and the picture ends as the synchronous (printing) drawing
// makes it.
void TestGisPhotos::photosFollowTheVectors() {
    QFETCH(bool, tiff);
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    viewer.resize(300, 200);
    // Four photos side by side, 600 x 400 pixels each.
    for (int i = 0; i < 4; ++i) {
        const QString path =
            writePhoto(dir.path(), QStringLiteral("p%1").arg(i), tiff, 600, 400, i * 600, 400, i);
        QVERIFY(!path.isEmpty());
        viewer.Add(photoLayer(path, QStringLiteral("p%1").arg(i)));
    }
    const TGIS_Extent all{0, 0, 2400, 400};
    viewer.Add(testsupport::redFrame(all));
    viewer.SetVisibleExtent(all);
    QSignalSpy updates(&viewer, &TGIS_ViewerWnd::AfterUpdateEvent);
    QSignalSpy complete(&viewer, &TGIS_ViewerWnd::PictureCompleteEvent);
    viewer.Redraw();

    QCOMPARE(updates.count(), 1);
    QCOMPARE(complete.count(), 0);
    QVERIFY(!viewer.IsPictureComplete());
    const QImage first = viewer.MapPicture();
    const QPoint inside = viewer.MapToScreen({300, 200});
    const QPoint edge = viewer.MapToScreen({all.XMin, 200}) + QPoint(1, 0);
    QCOMPARE(QColor(first.pixel(edge)), QColor(255, 0, 0));
    QCOMPARE(QColor(first.pixel(inside)), QColor(Qt::white));

    QVERIFY(complete.wait(20000));
    QCOMPARE(complete.count(), 1);
    QCOMPARE(updates.count(), 1); // photos coming in are no new redraw
    QVERIFY(viewer.IsPictureComplete());
    QImage expected(viewer.MapPicture().size(), QImage::Format_ARGB32_Premultiplied);
    const TGIS_Extent view = viewer.VisibleExtent();
    drawMapLayers(expected, viewer.Items(), view, {view.XMin, view.YMax, viewer.Zoom(), 96},
                  viewer.Scale());
    QCOMPARE(viewer.MapPicture(), expected);
    QVERIFY(QColor(viewer.MapPicture().pixel(inside)) != QColor(Qt::white));
}

// A view left while its photos decode: the photos not started never start,
// the view now shown completes, and nothing of the old view is drawn.
void TestGisPhotos::viewChangeStopsOldDecoding() {
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 300);
    const int photos = 3 * QThread::idealThreadCount();
    for (int i = 0; i < photos; ++i) {
        const QString path = writePhoto(dir.path(), QStringLiteral("t%1").arg(i), true, 1024, 768,
                                        (i % 6) * 1024, -(i / 6) * 768, i);
        QVERIFY(!path.isEmpty());
        viewer.Add(photoLayer(path, QStringLiteral("t%1").arg(i)));
    }
    viewer.Add(testsupport::redFrame({-10000, -10000, -9000, -9000}));
    viewer.FullExtent();
    QSignalSpy complete(&viewer, &TGIS_ViewerWnd::PictureCompleteEvent);
    // Every decoder is held until the view has changed, so that no photo can
    // start before the change: every one of them leaves the queue unread.
    DecoderHold hold;
    const gisphoto::Stats before = gisphoto::stats();
    const gisphoto::QueueStats queuedBefore = gisphoto::queueStats();
    viewer.Redraw();
    QVERIFY(!viewer.IsPictureComplete());
    QCOMPARE(gisphoto::queueStats().Queued - queuedBefore.Queued, photos);

    // Away to where only the vector frame is.
    viewer.SetVisibleExtent({-10100, -10100, -8900, -8900});
    viewer.Redraw();
    QCOMPARE(gisphoto::queueStats().Dropped - queuedBefore.Dropped, photos);
    hold.releaseAll();
    QCOMPARE(complete.count(), 1); // no photo to wait for in the new view
    QVERIFY(viewer.IsPictureComplete());
    gisphoto::decoders().waitForDone();
    const gisphoto::Stats after = gisphoto::stats();
    QCOMPARE(after.Decodes, before.Decodes);
    QTest::qWait(50); // photos handed in late are dropped, not drawn
    QCOMPARE(complete.count(), 1);
    QVERIFY(viewer.IsPictureComplete());
    const QImage picture = viewer.MapPicture();
    const QPoint middle(picture.width() / 2, picture.height() / 2);
    QCOMPARE(QColor(picture.pixel(middle)), QColor(Qt::white));
}

// Two windows opened together over the same photos fill together: the
// decoder threads take the photos of the two viewers in turn, each viewer's
// nearest to its view's centre first, instead of all of the first viewer's
// before any of the second's. One decoder thread runs, so that the order in
// which the photos are taken is the order in which they come in.
void TestGisPhotos::twoViewersFillTogether() {
    QTemporaryDir dir;
    constexpr int Side = 3; // photos in a Side x Side grid, the view's centre on the middle one
    std::vector<QString> paths;
    for (int i = 0; i < Side * Side; ++i) {
        paths.push_back(writePhoto(dir.path(), QStringLiteral("f%1").arg(i), true, 256, 256,
                                   (i % Side) * 256, -(i / Side) * 256 + 256, i));
        QVERIFY(!paths.back().isEmpty());
    }
    const TGIS_Extent all{0, 256.0 - Side * 256, Side * 256.0, 256};
    struct Arrival {
        int window;
        QString layer;
    };
    std::vector<Arrival> arrivals;
    std::vector<std::unique_ptr<TGIS_ViewerWnd>> viewers;
    for (int window = 0; window < 2; ++window) {
        auto viewer = std::make_unique<TGIS_ViewerWnd>();
        viewer->resize(300, 300);
        for (int i = 0; i < Side * Side; ++i)
            viewer->Add(photoLayer(paths[i], QStringLiteral("f%1").arg(i)));
        viewer->SetVisibleExtent(all);
        connect(&viewer->PhotoScheduler(), &gisphoto::Scheduler::photoReady, this,
                [&arrivals, window](const TGIS_Layer* layer, const gisphoto::ReadyPhoto& photo) {
                    QVERIFY(!photo.part.Image.isNull());
                    arrivals.push_back({window, layer->Name()});
                });
        viewers.push_back(std::move(viewer));
    }

    DecoderHold hold;
    for (auto& viewer : viewers)
        viewer->Redraw();
    hold.releaseOne();
    for (auto& viewer : viewers)
        QVERIFY(waitComplete(*viewer));
    hold.releaseAll();

    QCOMPARE(int(arrivals.size()), 2 * Side * Side);
    QStringList order;
    for (const Arrival& arrival : arrivals)
        order << QStringLiteral("%1:%2").arg(arrival.window + 1).arg(arrival.layer);
    for (size_t i = 0; i < arrivals.size(); ++i)
        QVERIFY2(arrivals[i].window == int(i % 2), qPrintable(order.join(QLatin1Char(' '))));
    // The middle photo first in both, its four neighbours along the edges next.
    const QString middle = QStringLiteral("f%1").arg(Side * Side / 2);
    QCOMPARE(arrivals[0].layer, middle);
    QCOMPARE(arrivals[1].layer, middle);
    const QStringList edges{QStringLiteral("f1"), QStringLiteral("f3"), QStringLiteral("f5"),
                            QStringLiteral("f7")};
    for (size_t i = 2; i < 10; ++i)
        QVERIFY2(edges.contains(arrivals[i].layer), qPrintable(order.join(QLatin1Char(' '))));
}

void TestGisPhotos::cancelStopsWithinAFile_data() {
    addPhotoKindRows();
}

// A decode running when its view is left stops at its next strip of blocks
// instead of reading the rest of the file: the decoder is held after its
// second strip while the view is left, and reads no further strip.
void TestGisPhotos::cancelStopsWithinAFile() {
    QFETCH(bool, tiff);
    QTemporaryDir dir;
    const QString path =
        writePhoto(dir.path(), QStringLiteral("big"), tiff, 4096, 3072, 0, 3072, 1);
    QVERIFY(!path.isEmpty());
    auto layer = photoLayer(path, QStringLiteral("big"));
    layer->Open();
    const std::shared_ptr<gisphoto::Source> source = layer->Source();
    const TGIS_Extent whole = layer->Extent();
    std::atomic<bool> cancel{false};
    std::atomic<int> strips{0};
    QSemaphore held, resume;
    gisphoto::setStripHook([&](int read) {
        strips = read;
        if (read == 2) {
            held.release();
            resume.acquire();
        }
    });
    TGIS_PixelPart part{QImage(1, 1, QImage::Format_ARGB32_Premultiplied), {}};
    std::thread reader([&] { part = source->render(whole, QSize(128, 96), {}, &cancel); });
    held.acquire();
    cancel = true;
    resume.release();
    reader.join();
    gisphoto::setStripHook({});
    QVERIFY(part.Image.isNull());
    QCOMPARE(strips.load(), 2);
    QVERIFY(source->failure().isEmpty()); // a cancelled photo can still be shown

    // Not cancelled, the same read gives the photo, reading every strip.
    cancel = false;
    strips = 0;
    gisphoto::setStripHook([&](int read) { strips = read; });
    part = source->render(whole, QSize(128, 96), {}, &cancel);
    gisphoto::setStripHook({});
    QCOMPARE(part.Image.size(), QSize(128, 96));
    QVERIFY2(strips > 2, qPrintable(QStringLiteral("%1 strips in the whole file").arg(strips)));
}

// A tiled TIFF is read once for a scale: a pan at that scale draws it from
// the kept copy in the first picture, without reading the file again; a zoom
// in shows the copy until the photo is read for the new scale.
void TestGisPhotos::keptCopyServesTheNextView() {
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    viewer.resize(200, 150);
    const QString path = writePhoto(dir.path(), QStringLiteral("k"), true, 2048, 1536, 0, 1536, 2);
    QVERIFY(!path.isEmpty());
    viewer.Add(photoLayer(path, QStringLiteral("k")));
    viewer.SetVisibleExtent({0, 0, 2048, 1536});
    viewer.Redraw();
    QVERIFY(waitComplete(viewer));
    const gisphoto::Stats before = gisphoto::stats();

    viewer.SetCenter({viewer.Center().X + 100, viewer.Center().Y});
    viewer.Redraw();
    QVERIFY(viewer.IsPictureComplete());
    const gisphoto::Stats after = gisphoto::stats();
    QCOMPARE(after.Decodes, before.Decodes);
    QCOMPARE(after.CopyHits, before.CopyHits + 1);
    const QImage picture = viewer.MapPicture();
    QVERIFY(QColor(picture.pixel(50, 75)) != QColor(Qt::white));
    QCOMPARE(QColor(picture.pixel(195, 75)), QColor(Qt::white)); // past the photo's right edge

    // Zoomed in, the copy is too coarse: it stands in at once, and the photo
    // decoded for the new scale replaces it.
    viewer.ZoomBy(4, 50, 75);
    viewer.Redraw();
    QVERIFY(!viewer.IsPictureComplete());
    QVERIFY(QColor(viewer.MapPicture().pixel(50, 75)) != QColor(Qt::white));
    const QImage standIn = viewer.MapPicture();
    QVERIFY(waitComplete(viewer));
    QCOMPARE(gisphoto::stats().Decodes, after.Decodes + 1);
    QVERIFY(viewer.MapPicture() != standIn);
}

void TestGisPhotos::reducedTiffMatchesGdal_data() {
    QTest::addColumn<int>("factor");
    QTest::newRow("1/8") << 8;
    QTest::newRow("1/16") << 16;
    QTest::newRow("1/32") << 32;
    QTest::newRow("1/64") << 64;
}

// A tiled JPEG TIFF drawn at a reduced scale (its tiles decoded reduced) is
// GDAL's average of the photo: every tile in its place, partial tiles at the
// right and bottom edges included, colours converted from YCbCr.
void TestGisPhotos::reducedTiffMatchesGdal() {
    QFETCH(int, factor);
    QTemporaryDir dir;
    const int w = 8 * 256 + 64, h = 6 * 256 + 64;
    QImage image(w, h, QImage::Format_RGB32);
    for (int row = 0; row < h; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        for (int col = 0; col < w; ++col)
            line[col] = qRgb(col * 255 / w, row * 255 / h, (col / 256 * 31 + row / 256 * 97) & 255);
    }
    const QString path = writePhoto(dir.path(), QStringLiteral("g"), true, image, 0, h);
    QVERIFY(!path.isEmpty());
    const std::unique_ptr<TGIS_LayerPixel> layer = photoLayer(path, QStringLiteral("g"));
    layer->Open();
    const QSize size(w / factor, h / factor);
    const QImage drawn =
        layer->Render({0, 0, double(w), double(h)}, size).convertToFormat(QImage::Format_RGB888);
    QCOMPARE(drawn.size(), size);

    GDALDatasetH ds = GDALOpen(QFile::encodeName(path), GA_ReadOnly);
    QVERIFY(ds);
    QImage expected(size, QImage::Format_RGB888);
    int bands[3] = {1, 2, 3};
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Average;
    const CPLErr err =
        GDALDatasetRasterIOEx(ds, GF_Read, 0, 0, w, h, expected.bits(), size.width(), size.height(),
                              GDT_Byte, 3, bands, 3, expected.bytesPerLine(), 1, &extra);
    GDALClose(ds);
    QCOMPARE(err, CE_None);
    double total = 0;
    int worst = 0;
    for (int row = 0; row < size.height(); ++row) {
        for (int i = 0; i < size.width() * 3; ++i) {
            const int d = std::abs(drawn.constScanLine(row)[i] - expected.constScanLine(row)[i]);
            total += d;
            worst = std::max(worst, d);
        }
    }
    const double mean = total / (size.width() * size.height() * 3);
    QVERIFY2(mean < 1.0 && worst <= 24,
             qPrintable(QStringLiteral("mean %1, worst %2").arg(mean).arg(worst)));
}

// The most photo files of a folder seen open at once, sampled on a thread of
// its own for as long as the watch lives. Each sample is a real moment of the
// process: a count over the bound can only come from one.
class OpenFileWatch {
public:
    explicit OpenFileWatch(const QString& dir)
        : m_dir(dir), m_thread([this] {
              while (!m_stop) {
                  m_most = std::max(m_most.load(), openPhotoFiles(m_dir));
                  std::this_thread::yield();
              }
          }) {}
    ~OpenFileWatch() {
        m_stop = true;
        m_thread.join();
    }
    int most() const { return m_most; }

private:
    const QString m_dir;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_most{0};
    std::thread m_thread;
};

// 200 photo layers stay attached (nothing clears them): the files open at
// once stay within the bound at every moment, while the layers are opened
// (each photo admitted by the pool before it is opened) and during a tour of
// redraws over them; a view without photos closes them all, and the photos
// come back when the view returns.
void TestGisPhotos::openFilesStayBounded() {
    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 400);
    const QString folder = QFileInfo(dir.path()).canonicalFilePath();
    QStringList paths;
    for (int i = 0; i < 200; ++i) {
        paths << writePhoto(folder, QStringLiteral("s%1").arg(i), i % 2 == 1, 32, 32, (i % 20) * 32,
                            -(i / 20) * 32 + 32, i);
        QVERIFY(!paths.last().isEmpty());
    }
    const OpenFileWatch watch(folder);
    for (int i = 0; i < paths.size(); ++i) {
        viewer.Add(photoLayer(paths[i], QStringLiteral("s%1").arg(i)));
        QVERIFY2(
            openPhotoFiles(folder) <= gisphoto::MaxOpenFiles,
            qPrintable(
                QStringLiteral("%1 open after %2 layers").arg(openPhotoFiles(folder)).arg(i + 1)));
    }
    viewer.Add(testsupport::redFrame({-2000, -2000, -1900, -1900}));
    viewer.FullExtent();
    viewer.Redraw();
    QVERIFY(waitComplete(viewer));
    QVERIFY2(openPhotoFiles(folder) <= gisphoto::MaxOpenFiles,
             qPrintable(QString::number(openPhotoFiles(folder))));

    // A tour at the photos' own scale, a row of them at a time, both ways.
    for (int step = 0; step < 20; ++step) {
        const int row = step < 10 ? step : 19 - step;
        gisphoto::dropKeptCopies();
        viewer.SetVisibleExtent({0, -row * 32.0 - 96, 640, -row * 32.0 + 32});
        viewer.Redraw();
        QVERIFY(waitComplete(viewer));
        QVERIFY(openPhotoFiles(folder) <= gisphoto::MaxOpenFiles);
    }

    viewer.SetVisibleExtent({-2000, -2000, -1900, -1900});
    viewer.Redraw();
    QVERIFY(waitComplete(viewer));
    QCOMPARE(openPhotoFiles(folder), 0);

    gisphoto::dropKeptCopies();
    viewer.SetVisibleExtent({0, -256, 640, 32});
    viewer.Redraw();
    QVERIFY(waitComplete(viewer));
    QVERIFY(openPhotoFiles(folder) <= gisphoto::MaxOpenFiles);
    const QPoint corner = viewer.MapToScreen({16, 16});
    QVERIFY(QColor(viewer.MapPicture().pixel(corner)) != QColor(Qt::white));
    QVERIFY2(watch.most() <= gisphoto::MaxOpenFiles,
             qPrintable(QStringLiteral("%1 photo files open at once").arg(watch.most())));
}

void TestGisPhotos::exceptionInADecodeIsTheFailure_data() {
    addPhotoKindRows();
}

// Memory running out in the middle of a decode ends that decode only: the
// part is null, the photo keeps the reason and is not read again, and the
// pool counts no file for it once it is gone. A task on the decoder pool
// that throws ends without taking the program with it.
void TestGisPhotos::exceptionInADecodeIsTheFailure() {
    QFETCH(bool, tiff);
    QTemporaryDir dir;
    const QString path = writePhoto(dir.path(), QStringLiteral("x"), tiff, 1024, 768, 0, 768, 3);
    QVERIFY(!path.isEmpty());
    const int openBefore = gisphoto::stats().OpenFiles;
    auto layer = photoLayer(path, QStringLiteral("x"));
    layer->Open();
    std::shared_ptr<gisphoto::Source> source = layer->Source();
    gisphoto::setStripHook([](int) { throw std::bad_alloc(); });
    const TGIS_PixelPart part = source->render(layer->Extent(), QSize(64, 48), {});
    gisphoto::setStripHook({});
    QVERIFY(part.Image.isNull());
    QCOMPARE(source->failure(), QStringLiteral("メモリが足りないため画像を読み込めません"));
    const qint64 decodes = gisphoto::stats().Decodes;
    QVERIFY(source->render(layer->Extent(), QSize(64, 48), {}).Image.isNull());
    QCOMPARE(gisphoto::stats().Decodes, decodes);
    source.reset();
    layer.reset();
    QCOMPARE(gisphoto::stats().OpenFiles, openBefore);

    std::atomic<bool> ran{false};
    QTest::ignoreMessage(QtWarningMsg, "photo decoding stopped: a decoder task");
    gisphoto::startDecode([&ran] {
        ran = true;
        throw std::runtime_error("a decoder task");
    });
    gisphoto::decoders().waitForDone();
    QVERIFY(ran);
}

void TestGisPhotos::damagedPhotoCannotBeShown_data() {
    testsupport::addDamagedPhotoRows();
}

// A photo whose header claims more than its file holds, or whose data is
// broken, cannot be shown: it opens (its placement is read) and its decode
// gives nothing and keeps the reason, or opening it is refused with its
// error. Either way the picture completes with the vector layer drawn, and
// the program goes on.
void TestGisPhotos::damagedPhotoCannotBeShown() {
    testsupport::verifyDamagedPhotoCannotBeShown();
}

// The decode budget is the program's: a share that does not fit beside the
// others waits until one is given back, a cancel ends the wait, and a share
// larger than the whole budget is refused at once.
void TestGisPhotos::decodeBudgetIsShared() {
    const qint64 most = gisphoto::DecodeBudgetBytes;
    auto first = std::make_unique<gisphoto::DecodeReservation>(most * 2 / 3, nullptr);
    QVERIFY(first->granted());
    QCOMPARE(gisphoto::decodeMemoryStats().Held, most * 2 / 3);

    const qint64 waitsBefore = gisphoto::decodeMemoryStats().Waits;
    std::atomic<bool> granted{false};
    std::thread second([&] {
        const gisphoto::DecodeReservation share(most / 2, nullptr);
        granted = share.granted();
    });
    // The second share is waiting (counted as such) and not given.
    QVERIFY(QTest::qWaitFor([&] { return gisphoto::decodeMemoryStats().Waits > waitsBefore; }));
    QVERIFY(!granted);
    first.reset();
    second.join();
    QVERIFY(granted);

    std::atomic<bool> cancel{false};
    gisphoto::DecodeReservation held(most * 2 / 3, nullptr);
    bool cancelledGranted = true;
    std::thread waiting([&] {
        const gisphoto::DecodeReservation share(most / 2, &cancel);
        cancelledGranted = share.granted();
    });
    QVERIFY(QTest::qWaitFor([&] { return gisphoto::decodeMemoryStats().Waits > waitsBefore + 1; }));
    cancel = true;
    waiting.join();
    QVERIFY(!cancelledGranted);

    QVERIFY_THROWS_EXCEPTION(gisphoto::DecodeTooLarge,
                             gisphoto::DecodeReservation(most + 1, nullptr));
    QVERIFY(gisphoto::decodeMemoryStats().Most <= most);
}

// A photo read soundly, then rewritten in place by another program with a
// header claiming giant tiles: the next read checks it again and refuses it,
// instead of decoding what the new header claims.
void TestGisPhotos::fileChangedSinceCheckedIsCheckedAgain() {
    QTemporaryDir dir, other;
    const QString path = writePhoto(dir.path(), QStringLiteral("x"), true, 256, 256, 0, 256, 5);
    QVERIFY(!path.isEmpty());
    auto layer = photoLayer(path, QStringLiteral("x"));
    layer->Open();
    const std::shared_ptr<gisphoto::Source> source = layer->Source();
    QVERIFY(!source->render(layer->Extent(), QSize(256, 256), {}).Image.isNull());

    QFile crafted(
        testsupport::writeDamagedPhoto(other.path(), testsupport::PhotoDamage::GiantDeflateTile));
    QVERIFY(crafted.open(QIODevice::ReadOnly));
    QFile photo(path);
    QVERIFY(photo.open(QIODevice::ReadWrite));
    QVERIFY(photo.write(crafted.readAll()) > 0);
    photo.close();
    gisphoto::dropKeptCopies();
    QVERIFY(source->render({0, 0, 128, 128}, QSize(256, 256), {}).Image.isNull());
    QCOMPARE(
        source->failure(),
        QStringLiteral("タイルの大きさがそのデータの量と合いません（ファイルが壊れています）"));
    QVERIFY(testsupport::peakMemoryBytes() < testsupport::DamagedPhotoMemoryBound);
}

QTEST_MAIN(TestGisPhotos)
#include "test_gis_photos.moc"
