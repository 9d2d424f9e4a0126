// Aerial photos at real size (gen_photos.py): two viewers kept in step, JPEG
// photos in window 1 and tiled TIFF photos in window 2, attached for the view
// on every change of it (clear outside off), as the map windows do.
//   bench_photos [photo folder]        (default /work/data/photos; BENCH_RUNS, default 3)
// Steps: opening at 1:10000, a 300-pixel pan, a zoom in by 2, and a pan made
// one second into a load. For each: time until both windows show their
// vectors, until every photo of both is drawn, per window the time until its
// first photo shows and until all of its photos show, the longest time the event loop
// was blocked (a 5 ms timer recording its own lateness), peak memory and the
// files open. Beside it, in the same run, single-threaded GDAL reading the
// same windows at the same sizes as the photos drawn. Medians of the runs.

#include "aerial/aerial_photos.h"
#include "aerial/sheet_geometry.h"
#include "bench_compare.h"
#include "gis/layer_pixel.h"
#include "gis/layer_shp.h"
#include "gis/map_painter.h"
#include "gis/photo_scheduler.h"
#include "gis/photo_source.h"
#include "gis/viewer.h"

#include <gdal.h>
#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <vector>

namespace {

const QString SheetLayer = QStringLiteral("zukaku");
const QString SheetField = QStringLiteral("図郭No");
constexpr double PhotoLimit = 12000;
constexpr int ViewWidth = 900, ViewHeight = 640;

qint64 statusKb(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Open file descriptors naming a photo file (.jpg, .tif) and all of them.
std::pair<int, int> openFiles() {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    int photos = 0, all = 0;
    for (const QFileInfo& fd : fds.entryInfoList(QDir::Files | QDir::System)) {
        ++all;
        const QString target = fd.symLinkTarget();
        if (target.endsWith(QLatin1String(".jpg")) || target.endsWith(QLatin1String(".tif")))
            ++photos;
    }
    return {photos, all};
}

// Processor time of the whole process (all threads), in milliseconds.
double cpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The peak resident size counts from here (Linux: clear_refs 5).
void resetPeakMemory() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

struct Figures {
    double vectorsMs = 0, photosMs = 0, blockMs = 0, peakMb = 0, cpuMs = 0;
    double firstMs[2] = {0, 0}, allMs[2] = {0, 0}; // per window
    int files = 0, photos = 0;
    qint64 decodes = 0, stopped = 0;
};

// Every 8th pixel of every 8th row of a map picture: enough to see a photo
// come in, cheap enough to look at every turn of the event loop.
std::vector<QRgb> sample(const QImage& picture) {
    std::vector<QRgb> pixels;
    if (picture.isNull())
        return pixels;
    for (int y = 0; y < picture.height(); y += 8) {
        const auto* line = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); x += 8)
            pixels.push_back(line[x]);
    }
    return pixels;
}

struct Window {
    Window(aerial::PhotoKind k, const QString& f) : kind(k), folder(f) {}
    TGIS_ViewerWnd viewer;
    aerial::PhotoKind kind;
    QString folder;
    int updates = 0, completions = 0;
    // The picture of the last redraw: what the window shows before any photo
    // decoded for its view comes in.
    std::vector<QRgb> redrawn;
    // Within a step: when a decoded photo first showed and when the picture was last complete.
    double firstMs = -1, completeMs = -1;
};

// What the old drawing did for one photo: its window read at the view's size.
void readLikeOneThread(const QString& path, const TGIS_Extent& area, const QSize& pixels) {
    GDALDatasetH ds = GDALOpen(QFile::encodeName(path).constData(), GA_ReadOnly);
    if (!ds)
        return;
    double gt[6];
    GDALGetGeoTransform(ds, gt);
    const int w = GDALGetRasterXSize(ds), h = GDALGetRasterYSize(ds);
    const TGIS_Extent whole{gt[0], gt[3] + h * gt[5], gt[0] + w * gt[1], gt[3]};
    const TGIS_Extent covered{std::max(area.XMin, whole.XMin), std::max(area.YMin, whole.YMin),
                              std::min(area.XMax, whole.XMax), std::min(area.YMax, whole.YMax)};
    const double sx = pixels.width() / area.Width(), sy = pixels.height() / area.Height();
    const int bw = std::max(1, int(std::lround(covered.Width() * sx)));
    const int bh = std::max(1, int(std::lround(covered.Height() * sy)));
    const double px0 = (covered.XMin - gt[0]) / gt[1], px1 = (covered.XMax - gt[0]) / gt[1];
    const double py0 = (covered.YMax - gt[3]) / gt[5], py1 = (covered.YMin - gt[3]) / gt[5];
    std::vector<uint8_t> buffer(size_t(bw) * bh * 4);
    int bands[3] = {1, 2, 3};
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = GRIORA_Average;
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = px0;
    extra.dfYOff = py0;
    extra.dfXSize = px1 - px0;
    extra.dfYSize = py1 - py0;
    const int xoff = std::max(0, int(px0)), yoff = std::max(0, int(py0));
    const int xsize = std::max(1, std::min(w - xoff, int(std::ceil(px1)) - xoff));
    const int ysize = std::max(1, std::min(h - yoff, int(std::ceil(py1)) - yoff));
    CPLPushErrorHandler(CPLQuietErrorHandler);
    (void)!GDALDatasetRasterIOEx(ds, GF_Read, xoff, yoff, xsize, ysize, buffer.data(), bw, bh,
                                 GDT_Byte, 3, bands, 4, 4 * bw, 1, &extra);
    CPLPopErrorHandler();
    GDALClose(ds);
}

// The photo reads of the views shown now, in both windows.
struct Read {
    QString path;
    TGIS_Extent area;
    QSize pixels;
};

std::vector<Read> readsOf(const std::vector<Window*>& windows) {
    std::vector<Read> reads;
    for (Window* window : windows) {
        TGIS_ViewerWnd& v = window->viewer;
        for (TGIS_Layer* layer : v.Items())
            if (layer->IsPixel() && layerDrawnAt(*layer, v.VisibleExtent(), v.Scale()))
                reads.push_back({layer->Path(), v.VisibleExtent(), v.size()});
    }
    return reads;
}

double gdalMs(const std::vector<Read>& reads) {
    return bench::elapsedMs([&] {
        for (const Read& read : reads)
            readLikeOneThread(read.path, read.area, read.pixels);
    });
}

} // namespace

int main(int argc, char** argv) {
    bench::startOffscreenUnbuffered();
    QApplication app(argc, argv);
    const QString root = app.arguments().value(1, QStringLiteral("/work/data/photos"));
    const int runs = std::max(1, qEnvironmentVariableIntValue("BENCH_RUNS") > 0
                                     ? qEnvironmentVariableIntValue("BENCH_RUNS")
                                     : 3);
    const QString sheets = QDir(root).filePath(QStringLiteral("data/zukaku.shp"));
    const QString buildings = QDir(root).filePath(QStringLiteral("data/tatemono.shp"));
    if (!QFileInfo::exists(sheets)) {
        std::fprintf(stderr, "no data under %s (run gen_photos.py DIR and DIR shapes)\n",
                     qPrintable(root));
        return 1;
    }

    // The clock of the step being measured.
    QElapsedTimer stepClock;
    stepClock.start();
    Window w1(aerial::PhotoKind::Jpg, QDir(root).filePath(QStringLiteral("jpg")));
    Window w2(aerial::PhotoKind::Tif, QDir(root).filePath(QStringLiteral("tif")));
    std::vector<Window*> windows{&w1, &w2};
    int photoFiles = 0;
    for (Window* w : windows) {
        w->viewer.resize(ViewWidth, ViewHeight);
        w->viewer.show();
        w->viewer.SetDelayedUpdate(100); // the map windows' default drawing delay
        w->viewer.Open(sheets);
        // Sheet frames as outlines: the photos are drawn beneath the vectors,
        // and a filled sheet layer would hide them.
        if (TGIS_Layer* frames = w->viewer.Get(SheetLayer))
            frames->Params().Area.NoFill = true;
        auto houses = std::make_unique<TGIS_LayerSHP>();
        houses->SetPath(buildings);
        houses->SetName(QStringLiteral("tatemono"));
        w->viewer.Add(std::move(houses));
        photoFiles +=
            QDir(w->folder)
                .entryList({QStringLiteral("*.jpg"), QStringLiteral("*.tif")}, QDir::Files)
                .size();
        QObject::connect(&w->viewer, &TGIS_ViewerWnd::AfterUpdateEvent, &w->viewer, [w] {
            ++w->updates;
            w->redrawn = sample(w->viewer.MapPicture());
        });
        QObject::connect(&w->viewer, &TGIS_ViewerWnd::PictureCompleteEvent, &w->viewer, [&, w] {
            ++w->completions;
            w->completeMs = stepClock.nsecsElapsed() / 1e6;
        });
        // Photos for the view on every change of it, as the automatic display does.
        QObject::connect(&w->viewer, &TGIS_ViewerWnd::VisibleExtentChangeEvent, &w->viewer, [w] {
            QStringList numbers;
            ListSheetNumbersInView(numbers, &w->viewer, SheetLayer, SheetField);
            aerial::PhotoStyle style;
            style.limit = PhotoLimit;
            aerial::AttachPhotoSheets(w->kind, numbers, w->folder, style, &w->viewer, false);
            w->viewer.InvalidateWholeMap();
        });
    }
    // Window 1 is the active one: every redraw of it hands its extent to window 2.
    QObject::connect(&w1.viewer, &TGIS_ViewerWnd::AfterUpdateEvent, &w1.viewer,
                     [&] { w2.viewer.SetVisibleExtent(w1.viewer.VisibleExtent()); });

    // The event loop's lateness: a 5 ms timer that records how late it fires.
    double worstLateness = 0;
    QElapsedTimer tick;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    heartbeat.setInterval(5);
    int maxFiles = 0;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        worstLateness = std::max(worstLateness, tick.nsecsElapsed() / 1e6 - 5);
        maxFiles = std::max(maxFiles, openFiles().first);
        tick.restart();
    });

    const auto complete = [&] {
        return w1.viewer.IsPictureComplete() && w2.viewer.IsPictureComplete() &&
               w2.viewer.VisibleExtent().Intersects(w1.viewer.VisibleExtent());
    };
    const auto settle = [&] {
        QElapsedTimer clock;
        clock.start();
        while ((!complete() || clock.elapsed() < 300) && clock.elapsed() < 120000)
            app.processEvents(QEventLoop::AllEvents, 5);
    };
    // Runs one step from `act` until both pictures are complete.
    const auto measure = [&](const std::function<void()>& act,
                             const std::function<void()>& during = {}) {
        settle();
        Figures f;
        const gisphoto::Stats before = gisphoto::stats();
        const qint64 droppedBefore = gisphoto::queueStats().Dropped;
        resetPeakMemory();
        maxFiles = 0;
        int updates1 = w1.updates, updates2 = w2.updates;
        QElapsedTimer& clock = stepClock;
        const auto startWindows = [&] {
            for (Window* w : windows) {
                w->firstMs = -1;
                w->completeMs = -1;
                w->redrawn.clear();
            }
        };
        startWindows();
        clock.start();
        double cpuStart = cpuMs();
        act();
        worstLateness = 0;
        tick.start();
        heartbeat.start();
        bool duringDone = !during;
        while (clock.elapsed() < 120000) {
            app.processEvents(QEventLoop::AllEvents, 5);
            if (!duringDone && clock.elapsed() >= 1000) {
                duringDone = true;
                during();
                // The step's figures count from the second action.
                startWindows();
                clock.restart();
                cpuStart = cpuMs();
                f.vectorsMs = 0;
                updates1 = w1.updates;
                updates2 = w2.updates;
            }
            for (Window* w : windows)
                if (w->firstMs < 0 && !w->redrawn.empty() &&
                    sample(w->viewer.MapPicture()) != w->redrawn)
                    w->firstMs = clock.nsecsElapsed() / 1e6;
            if (duringDone && f.vectorsMs == 0 && w1.updates > updates1 && w2.updates > updates2)
                f.vectorsMs = clock.nsecsElapsed() / 1e6;
            if (duringDone && f.vectorsMs > 0 && complete())
                break;
        }
        f.photosMs = clock.nsecsElapsed() / 1e6;
        for (size_t i = 0; i < windows.size(); ++i) {
            // A window whose photos all came from kept copies shows them with its redraw.
            const Window& w = *windows[i];
            f.allMs[i] = w.completeMs >= 0 ? w.completeMs : f.photosMs;
            f.firstMs[i] = w.firstMs >= 0 ? std::min(w.firstMs, f.allMs[i]) : f.allMs[i];
        }
        f.cpuMs = cpuMs() - cpuStart;
        heartbeat.stop();
        f.blockMs = worstLateness;
        f.peakMb = statusKb("VmHWM:") / 1024.0;
        f.files = maxFiles;
        const gisphoto::Stats after = gisphoto::stats();
        f.decodes = after.Decodes - before.Decodes;
        // Stopped while reading, or taken out of the queue before they started.
        f.stopped =
            after.Cancelled - before.Cancelled + gisphoto::queueStats().Dropped - droppedBefore;
        f.photos = static_cast<int>(readsOf(windows).size());
        return f;
    };
    const auto reset = [&] {
        for (Window* w : windows) {
            aerial::RemovePhotoLayers(&w->viewer, w->kind);
            w->viewer.FullExtent();
        }
        gisphoto::dropKeptCopies();
        settle();
    };

    const TGIS_Extent full = w1.viewer.Extent();
    const TGIS_Point centre = full.Center();
    const TGIS_Point elsewhere{full.XMin + full.Width() * 0.3, full.YMin + full.Height() * 0.6};
    const auto goTo = [&](const TGIS_Point& point) {
        TGIS_ViewerLock lock(&w1.viewer);
        w1.viewer.SetScale(1.0 / 10000);
        w1.viewer.SetCenter(point);
    };
    const auto pan = [&] {
        const double shift = 300 / w1.viewer.Zoom();
        w1.viewer.SetCenter({w1.viewer.Center().X + shift, w1.viewer.Center().Y});
    };
    const auto zoomIn = [&] {
        w1.viewer.ZoomBy(2.0, w1.viewer.width() / 2, w1.viewer.height() / 2);
    };

    const char* steps[] = {"opening at 1:10000", "pan 300 px", "zoom in x2", "pan 1 s into a load"};
    std::map<int, std::vector<Figures>> ours;
    std::map<int, std::vector<double>> gdal;
    for (int run = 0; run < runs; ++run) {
        reset();
        ours[0].push_back(measure([&] { goTo(centre); }));
        gdal[0].push_back(gdalMs(readsOf(windows)));
        ours[1].push_back(measure(pan));
        gdal[1].push_back(gdalMs(readsOf(windows)));
        ours[2].push_back(measure(zoomIn));
        gdal[2].push_back(gdalMs(readsOf(windows)));
        reset();
        ours[3].push_back(measure([&] { goTo(elsewhere); }, pan));
        gdal[3].push_back(gdalMs(readsOf(windows)));
        std::printf("run %d of %d done\n", run + 1, runs);
    }

    // Every sheet of the set in turn, photos kept as the view moves on (clear
    // outside off): each window ends holding a photo layer per sheet.
    Figures tour;
    for (double fx : {0.3, 0.7})
        for (double fy : {0.25, 0.75}) {
            const Figures f = measure([&] {
                goTo({full.XMin + full.Width() * fx, full.YMin + full.Height() * fy});
            });
            tour.files = std::max(tour.files, f.files);
            tour.photosMs += f.photosMs;
        }
    int layers = 0;
    for (Window* w : windows)
        for (TGIS_Layer* layer : w->viewer.Items())
            layers += layer->IsPixel() ? 1 : 0;
    std::printf("\ntour of every sheet: %d photo layers attached, at most %d photo file "
                "descriptors open (bound %d), %.0f ms\n",
                layers, tour.files, gisphoto::MaxOpenFiles, tour.photosMs);
    std::printf("files open at the end: %d photo files, %d descriptors in all\n", openFiles().first,
                openFiles().second);
    const gisphoto::DecodeMemoryStats budget = gisphoto::decodeMemoryStats();
    std::printf("decode budget %lld MB: at most %.1f MB set aside at once, %lld decodes waited\n",
                gisphoto::DecodeBudgetBytes >> 20, budget.Most / 1048576.0, budget.Waits);
    std::printf("photos: %d sheets of %s per window, %d cores, viewers %d x %d at %d dpi\n",
                photoFiles / 2, qPrintable(root), QThread::idealThreadCount(), ViewWidth,
                ViewHeight, w1.viewer.logicalDpiX());
    std::printf("bounds: %d open photo files, %lld MB of kept copies, GDAL cache %lld MB\n",
                gisphoto::MaxOpenFiles, gisphoto::CopyBudgetBytes >> 20,
                gisphoto::RasterCacheBytes >> 20);
    std::printf("%-22s %7s %9s %9s %8s %8s %6s %8s %8s %8s | %10s %10s\n", "step (medians, ms)",
                "photos", "vectors", "all drawn", "blocked", "peak MB", "files", "decodes",
                "stopped", "cpu", "GDAL 1 thr", "/cores+1s");
    std::vector<std::vector<double>> perWindow(4 * 4); // step x (first 1, first 2, all 1, all 2)
    for (int s = 0; s < 4; ++s) {
        std::vector<double> v, p, b, m, f, dec, stop, cpu;
        for (const Figures& x : ours[s]) {
            for (int i = 0; i < 2; ++i) {
                perWindow[s * 4 + i].push_back(x.firstMs[i]);
                perWindow[s * 4 + 2 + i].push_back(x.allMs[i]);
            }
            v.push_back(x.vectorsMs);
            p.push_back(x.photosMs);
            b.push_back(x.blockMs);
            m.push_back(x.peakMb);
            f.push_back(x.files);
            dec.push_back(double(x.decodes));
            stop.push_back(double(x.stopped));
            cpu.push_back(x.cpuMs);
        }
        const double g = bench::median(gdal[s]);
        std::printf("%-22s %7d %9.0f %9.0f %8.0f %8.0f %6.0f %8.0f %8.0f %8.0f | %10.0f %10.0f\n",
                    steps[s], ours[s].back().photos, bench::median(v), bench::median(p),
                    bench::median(b), bench::median(m), bench::median(f), bench::median(dec),
                    bench::median(stop), bench::median(cpu), g,
                    g / QThread::idealThreadCount() + 1000);
    }
    std::printf("\n%-22s %9s %9s %9s %9s %9s\n", "per window (medians, ms)", "1st photo 1",
                "1st photo 2", "1st apart", "all 1", "all 2");
    for (int s = 0; s < 4; ++s) {
        std::vector<double> apart;
        for (const Figures& x : ours[s])
            apart.push_back(std::abs(x.firstMs[0] - x.firstMs[1]));
        std::printf("%-22s %11.0f %11.0f %9.0f %9.0f %9.0f\n", steps[s],
                    bench::median(perWindow[s * 4]), bench::median(perWindow[s * 4 + 1]),
                    bench::median(apart), bench::median(perWindow[s * 4 + 2]),
                    bench::median(perWindow[s * 4 + 3]));
    }
    return 0;
}
