// Data side of the GIS layer against plain GDAL/OGR on the synthetic building footprints of
// gen_buildings.py. Usage: bench_gis_data [DATADIR] [N ...]
//   DATADIR defaults to /tmp/bench-buildings (made by gen_buildings.py DATADIR N ...);
//   N defaults to every size found in DATADIR/params.json.
// Every figure is the median of several runs in this process, so ratios compare like with like.

#include "gis/layer_shp.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_recordbatch.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        work();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

struct Ogr {
    GDALDatasetH ds = nullptr;
    OGRLayerH layer = nullptr;
    explicit Ogr(const QString& path) {
        ds = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY, nullptr,
                        nullptr, nullptr);
        layer = ds ? GDALDatasetGetLayer(ds, 0) : nullptr;
    }
    ~Ogr() { GDALClose(ds); }
    Ogr(const Ogr&) = delete;
    Ogr& operator=(const Ogr&) = delete;
};

// The plain loop: every feature, its geometry touched.
long long ogrReadAllGeometry(const QString& path) {
    Ogr ogr(path);
    long long points = 0;
    OGR_L_ResetReading(ogr.layer);
    while (OGRFeatureH f = OGR_L_GetNextFeature(ogr.layer)) {
        if (OGRGeometryH g = OGR_F_GetGeometryRef(f))
            points += OGR_G_GetGeometryCount(g) > 0
                          ? OGR_G_GetPointCount(OGR_G_GetGeometryRef(g, 0))
                          : OGR_G_GetPointCount(g);
        OGR_F_Destroy(f);
    }
    return points;
}

// OGR's Arrow batches with WKB geometry (for reference).
long long ogrArrowGeometry(const QString& path) {
    Ogr ogr(path);
    ArrowArrayStream stream{};
    char* opts[] = {const_cast<char*>("GEOMETRY_ENCODING=WKB"), nullptr};
    long long rows = 0;
    if (!OGR_L_GetArrowStream(ogr.layer, &stream, opts))
        return -1;
    while (true) {
        ArrowArray a{};
        if (stream.get_next(&stream, &a) != 0 || !a.release)
            break;
        rows += a.length;
        a.release(&a);
    }
    stream.release(&stream);
    return rows;
}

long long ogrSpatialFilter(const QString& path, const TGIS_Extent& box) {
    Ogr ogr(path);
    OGR_L_SetSpatialFilterRect(ogr.layer, box.XMin, box.YMin, box.XMax, box.YMax);
    long long n = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(ogr.layer)) {
        ++n;
        OGR_F_Destroy(f);
    }
    return n;
}

long long ogrAttributeFilter(const QString& path, const char* filter) {
    Ogr ogr(path);
    OGR_L_SetAttributeFilter(ogr.layer, filter);
    long long n = 0;
    while (OGRFeatureH f = OGR_L_GetNextFeature(ogr.layer)) {
        ++n;
        OGR_F_Destroy(f);
    }
    return n;
}

// Median open times of the shapefile's .shp/.shx/.dbf/.prj without the .cpg, opened
// with the encoding given (CodePage 65001: nothing to find out) and without it (every
// record's text is read to tell UTF-8 from CP932): {given, checked}.
std::pair<double, double> openGivenAndChecked(const QString& shp, int runs) {
    QTemporaryDir bare;
    const QFileInfo info(shp);
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj"})
        QFile::link(info.dir().filePath(info.completeBaseName() + QLatin1String(ext)),
                    bare.filePath(QStringLiteral("bare") + QLatin1String(ext)));
    const QString bareShp = bare.filePath(QStringLiteral("bare.shp"));
    auto open = [&bareShp](int codePage) {
        const auto t0 = std::chrono::steady_clock::now();
        TGIS_LayerSHP layer;
        layer.SetPath(bareShp);
        layer.SetCodePage(codePage);
        layer.Open();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    };
    std::vector<double> given, checked;
    for (int r = 0; r < runs; ++r) { // in turn, each going first every other time
        if (r % 2 == 0) {
            given.push_back(open(65001));
            checked.push_back(open(0));
        } else {
            checked.push_back(open(0));
            given.push_back(open(65001));
        }
    }
    std::sort(given.begin(), given.end());
    std::sort(checked.begin(), checked.end());
    return {given[given.size() / 2], checked[checked.size() / 2]};
}

long rssKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    GDALAllRegister();
    const QString dir =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/bench-buildings");
    QFile paramsFile(dir + QStringLiteral("/params.json"));
    if (!paramsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no %s/params.json: run gen_buildings.py %s first\n", qPrintable(dir),
                     qPrintable(dir));
        return 1;
    }
    const QJsonObject params = QJsonDocument::fromJson(paramsFile.readAll()).object();
    const QJsonArray b = params.value(QStringLiteral("box_1pct")).toArray();
    const TGIS_Extent box{b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()};
    QStringList sizes;
    for (int a = 2; a < argc; ++a)
        sizes << QString::fromLocal8Bit(argv[a]);
    if (sizes.isEmpty())
        sizes = params.value(QStringLiteral("files")).toObject().keys();
    std::sort(sizes.begin(), sizes.end(),
              [](const QString& x, const QString& y) { return x.toLongLong() < y.toLongLong(); });

    for (const QString& n : sizes) {
        const QJsonObject file =
            params.value(QStringLiteral("files")).toObject().value(n).toObject();
        const QString shp = file.value(QStringLiteral("shp")).toString();
        const QString qix = file.value(QStringLiteral("shp_qix")).toString();
        const int runs = n.toLongLong() >= 1000000 ? 3 : 5;
        std::printf("\n=== N = %s (%s) ===\n", qPrintable(n), qPrintable(shp));

        // (1) Opening: geometry into compact arrays plus the spatial index.
        const double ogrLoop = medianMs(runs, [&] { ogrReadAllGeometry(shp); });
        const double ogrArrow = medianMs(runs, [&] { ogrArrowGeometry(shp); });
        const long rssBefore = rssKb();
        auto keep = std::make_unique<TGIS_LayerSHP>();
        const double ours = medianMs(runs, [&] {
            keep = std::make_unique<TGIS_LayerSHP>();
            keep->SetPath(shp);
            keep->Open();
        });
        const long rssAfter = rssKb();
        TGIS_LayerSHP& layer = *keep;
        std::printf(
            "(1) open + arrays + index: ours %.1f ms | OGR feature loop %.1f ms (ratio %.2fx) | "
            "OGR Arrow batches only %.1f ms\n",
            ours, ogrLoop, ours / ogrLoop, ogrArrow);

        // (2) 1 % box.
        size_t hits = 0;
        const int inner = 100; // the loop is fast: time a hundred of them per sample
        const double loopBox = medianMs(runs,
                                        [&] {
                                            for (int k = 0; k < inner; ++k)
                                                hits = layer.Loop(box).size();
                                        }) /
                               inner;
        size_t scanned = 0;
        const TGIS_GeometryStore& g = layer.Geometry();
        const double fullScan = medianMs(runs, [&] {
            scanned = 0;
            for (size_t i = 0; i < g.ShapeCount(); ++i)
                scanned += g.ShapeExtent(i).Intersects(box) ? 1 : 0;
        });
        long long ogrNoIndex = 0, ogrIndexed = 0;
        const double ogrScan = medianMs(runs, [&] { ogrNoIndex = ogrSpatialFilter(shp, box); });
        const double ogrQix = medianMs(runs, [&] { ogrIndexed = ogrSpatialFilter(qix, box); });
        std::printf(
            "(2) Loop over the 1%% box (%zu shapes; scan finds %zu, OGR %lld/%lld): ours %.4f ms | "
            "full scan of our arrays %.2f ms (%.0fx) | OGR spatial filter without index %.1f ms "
            "(%.0fx) | OGR with .qix %.2f ms (%.1fx)\n",
            hits, scanned, ogrNoIndex, ogrIndexed, loopBox, fullScan, fullScan / loopBox, ogrScan,
            ogrScan / loopBox, ogrQix, ogrQix / loopBox);

        // (3) Attribute query over every shape.
        size_t likeHits = 0;
        long long ogrLikeHits = 0;
        const double oursLike = medianMs(runs, [&] {
            likeHits = layer.Loop(layer.Extent(), QStringLiteral("NAME Like '%12%'")).size();
        });
        const double ogrLike =
            medianMs(runs, [&] { ogrLikeHits = ogrAttributeFilter(shp, "NAME LIKE '%12%'"); });
        std::printf("(3) NAME Like '%%12%%' (%zu hits; OGR %lld): ours %.1f ms | OGR attribute "
                    "filter %.1f ms "
                    "(ratio %.2fx)\n",
                    likeHits, ogrLikeHits, oursLike, ogrLike, oursLike / ogrLike);

        // (4) Memory.
        const double bytes = double(g.MemoryUsed());
        const double vertexBytes =
            double(g.PointCount()) * (sizeof(TGIS_Point) + (g.HasZ() ? 8 : 0) + (g.HasM() ? 8 : 0));
        std::printf("(4) memory: arrays + index %.1f MB for %zu vertices and %zu shapes = %.1f "
                    "bytes/vertex "
                    "(coordinates) + %.1f bytes/shape (extent, parts, flags, R-tree); all in: %.1f "
                    "bytes/vertex, "
                    "%.1f bytes/shape; attributes stay in the file (read on demand); process RSS "
                    "grew %.1f MB "
                    "while opening\n",
                    bytes / 1048576.0, g.PointCount(), g.ShapeCount(),
                    vertexBytes / double(g.PointCount()),
                    (bytes - vertexBytes) / double(g.ShapeCount()), bytes / double(g.PointCount()),
                    bytes / double(g.ShapeCount()), (rssAfter - rssBefore) / 1024.0);

        // (5) A table that does not say its encoding: the text of every record is checked.
        const auto [given, checked] = openGivenAndChecked(shp, std::max(runs, 7));
        std::printf("(5) open without .cpg: encoding found from every record's text %.1f ms | "
                    "encoding given %.1f ms (%+.1f %%)\n",
                    checked, given, (checked / given - 1) * 100);
    }
    return 0;
}
