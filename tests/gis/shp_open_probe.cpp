// Opens each shapefile named on the command line with the shapefile layer, as the program
// does, and prints one line per file:
//   threads <yes|no>                       first: whether this process can start a thread
//   opened <records> <vertices> <drawn> <encoding> <warning>
//                                          the layer opened: its records, its vertices, the
//                                          pixels not white in a 320 x 240 picture of it, and
//                                          its warning (lines joined by " / ")
//   refused <message>                      the layer's own refusal
//   foreign <what>                         any other exception (a fault)
// Run by the tests in a process that cannot start threads.

#include "gis/errors.h"
#include "gis/layer_shp.h"
#include "gis/map_painter.h"

#include <QImage>

#include <cstdio>
#include <exception>
#include <thread>

namespace {

// Pixels not white in a picture of the whole layer, drawn as the viewer draws it.
int drawnPixels(TGIS_LayerSHP& layer) {
    QImage picture(320, 240, QImage::Format_ARGB32_Premultiplied);
    const TGIS_Extent all = layer.Extent();
    const double zoom =
        all.Width() > 0 && all.Height() > 0
            ? std::min(picture.width() / all.Width(), picture.height() / all.Height())
            : 1;
    drawMapLayers(picture, {&layer}, all, {all.XMin, all.YMax, zoom, 96}, 1.0 / 1000);
    int drawn = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            drawn += picture.pixel(x, y) != qRgb(255, 255, 255);
    return drawn;
}

} // namespace

int main(int argc, char** argv) {
    bool threads = false;
    try {
        std::thread([] {}).join();
        threads = true;
    } catch (const std::system_error&) {
    }
    std::printf("threads %s\n", threads ? "yes" : "no");
    for (int k = 1; k < argc; ++k) {
        TGIS_LayerSHP layer;
        layer.SetPath(QString::fromLocal8Bit(argv[k]));
        try {
            layer.Open();
            const QString line =
                QStringLiteral("opened %1 %2 %3 %4 %5")
                    .arg(layer.GetLastUid())
                    .arg(layer.Geometry().PointCount())
                    .arg(drawnPixels(layer))
                    .arg(layer.Encoding(),
                         layer.OpenWarning().replace(QLatin1Char('\n'), QLatin1String(" / ")))
                    .trimmed();
            std::printf("%s\n", line.toUtf8().constData());
        } catch (const EGIS_Exception& e) {
            std::printf("refused %s\n", e.message().toUtf8().constData());
        } catch (const std::exception& e) {
            std::printf("foreign %s\n", e.what());
        }
    }
    return 0;
}
