// Data side of the GIS layer beside plain GDAL/OGR on the synthetic building footprints of
// gen_buildings.py. Usage:
//   bench_gis_data [DATADIR] [N ...] [--rounds R] [--open-only | --orders-only]
//   DATADIR defaults to /tmp/bench-buildings (made by gen_buildings.py DATADIR N ...);
//   DATADIR/nN_edited and DATADIR/nN_shuffled, when there, hold the same file with its records
//   in another order (reorder_shp.py --move-to-end 1, --shuffle); DATADIR/nN_swapped, made
//   here when missing, the same file with its second and third records exchanged;
//   --orders-only: only the opens of the other orders against the file in order, time and
//   peak memory;
//   N defaults to every size found in DATADIR/params.json; R (at least 7) defaults to 7.
// Each comparison runs both sides interleaved in this process (see bench_compare.h); memory is
// the peak resident size of a child process that does only the one task.

#include "bench_compare.h"
#include "gis/layer_shp.h"

#include <gdal.h>
#include <ogr_api.h>
#include <ogr_recordbatch.h>
#include <ogrsf_frmts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Deleter for `DatasetPtr`: `GDALClose` runs when the pointer leaves scope, so each OGR side
// closes its dataset on return and the next run opens the file afresh.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(GDALDataset::ToHandle(ds)); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Opens the path read-only as a vector dataset and hands over ownership; the caller's `DatasetPtr`
// closes it.
DatasetPtr openOgr(const QString& path) {
    return DatasetPtr(
        GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
}

// Every attribute field ignored except `keep` (and the geometry when asked).
void ignoreFields(OGRLayer* layer, const char* keep, bool ignoreGeometry) {
    // `List()` yields the NULL-terminated array of names that `SetIgnoredFields` takes.
    CPLStringList names;
    OGRFeatureDefn* defn = layer->GetLayerDefn();
    // The name match is case-insensitive through `EQUAL`; with `keep` null, every attribute field
    // goes on the list.
    for (int k = 0; k < defn->GetFieldCount(); ++k)
        if (!keep || !EQUAL(defn->GetFieldDefn(k)->GetNameRef(), keep))
            names.AddString(defn->GetFieldDefn(k)->GetNameRef());
    // OGR_STYLE and OGR_GEOMETRY are OGR's special field names; ignoring the style keeps features
    // from carrying style strings.
    names.AddString("OGR_STYLE");
    if (ignoreGeometry)
        names.AddString("OGR_GEOMETRY");
    layer->SetIgnoredFields(const_cast<const char**>(names.List()));
}

// Vertices of every ring, exterior and interior, of a polygon or multipolygon; a null geometry or
// any other type counts 0. Rings store their closing point, so a square with a triangular hole
// counts 5 + 4 = 9.
long long ringPoints(const OGRGeometry* g) {
    if (!g)
        return 0;
    // `wkbFlatten` drops the Z and M flags, so 3D and measured polygons are counted as well.
    switch (wkbFlatten(g->getGeometryType())) {
    case wkbPolygon: {
        long long n = 0;
        // Iterating a polygon gives its exterior ring first, then its interior rings.
        for (const OGRLinearRing* ring : *g->toPolygon())
            n += ring->getNumPoints();
        return n;
    }
    case wkbMultiPolygon: {
        long long n = 0;
        // Each part is a polygon, counted through the case above.
        for (const OGRPolygon* part : *g->toMultiPolygon())
            n += ringPoints(part);
        return n;
    }
    default:
        return 0;
    }
}

// The OGR C++ loop over a freshly opened file: attribute fields ignored, every feature's
// geometry built and its vertices counted.
long long ogrGeometryLoop(const QString& path) {
    // The open happens inside this function, so a timed call includes the open and, at return, the
    // close.
    DatasetPtr ds = openOgr(path);
    OGRLayer* layer = ds->GetLayer(0);
    ignoreFields(layer, nullptr, false);
    long long points = 0;
    // The geometry is not ignored, so OGR builds every feature's geometry; the sum matches the
    // store's `PointCount` when both read the same rings.
    for (const auto& f : *layer)
        points += ringPoints(f->GetGeometryRef());
    return points;
}

// OGR's Arrow stream over a freshly opened file: attribute fields ignored, geometry as WKB,
// every batch fetched and released.
long long ogrArrowGeometry(const QString& path) {
    DatasetPtr ds = openOgr(path);
    OGRLayer* layer = ds->GetLayer(0);
    ignoreFields(layer, nullptr, false);
    // Zero-initialised, so its callbacks stay null until `OGR_L_GetArrowStream` fills them.
    ArrowArrayStream stream{};
    // A NULL-terminated option list asking for the geometry column as WKB.
    char* opts[] = {const_cast<char*>("GEOMETRY_ENCODING=WKB"), nullptr};
    long long rows = 0;
    // A false return means no stream; -1 tells that apart from an empty layer.
    if (!OGR_L_GetArrowStream(OGRLayer::ToHandle(layer), &stream, opts))
        return -1;
    while (true) {
        ArrowArray a{};
        // A nonzero return is an error and a batch with a null `release` marks the end of the
        // stream; either ends the loop.
        if (stream.get_next(&stream, &a) != 0 || !a.release)
            break;
        // Counts rows, that is features, not vertices, so this figure is not comparable with the
        // vertex counts.
        rows += a.length;
        // Each batch is released before the next is fetched, so at most one batch is held at a
        // time.
        a.release(&a);
    }
    // The stream is released before `ds` leaves scope and closes the dataset.
    stream.release(&stream);
    return rows;
}

std::unique_ptr<TGIS_LayerSHP> openOurs(const QString& path) {
    auto layer = std::make_unique<TGIS_LayerSHP>();
    layer->SetPath(path);
    layer->Open();
    return layer;
}

// Child mode: does one task and prints its peak resident size in kB.
int childTask(const QString& task, const QString& path) {
    // The layers stay alive until after the peak is read; "open-twice" holds both layers at once.
    std::vector<std::unique_ptr<TGIS_LayerSHP>> layers;
    if (task == QLatin1String("open")) {
        layers.push_back(openOurs(path));
    } else if (task == QLatin1String("open-twice")) {
        layers.push_back(openOurs(path));
        layers.push_back(openOurs(path));
    } else if (task == QLatin1String("ogr")) {
        ogrGeometryLoop(path);
    } else if (task != QLatin1String("idle")) {
        return 2;
    }
    // The parent reads this single number from the child's standard output.
    std::printf("%ld\n", bench::statusKb("VmHWM:"));
    return 0;
}

// Copies the shapefile at `shp` to `copy` (both .shp paths) with records 1 and 2 exchanged in
// the .shp, the .shx pointing at their new places: one pair out of order, where it puts the
// most records after it.
bool writeSwappedCopy(const QString& shp, const QString& copy) {
    const QFileInfo from(shp), to(copy);
    // Creates the nN_swapped folder.
    if (!QDir().mkpath(to.path()))
        return false;
    // Optional companions that are absent (.prj, .cpg) are skipped; `QFile::copy` does not
    // overwrite, so a file already at the target fails the copy.
    for (const char* ext : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
        const QString source = from.dir().filePath(from.completeBaseName() + QLatin1String(ext));
        const QString target = to.dir().filePath(to.completeBaseName() + QLatin1String(ext));
        if (QFileInfo::exists(source) && !QFile::copy(source, target))
            return false;
    }
    // Only the copies are opened for writing; the source files stay as they are.
    QFile shx(to.dir().filePath(to.completeBaseName() + QStringLiteral(".shx"))), data(copy);
    if (!shx.open(QIODevice::ReadWrite) || !data.open(QIODevice::ReadWrite))
        return false;
    // A .shx is a 100-byte header followed by one 8-byte entry per record: a big-endian offset and
    // content length, both in 16-bit words. An 8100-byte .shx gives n = 1000. `a` is the
    // zero-based index of the second record.
    const qint64 n = (shx.size() - 100) / 8, a = 1;
    // Reads four bytes at `at` as an unsigned big-endian integer.
    auto big32 = [](const QByteArray& b, int at) {
        return qint64(quint32(uchar(b[at])) << 24 | quint32(uchar(b[at + 1])) << 16 |
                      quint32(uchar(b[at + 2])) << 8 | uchar(b[at + 3]));
    };
    auto putBig32 = [](QByteArray& b, int at, qint64 v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = char((v >> (24 - 8 * k)) & 0xFF);
    };
    // Three records are required; the seek lands on byte 108, the entry of record index 1.
    if (n < 3 || !shx.seek(100 + a * 8))
        return false;
    // The 16 bytes hold the entries of records 1 and 2, back to back.
    QByteArray entries = shx.read(16);
    // Words become bytes through ×2, and +8 adds the 8-byte record header that the content length
    // leaves out. Offset 60 words gives byte 120; content length 64 words gives 128 + 8 = 136
    // bytes.
    const qint64 offsetA = big32(entries, 0) * 2, lengthA = big32(entries, 4) * 2 + 8;
    const qint64 offsetB = big32(entries, 8) * 2, lengthB = big32(entries, 12) * 2 + 8;
    // The swap is made only when the two records lie back to back in the .shp.
    if (entries.size() != 16 || offsetB != offsetA + lengthA || !data.seek(offsetA))
        return false;
    const QByteArray recordA = data.read(lengthA), recordB = data.read(lengthB);
    // B then A fill exactly the span A then B held, so nothing after them moves. Each record keeps
    // its header and record number, so the .shp now stores record 3 before record 2.
    if (!data.seek(offsetA) || data.write(recordB + recordA) != lengthA + lengthB)
        return false;
    // The entries keep their order and lengths and only the offsets change: entry 1 still
    // describes A, now after B. With offsetA = 120 and lengthB = 200, A starts at byte 320, word
    // 160.
    putBig32(entries, 0, (offsetA + lengthB) / 2); // record a now follows record b
    // B takes A's old place.
    putBig32(entries, 8, offsetA / 2);
    // Writes the two changed entries back over the originals.
    return shx.seek(100 + a * 8) && shx.write(entries) == 16;
}

// Runs this same executable with --peak-rss, which `main` sends to `childTask` before anything
// else, so the child holds nothing but its one task.
long childPeakKb(const QString& task, const QString& path) {
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--peak-rss"), task, path});
    // No timeout. A child that does not finish or exits nonzero gives -1; output that is not a
    // number gives 0.
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        return -1;
    return child.readAllStandardOutput().trimmed().toLong();
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    GDALAllRegister();
    // Line buffering, so each line appears as soon as it is printed, also through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QStringList args = app.arguments().mid(1);
    // Child mode is checked first, because a child's arguments are a task and a path, not the
    // options below.
    if (args.value(0) == QLatin1String("--peak-rss"))
        return childTask(args.value(1), args.value(2));
    int rounds = 7;
    // --open-only: the comparisons of the open alone.
    const bool openOnly = args.removeAll(QStringLiteral("--open-only")) > 0;
    // Both mode flags are taken out of the list, so they can appear anywhere among the arguments.
    const bool ordersOnly = args.removeAll(QStringLiteral("--orders-only")) > 0;
    if (const qsizetype at = args.indexOf(QStringLiteral("--rounds")); at >= 0) {
        // A missing or non-numeric value reads as 0, which gives 7; the flag and its value are
        // removed together.
        rounds = std::max(7, args.value(at + 1).toInt());
        args.remove(at, 2);
    }
    // The first remaining argument is always taken as DATADIR, so sizes can only follow it.
    const QString dir = args.isEmpty() ? QStringLiteral("/tmp/bench-buildings") : args.takeFirst();
    QFile paramsFile(dir + QStringLiteral("/params.json"));
    if (!paramsFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "no %s/params.json: run gen_buildings.py %s first\n", qPrintable(dir),
                     qPrintable(dir));
        return 1;
    }
    const QJsonObject params = QJsonDocument::fromJson(paramsFile.readAll()).object();
    // Read as xmin, ymin, xmax, ymax, the order of the `TGIS_Extent` fields.
    const QJsonArray b = params.value(QStringLiteral("box_1pct")).toArray();
    const TGIS_Extent box{b[0].toDouble(), b[1].toDouble(), b[2].toDouble(), b[3].toDouble()};
    QStringList sizes = args;
    // The keys of "files" are the sizes as strings.
    if (sizes.isEmpty())
        sizes = params.value(QStringLiteral("files")).toObject().keys();
    // A numeric sort: as strings, "1000000" would come before "200000".
    std::sort(sizes.begin(), sizes.end(),
              [](const QString& x, const QString& y) { return x.toLongLong() < y.toLongLong(); });

    for (const QString& n : sizes) {
        // A size missing from "files" gives an empty object, and so empty paths.
        const QJsonObject file =
            params.value(QStringLiteral("files")).toObject().value(n).toObject();
        const QString shp = file.value(QStringLiteral("shp")).toString();
        const QString qix = file.value(QStringLiteral("shp_qix")).toString();
        std::printf("\n=== N = %s (%s), %d rounds after one warm-up ===\n", qPrintable(n),
                    qPrintable(shp), rounds);

        // Set by the timed lambdas; after `compare`, they hold the counts of the last run.
        long long ourPoints = 0, ogrPoints = 0, arrowRows = 0;
        if (!ordersOnly) {
            bench::compare(
                "(1a) open",
                {"ours",
                 "TGIS_LayerSHP::Open: geometry into the store's arrays + R-tree, no fields read",
                 [&] {
                     // The temporary layer is destroyed at the end of this statement, so its
                     // teardown is timed along with the open.
                     ourPoints = static_cast<long long>(openOurs(shp)->Geometry().PointCount());
                 }},
                {"OGR loop", "OGR C++ feature loop, attribute fields ignored, vertices counted",
                 [&] { ogrPoints = ogrGeometryLoop(shp); }},
                rounds);
            bench::compare(
                "(1b) open",
                {"ours", "as in (1a)",
                 [&] {
                     ourPoints = static_cast<long long>(openOurs(shp)->Geometry().PointCount());
                 }},
                {"OGR Arrow", "OGR Arrow stream, attribute fields ignored, WKB batches fetched",
                 [&] { arrowRows = ogrArrowGeometry(shp); }},
                rounds);
            // A cross-check that both sides read the same vertices.
            std::printf("  vertices: ours %lld, OGR %lld; Arrow rows %lld\n", ourPoints, ogrPoints,
                        arrowRows);
        }

        // The same features with their records stored in another order (reorder_shp.py):
        // against the file in order, and against the OGR loop on the same file.
        for (const auto& [kind, what] : {std::pair{"swapped", "records 1 and 2 exchanged"},
                                         std::pair{"edited", "1 % of the records moved to the end"},
                                         std::pair{"shuffled", "every record at a random place"}}) {
            // For example DATADIR/n1000_swapped/bldg_1000.shp.
            const QString copy = QStringLiteral("%1/n%2_%3/%4")
                                     .arg(dir, n, QLatin1String(kind), QFileInfo(shp).fileName());
            // Only the swapped copy is made here; the other two must come from reorder_shp.py.
            if (qstrcmp(kind, "swapped") == 0 && !QFileInfo::exists(copy) &&
                !writeSwappedCopy(shp, copy)) {
                std::printf("(1d) cannot write %s\n", qPrintable(copy));
                continue;
            }
            if (!QFileInfo::exists(copy)) {
                std::printf("(1d) no %s: make it with\n  /usr/bin/python3 reorder_shp.py %s %s "
                            "%s\n",
                            qPrintable(copy), qPrintable(shp), qPrintable(copy),
                            qstrcmp(kind, "edited") == 0 ? "--move-to-end 1" : "--shuffle");
                continue;
            }
            long long copyPoints = 0, copyOgrPoints = 0;
            const std::string title = std::string("(1d) open, ") + kind + " (" + what + ")";
            bench::compare((title + ", against the file in order").c_str(),
                           {kind, std::string("as in (1a), on ") + qPrintable(copy),
                            [&] {
                                copyPoints =
                                    static_cast<long long>(openOurs(copy)->Geometry().PointCount());
                            }},
                           {"in order", "as in (1a)",
                            [&] {
                                // Recomputes the in-order count; it is the same figure that (1a)
                                // produced.
                                ourPoints =
                                    static_cast<long long>(openOurs(shp)->Geometry().PointCount());
                            }},
                           rounds);
            // Peak resident size of a child process that only opens the file, the two files
            // in turn, medians.
            std::vector<double> copyKb, inOrderKb, kbRatio;
            // At least three child pairs: 7 rounds give 3 and 10 give 5. In each round the copy is
            // measured just before the file in order.
            for (int r = 0; r < std::max(3, rounds / 2); ++r) {
                copyKb.push_back(double(childPeakKb(QStringLiteral("open"), copy)));
                inOrderKb.push_back(double(childPeakKb(QStringLiteral("open"), shp)));
                // A child that fails gives -1, which enters the figures as it is.
                kbRatio.push_back(copyKb.back() / inOrderKb.back());
            }
            std::printf("  peak resident size: %s %.1f MB, in order %.1f MB; ratio median %.3f "
                        "(%zu rounds)\n",
                        kind, bench::median(copyKb) / 1024, bench::median(inOrderKb) / 1024,
                        bench::median(kbRatio), kbRatio.size());
            // In orders-only mode the OGR comparison is skipped, and the vertex counts are printed
            // here instead.
            if (ordersOnly) {
                std::printf("  vertices: %s %lld, in order %lld\n", kind, copyPoints, ourPoints);
                continue;
            }
            bench::compare((title + ", against the OGR loop").c_str(),
                           {"ours", std::string("as in (1a), on ") + qPrintable(copy),
                            [&] {
                                copyPoints =
                                    static_cast<long long>(openOurs(copy)->Geometry().PointCount());
                            }},
                           {"OGR loop", "as in (1a), on the same file",
                            [&] { copyOgrPoints = ogrGeometryLoop(copy); }},
                           rounds);
            std::printf("  vertices: ours %lld, OGR %lld\n", copyPoints, copyOgrPoints);
        }

        // The encoding, query and memory parts run only when neither mode flag was given.
        if (openOnly || ordersOnly)
            continue;

        // A table that does not say its encoding: the same files linked without the .cpg.
        // Measured while no layer holds the file, so that both sides read it whole.
        QTemporaryDir bare;
        const QFileInfo info(shp);
        // Symbolic links rather than copies, and the .cpg left out, so the table says nothing of
        // its encoding.
        for (const char* ext : {".shp", ".shx", ".dbf", ".prj"})
            QFile::link(info.dir().filePath(info.completeBaseName() + QLatin1String(ext)),
                        bare.filePath(QStringLiteral("bare") + QLatin1String(ext)));
        const QString bareShp = bare.filePath(QStringLiteral("bare.shp"));
        // The layer lives on the stack, so both its open and its close fall inside the timed run.
        // Code page 0 has the layer decide the encoding from the records; 65001 gives it outright.
        auto openBare = [&bareShp](int codePage) {
            TGIS_LayerSHP bareLayer;
            bareLayer.SetPath(bareShp);
            bareLayer.SetCodePage(codePage);
            bareLayer.Open();
        };
        bench::compare(
            "(1c) open of a table that does not say its encoding",
            {"checked",
             "as in (1a), without the .cpg: the text of every record decides the encoding",
             [&] { openBare(0); }},
            {"given", "the same files, the encoding given (CodePage 65001): nothing checked",
             [&] { openBare(65001); }},
            rounds);

        // The query comparisons work on a layer and a dataset opened beforehand.
        const std::unique_ptr<TGIS_LayerSHP> layer = openOurs(shp);
        size_t likeHits = 0;
        long long ogrLikeHits = 0;
        // Opened once, outside the timed lambda, so (2) times the query alone on both sides.
        DatasetPtr likeDs = openOgr(shp);
        OGRLayer* likeLayer = likeDs->GetLayer(0);
        // Keeps only NAME and ignores the geometry as well.
        ignoreFields(likeLayer, "NAME", true);
        bench::compare(
            "(2) NAME Like '%12%' over every shape",
            {"ours",
             "TGIS_LayerVector::Loop(extent, \"NAME Like '%12%'\"): shape handles of the hits",
             [&] {
                 likeHits = layer->Loop(layer->Extent(), QStringLiteral("NAME Like '%12%'")).size();
             }},
            {"OGR",
             "open dataset, only NAME read (geometry ignored), SetAttributeFilter LIKE, FIDs of "
             "the hits",
             [&] {
                 // The filter is set again on every run, and `ResetReading` restarts from the
                 // first feature, so each run reads the whole layer.
                 likeLayer->SetAttributeFilter("NAME LIKE '%12%'");
                 likeLayer->ResetReading();
                 ogrLikeHits = 0;
                 // Every feature returned has a FID of 0 or more, so this counts the hits.
                 for (const auto& f : *likeLayer)
                     ogrLikeHits += f->GetFID() >= 0 ? 1 : 0;
             }},
            rounds);
        std::printf("  hits: ours %zu, OGR %lld\n", likeHits, ogrLikeHits);

        size_t boxHits = 0;
        long long ogrBoxHits = 0;
        // The dataset is opened from the path listed as "shp_qix" for (3).
        DatasetPtr qixDs = openOgr(qix);
        OGRLayer* qixLayer = qixDs->GetLayer(0);
        ignoreFields(qixLayer, nullptr, false);
        const int inner = 20; // one query is quick: each sample times twenty
        bench::compare(
            "(3) extent query over the 1 % box (20 queries per sample)",
            {"ours",
             "TGIS_LayerVector::Loop(box): shape handles of the shapes meeting the box (R-tree)",
             [&] {
                 // All twenty queries use the same box, so `boxHits` keeps the count of the last
                 // one.
                 for (int k = 0; k < inner; ++k)
                     boxHits = layer->Loop(box).size();
             }},
            {"OGR .qix",
             "open dataset with .qix, fields ignored, SetSpatialFilterRect, FIDs of the hits",
             [&] {
                 for (int k = 0; k < inner; ++k) {
                     // The filter and the reading are restarted on each of the twenty queries.
                     qixLayer->SetSpatialFilterRect(box.XMin, box.YMin, box.XMax, box.YMax);
                     qixLayer->ResetReading();
                     ogrBoxHits = 0;
                     for (const auto& f : *qixLayer)
                         ogrBoxHits += f->GetFID() >= 0 ? 1 : 0;
                 }
             }},
            rounds);
        std::printf("  hits: ours %zu (shape extents meeting the box), OGR %lld (geometries "
                    "meeting the box)\n",
                    boxHits, ogrBoxHits);

        // Memory: a child process per task, nothing else in it.
        const long idle = childPeakKb(QStringLiteral("idle"), shp);
        // Each figure comes from its own child process, so the tasks do not share a peak.
        const long ours = childPeakKb(QStringLiteral("open"), shp);
        const long twice = childPeakKb(QStringLiteral("open-twice"), shp);
        const long ogr = childPeakKb(QStringLiteral("ogr"), shp);
        // The shape count comes from the layer opened in this process for the queries.
        const double shapes = double(layer->Geometry().ShapeCount());
        // kB above start-up turned into bytes per shape: with 300000 kB, idle at 100000 kB and
        // 1000000 shapes, that is 200000 × 1024 / 1000000 ≈ 205 bytes.
        auto perShape = [&](long kb) { return (kb - idle) * 1024.0 / shapes; };
        std::printf("(4) peak resident size of a child process doing only the task\n");
        std::printf("  %-34s %8.1f MB\n", "start-up only (GDAL, Qt)", idle / 1024.0);
        std::printf("  %-34s %8.1f MB  (%.0f bytes per shape above start-up)\n", "ours: open",
                    ours / 1024.0, perShape(ours));
        std::printf("  %-34s %8.1f MB  (%.0f bytes per shape above start-up)\n",
                    "ours: two layers on the file", twice / 1024.0, perShape(twice));
        std::printf("  %-34s %8.1f MB  (%.0f bytes per shape above start-up)\n",
                    "OGR loop, fields ignored", ogr / 1024.0, perShape(ogr));
        // `MemoryUsed` is in bytes, as the division by 1048576 for MB shows.
        std::printf("  store: %.1f MB of arrays + index for %.0f shapes (%.0f bytes per shape)\n",
                    layer->Geometry().MemoryUsed() / 1048576.0, shapes,
                    layer->Geometry().MemoryUsed() / shapes);
    }
    return 0;
}
