// Element search over a large shapefile: the condition found through the
// layer's loop, one value read per hit, the progress form pumped, and the
// result grid filled. Prints the median, minimum and maximum milliseconds of seven runs after
// a warm-up run.
//
//   bench_search [shapes]   (default 200000; run with QT_QPA_PLATFORM=offscreen)

#include "bench_compare.h"
#include "gis/dataset.h"
#include "gis/layer_vector.h"
#include "gis/project_file.h"
#include "search/search_condition.h"
#include "search/search_run.h"
#include "util/progress_form.h"

#include <QApplication>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cpl_string.h>
#include <cstdio>
#include <gdal.h>
#include <ogr_api.h>

namespace {

// Squares on a grid; every tenth is named "...小学校...", the rest "建物n".
QString writeLayer(const QString& dir, int count, const char* encoding) {
    // Registers GDAL's drivers so that the shapefile driver can be looked up by name on the next
    // line.
    GDALAllRegister();
    // The encoding in the file name keeps the UTF-8 and CP932 layers apart inside the one
    // temporary folder.
    const QString path = dir + QStringLiteral("/big_%1.shp").arg(QLatin1String(encoding));
    GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
    GDALDatasetH ds = GDALCreate(driver, path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr);
    // The shapefile driver's ENCODING option sets the DBF encoding. The option list is needed only
    // until the layer is created, so it is freed at once.
    char** options = CSLSetNameValue(nullptr, "ENCODING", encoding);
    OGRLayerH layer = GDALDatasetCreateLayer(ds, "big", nullptr, wkbPolygon, options);
    CSLDestroy(options);
    OGRFieldDefnH name = OGR_Fld_Create("名称", OFTString);
    OGR_Fld_SetWidth(name, 40);
    OGR_L_CreateField(layer, name, TRUE);
    OGR_Fld_Destroy(name);
    OGRFieldDefnH floors = OGR_Fld_Create("階数", OFTInteger);
    OGR_L_CreateField(layer, floors, TRUE);
    OGR_Fld_Destroy(floors);
    // A failed transaction is only reported, and the features are then written without one.
    if (OGR_L_StartTransaction(layer) != OGRERR_NONE)
        std::fprintf(stderr, "no transaction\n");
    // Squares sit in rows of 1000, 20 units apart and 10 wide, so no two touch; for example, i =
    // 1234 gives x = 4680 and y = 20.
    const int side = 1000;
    for (int i = 0; i < count; ++i) {
        OGRFeatureH f = OGR_F_Create(OGR_L_GetLayerDefn(layer));
        const QString text =
            i % 10 == 0 ? QStringLiteral("第%1小学校").arg(i) : QStringLiteral("建物%1").arg(i);
        OGR_F_SetFieldString(f, 0, text.toUtf8().constData());
        // Floors cycle through 0 to 6, so a test for 6 or more matches one shape in seven.
        OGR_F_SetFieldInteger(f, 1, i % 7);
        const double x = (i % side) * 20.0, y = (i / side) * 20.0;
        const QByteArray wkt = QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                                   .arg(x)
                                   .arg(y)
                                   .arg(x + 10)
                                   .arg(y + 10)
                                   .toLatin1();
        OGRGeometryH g = nullptr;
        // The WKT reader takes a char** and moves the pointer past what it parsed; the text itself
        // stays as it is.
        char* cursor = const_cast<char*>(wkt.constData());
        OGR_G_CreateFromWkt(&cursor, nullptr, &g);
        // The feature takes ownership of the geometry, so the geometry is freed together with f
        // below.
        OGR_F_SetGeometryDirectly(f, g);
        if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE)
            std::fprintf(stderr, "feature %d not written\n", i);
        OGR_F_Destroy(f);
    }
    if (OGR_L_CommitTransaction(layer) != OGRERR_NONE)
        std::fprintf(stderr, "commit failed\n");
    // Closing writes the files out, so the reopen in main sees every feature.
    GDALClose(ds);
    return path;
}

void measure(const char* label, TGIS_LayerVector* layer, const QString& field,
             const QString& condition) {
    QTableWidget grid(2, 3);
    int hits = 0;
    // Every timed run fills the same grid, and hits keeps the count from the last run.
    const std::vector<double> ms =
        bench::samples(7, [&] { hits = RunAttributeSearch(&grid, layer, field, condition); });
    const bench::Spread s = bench::spread(ms);
    std::printf("  %-34s %8d hits  median %9.1f ms (min %.1f, max %.1f; %zu runs)\n", label, hits,
                s.median, s.min, s.max, ms.size());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A non-numeric argument reads as 0 and is raised to 1.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200000;
    QTemporaryDir dir;
    // The progress form is a global that the search pumps; it is created before any search and
    // deleted after the last one.
    frmProgress = new TfrmProgress;
    for (const char* encoding : {"UTF-8", "CP932"}) {
        std::unique_ptr<TGIS_Layer> opened = OpenLayerFile(writeLayer(dir.path(), count, encoding));
        if (!opened->IsOpened())
            opened->Open();
        auto* layer = dynamic_cast<TGIS_LayerVector*>(opened.get());
        std::printf("%d shapes, DBF %s\n", count, encoding);
        TGIS_DataSet dataSet;
        dataSet.Open(layer, TGIS_Extent::Empty());
        const QString name = QStringLiteral("名称");
        // Every tenth name holds 小学校, so the default 200000 shapes give 20000 hits.
        measure("contains 小学校 (10%)", layer, name,
                BuildSearchCondition(dataSet, name, 5, QStringLiteral("小学校")));
        // 建物12345 exists only when more than 12345 shapes are written.
        measure("equal, one hit", layer, name,
                BuildSearchCondition(dataSet, name, 0, QStringLiteral("建物12345")));
        // The condition tests 階数, while the value read for each hit is still 名称.
        measure("階数>=6 (1/7)", layer, name,
                BuildSearchCondition(dataSet, QStringLiteral("階数"), 2, QStringLiteral("6")));
        measure("advanced, empty query (all)", layer, name, QString());
    }
    // The form is deleted here, while the QApplication still exists.
    delete frmProgress.data();
    return 0;
}
