// Map viewer timings on synthetic building footprints (gen_buildings.py):
//   bench_gis_viewer [bldg_N.shp [params.json]]
// Defaults: /tmp/bench-buildings/n1000000/bldg_1000000.shp and params.json two folders up.
// BENCH_PICTURE=file.png saves the full-extent picture and prints its extent (for
// overlap_rasterize.py).
// Prints median, minimum and maximum in milliseconds of every figure it measures; runs under the
// offscreen platform unless told otherwise.

#include "bench_compare.h"
#include "gis/layer_vector.h"
#include "gis/viewer.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    bench::startOffscreenUnbuffered();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString shp = args.size() > 1
                            ? args[1]
                            : QStringLiteral("/tmp/bench-buildings/n1000000/bldg_1000000.shp");
    const QString paramsPath =
        args.size() > 2 ? args[2]
                        : QFileInfo(shp).dir().absoluteFilePath(QStringLiteral("../params.json"));
    if (!QFileInfo::exists(shp)) {
        std::fprintf(stderr, "no data: %s (run gen_buildings.py first)\n", qPrintable(shp));
        return 1;
    }
    TGIS_Extent dense{1545.733, -41165.492, 1969.067, -40900.908};
    QFile paramsFile(paramsPath);
    if (paramsFile.open(QIODevice::ReadOnly)) {
        const QJsonArray view =
            QJsonDocument::fromJson(paramsFile.readAll()).object().value("view_1to1000").toArray();
        if (view.size() == 4)
            dense = {view[0].toDouble(), view[1].toDouble(), view[2].toDouble(),
                     view[3].toDouble()};
    }

    TGIS_ViewerWnd gis1;
    gis1.setObjectName(QStringLiteral("GIS1"));
    gis1.resize(1600, 1000);
    gis1.SetDelayedUpdate(0);
    gis1.SetProgressiveUpdate(0);

    // Open and first picture, as a user sees it: Open returns with the full-extent picture drawn.
    const double openMs = bench::elapsedMs([&] { gis1.Open(shp); });
    auto* layer = dynamic_cast<TGIS_LayerVector*>(gis1.Items().value(0));
    if (!layer) {
        std::fprintf(stderr, "not a vector layer\n");
        return 1;
    }
    std::printf("file                      %s\n", qPrintable(shp));
    std::printf("polygons                  %lld\n", static_cast<long long>(layer->ShapeCount()));
    std::printf("viewer                    %d x %d, %d dpi\n", gis1.width(), gis1.height(),
                gis1.logicalDpiX());
    std::printf("open + first picture      %9.1f ms (one run)\n", openMs);

    std::printf("peak resident after open  %9.1f MB\n", bench::statusKb("VmHWM:") / 1024.0);

    gis1.FullExtent();
    bench::printSpread("full-extent redraw", bench::samples(15, [&] { gis1.Redraw(); }));
    std::printf("after full-extent redraws %9.1f MB peak resident, %.1f MB resident\n",
                bench::statusKb("VmHWM:") / 1024.0, bench::statusKb("VmRSS:") / 1024.0);
    if (const QString picture = qEnvironmentVariable("BENCH_PICTURE"); !picture.isEmpty()) {
        gis1.MapPicture().save(picture);
        const TGIS_Extent e = gis1.VisibleExtent();
        std::printf("picture extent            %.6f %.6f %.6f %.6f\n", e.XMin, e.YMin, e.XMax,
                    e.YMax);
    }

    gis1.SetVisibleExtent(dense);
    std::vector<uint32_t> inView;
    layer->Geometry().Query(gis1.VisibleExtent(), inView);
    std::printf("dense view %s, %zu polygons\n", qPrintable(gis1.ScaleAsText()), inView.size());
    bench::printSpread("dense view redraw", bench::samples(21, [&] { gis1.Redraw(); }));

    // Two viewers kept in step by the after-update rule (centre and scale, as
    // the map windows follow); window 1 drives.
    TGIS_ViewerWnd gis2;
    gis2.setObjectName(QStringLiteral("GIS2"));
    gis2.resize(1600, 1000);
    gis2.SetDelayedUpdate(0);
    gis2.SetProgressiveUpdate(0);
    gis2.Open(shp);
    int activeWindow = 1;
    int redraws1 = 0;
    int redraws2 = 0;
    QObject::connect(&gis1, &TGIS_ViewerWnd::AfterUpdateEvent, &gis1, [&] {
        ++redraws1;
        if (activeWindow == 1)
            gis2.SetCenterZoom(gis1.Center(), gis1.Zoom());
    });
    QObject::connect(&gis2, &TGIS_ViewerWnd::AfterUpdateEvent, &gis2, [&] {
        ++redraws2;
        if (activeWindow == 2)
            gis1.SetCenterZoom(gis2.Center(), gis2.Zoom());
    });
    // First copy: a redraw of window 1 hands its extent to window 2.
    gis1.Redraw();
    while (redraws2 == 0)
        app.processEvents();
    // Both measured the same way: from setting the extent to the completed
    // redraw(s), through the event loop, with a new extent each time.
    int step = 0;
    auto stepTo = [&](const int& counter) {
        // Sixteen targets in turn: neither window is ever asked for the extent it shows.
        const double shift = (++step % 16) * 5.0;
        const TGIS_Extent target{dense.XMin + shift, dense.YMin, dense.XMax + shift, dense.YMax};
        const int before = counter;
        gis1.SetVisibleExtent(target);
        while (counter == before)
            app.processEvents(QEventLoop::AllEvents);
    };
    bench::compare("extent set, dense view: window 1 followed by window 2 against window 1 alone",
                   {"both drawn", "window 2 follows window 1: both redrawn",
                    [&] {
                        activeWindow = 1;
                        stepTo(redraws2);
                    }},
                   {"one redraw", "window 1 alone: one redraw",
                    [&] {
                        activeWindow = 0;
                        stepTo(redraws1);
                    }},
                   31);
    activeWindow = 0;

    // Locate at random points of the dense view with a 5-pixel tolerance.
    const TGIS_Extent view = gis1.VisibleExtent();
    QRandomGenerator random(6677);
    std::vector<TGIS_Point> probes;
    for (int i = 0; i < 2000; ++i)
        probes.push_back({view.XMin + random.generateDouble() * view.Width(),
                          view.YMin + random.generateDouble() * view.Height()});
    int hits = 0;
    const double tolerance = 5 / gis1.Zoom();
    const double locateMs = bench::elapsedMs([&] {
        for (const TGIS_Point& p : probes)
            hits += gis1.Locate(p, tolerance) ? 1 : 0;
    });
    std::printf("Locate                    %9.4f ms each, %d of %zu hit\n",
                locateMs / probes.size(), hits, probes.size());
    gis1.FullExtent();
    const TGIS_Extent whole = gis1.VisibleExtent();
    const double locateFullMs = bench::elapsedMs([&] {
        for (int i = 0; i < 200; ++i)
            gis1.Locate({whole.XMin + random.generateDouble() * whole.Width(),
                         whole.YMin + random.generateDouble() * whole.Height()},
                        5 / gis1.Zoom());
    });
    std::printf("Locate at full extent     %9.4f ms each\n", locateFullMs / 200);
    return 0;
}
