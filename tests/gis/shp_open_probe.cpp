// Opens each shapefile named on the command line with the shapefile layer, as the program
// does, and prints one line per file:
//   threads <yes|no>                       first: whether this process can start a thread
//   opened <records> <vertices> <encoding> <warning>
//                                          the layer opened (the warning's lines joined by " / ")
//   refused <message>                      the layer's own refusal
//   foreign <what>                         any other exception (a fault)
// Run by the tests in a process that cannot start threads.

#include "gis/errors.h"
#include "gis/layer_shp.h"

#include <cstdio>
#include <exception>
#include <thread>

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
                QStringLiteral("opened %1 %2 %3 %4")
                    .arg(layer.GetLastUid())
                    .arg(layer.Geometry().PointCount())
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
