// The bundled samples: the generator reproduces the committed folder byte for
// byte, the shapefiles decode in both encodings, the photos sit on their map
// sheets and the starter ini points at them.

#include "testsupport.h"

#include "gis/layer_vector.h"
#include "gis/viewer.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <map>
#include <memory>

using namespace testsupport;

namespace {

// Deleter for DatasetPtr, so GDALClose runs for every dataset opened, including when a failed
// QVERIFY returns early from a test.
struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, DatasetCloser>;

// Gives a null pointer when GDAL cannot open the path as a vector dataset, so callers check it
// with QVERIFY. The path is passed to GDAL as UTF-8 for the Japanese names.
DatasetPtr openVector(const QString& path) {
    return DatasetPtr(
        GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
}

// Hidden files and every subfolder are included, and the list is sorted so that two trees compare
// as plain lists whatever order the iterator visits them in.
QStringList relativeFiles(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    const QDir base(root);
    while (it.hasNext())
        files << base.relativeFilePath(it.next());
    files.sort();
    return files;
}

// An unreadable or missing file yields an empty array, so the failure shows up in the caller's
// comparison instead of here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// For example, 2015 gives sampleDir()/2015, the folder holding that year's project, data and photo
// subfolders.
QString yearFolder(int year) {
    return sampleDir() + QLatin1Char('/') + QString::number(year);
}

// Values of one text field over a layer, decoded by GDAL from the .cpg.
QStringList fieldValues(OGRLayer* layer, const char* field) {
    QStringList values;
    layer->ResetReading();
    const int idx = layer->GetLayerDefn()->GetFieldIndex(field);
    // An unknown field name gives an empty list, so a later contains() check fails rather than
    // reading a bad index.
    if (idx < 0)
        return values;
    // Each feature from GetNextFeature is owned by the unique_ptr and freed every pass; the loop
    // ends when it returns null.
    while (std::unique_ptr<OGRFeature> f{layer->GetNextFeature()})
        values << QString::fromUtf8(f->GetFieldAsString(idx));
    return values;
}

// Splits each line at its first '='; lines with no '=' or starting with one are skipped, section
// headers are ignored, and a repeated key keeps its last value.
std::map<QString, QString> readIni(const QString& path) {
    std::map<QString, QString> values;
    const QString text = QString::fromUtf8(readAll(path));
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0)
            values[line.left(eq)] = line.mid(eq + 1);
    }
    return values;
}

} // namespace

class TestSamples : public QObject {
    Q_OBJECT

private slots:
    // Drivers must be registered before any GDALDataset::Open, or shapefiles and photos would not
    // open.
    void initTestCase() { GDALAllRegister(); }

    // Runs the generator into an empty temporary folder and requires the same file names and the
    // same bytes as the committed samples. A nonzero exit shows the generator's stderr, and the
    // committed files must total under 5 MiB.
    void generatorReproducesCommittedSamples() {
        QTemporaryDir out;
        QVERIFY(out.isValid());
        QProcess gen;
        // MAKE_SAMPLES_PATH is a preprocessor string naming the generator program; the output
        // folder is its only argument.
        gen.start(QStringLiteral(MAKE_SAMPLES_PATH), {out.path()});
        QVERIFY(gen.waitForFinished(120000));
        QCOMPARE(gen.exitStatus(), QProcess::NormalExit);
        QVERIFY2(gen.exitCode() == 0, gen.readAllStandardError().constData());

        const QStringList committed = relativeFiles(sampleDir());
        // The file lists are compared first, so a missing or extra file is reported by name before
        // any content check.
        QCOMPARE(relativeFiles(out.path()), committed);
        qint64 total = 0;
        for (const QString& rel : committed) {
            const QByteArray expected = readAll(sampleDir() + QLatin1Char('/') + rel);
            total += expected.size();
            QVERIFY2(readAll(out.path() + QLatin1Char('/') + rel) == expected,
                     qPrintable(rel + QStringLiteral(" differs from the generator's output")));
        }
        QVERIFY2(total < 5 * 1024 * 1024, "the samples must stay small");
    }

    // One row per layer and year. The counts pin each survey, for example 527 buildings in 2015
    // against 775 in 2024, and the geometry type is stored as an int so QFETCH can carry it.
    void layersOpen_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("geometry");
        QTest::addColumn<int>("count");
        const struct {
            const char* file;
            OGRwkbGeometryType type;
            int count2015, count2024;
        } layers[] = {
            {"zukaku", wkbPolygon, 16, 16},  {"tatemono", wkbPolygon, 527, 775},
            {"douro", wkbLineString, 9, 13}, {"kasen", wkbLineString, 2, 2},
            {"shokasen", wkbPoint, 63, 76},
        };
        for (const auto& l : layers) {
            QTest::addRow("2015 %s", l.file) << 2015 << l.file << int(l.type) << l.count2015;
            QTest::addRow("2024 %s", l.file) << 2024 << l.file << int(l.type) << l.count2024;
        }
    }

    void layersOpen() {
        QFETCH(int, year);
        QFETCH(QString, file);
        QFETCH(int, geometry);
        QFETCH(int, count);
        DatasetPtr ds =
            openVector(yearFolder(year) + QStringLiteral("/data/") + file + QStringLiteral(".shp"));
        QVERIFY(ds);
        OGRLayer* layer = ds->GetLayer(0);
        QVERIFY(layer);
        QCOMPARE(int(layer->GetGeomType()), geometry);
        QCOMPARE(int(layer->GetFeatureCount()), count);
        const OGRSpatialReference* srs = layer->GetSpatialRef();
        QVERIFY(srs);
        // The .prj is ESRI WKT without an authority: PROJ has to recognise it.
        int matches = 0;
        int* confidence = nullptr;
        // GDAL returns the candidate systems best first with a confidence each; only the first is
        // used, and both arrays are released with the GDAL calls that match how they were
        // allocated.
        OGRSpatialReferenceH* found = srs->FindMatches(nullptr, &matches, &confidence);
        // With no match the code is empty, so the comparison with 6677 fails and names the cause.
        const QByteArray code =
            matches > 0 ? OGRSpatialReference::FromHandle(found[0])->GetAuthorityCode(nullptr) : "";
        const int best = matches > 0 ? confidence[0] : 0;
        OSRFreeSRSArray(found);
        CPLFree(confidence);
        QCOMPARE(code, QByteArray("6677"));
        QVERIFY(best >= 70);
    }

    void japaneseAttributes_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<QByteArray>("encoding");
        // The 2015 .cpg says "932" while CPLRecode needs the name "CP932"; 2024 uses UTF-8 for
        // both.
        QTest::newRow("2015 Shift_JIS") << 2015 << QByteArray("932") << QByteArray("CP932");
        QTest::newRow("2024 UTF-8") << 2024 << QByteArray("UTF-8") << QByteArray("UTF-8");
    }

    void japaneseAttributes() {
        QFETCH(int, year);
        QFETCH(QByteArray, cpg);
        QFETCH(QByteArray, encoding);
        const QString data = yearFolder(year) + QStringLiteral("/data/");

        // Every one of the five layers carries a .cpg whose trimmed text is exactly the label for
        // its year.
        for (const char* name : {"zukaku", "tatemono", "douro", "kasen", "shokasen"})
            QCOMPARE(readAll(data + QLatin1String(name) + QStringLiteral(".cpg")).trimmed(), cpg);

        // The DBF really holds the encoding its .cpg names, not just the label.
        const QByteArray townHall = QStringLiteral("みどり町役場").toUtf8();
        // The UTF-8 name is recoded into the year's encoding and looked up in the raw DBF bytes;
        // the caller owns CPLRecode's result, hence the copy and the CPLFree.
        char* recoded = CPLRecode(townHall.constData(), CPL_ENC_UTF8, encoding.constData());
        const QByteArray stored(recoded);
        CPLFree(recoded);
        const QByteArray dbf = readAll(data + QStringLiteral("tatemono.dbf"));
        QVERIFY(dbf.contains(stored));
        // Recoding UTF-8 to UTF-8 changes nothing, so only 2015 can prove the file is not UTF-8
        // under a Shift_JIS label.
        if (year == 2015)
            QVERIFY(!dbf.contains(townHall));

        DatasetPtr buildings = openVector(data + QStringLiteral("tatemono.shp"));
        QVERIFY(buildings);
        OGRLayer* layer = buildings->GetLayer(0);
        OGRFeatureDefn* defn = layer->GetLayerDefn();
        // Field names are given as UTF-8 and must be found after GDAL has decoded the header.
        for (const char* field : {"種別", "階数", "名称", "面積"})
            QVERIFY2(defn->GetFieldIndex(field) >= 0, field);
        const QStringList names = fieldValues(layer, "名称");
        QVERIFY(names.contains(QStringLiteral("みどり町役場")));
        QVERIFY(names.contains(QStringLiteral("みどり小学校")));
        QVERIFY(names.contains(QStringLiteral("中央公民館")));
        // The nursery gave way to the community centre between the surveys.
        QCOMPARE(names.contains(QStringLiteral("みどり保育園")), year == 2015);
        // The community centre must appear only in 2024, the counterpart of the nursery check
        // above.
        QCOMPARE(names.contains(QStringLiteral("みどり町交流センター")), year == 2024);
        const QStringList kindValues = fieldValues(layer, "種別");
        // At least three distinct kinds must occur, and each one must be among the four allowed
        // kinds.
        const QSet<QString> kinds(kindValues.begin(), kindValues.end());
        QVERIFY(kinds.size() >= 3);
        for (const QString& kind : kinds)
            QVERIFY2(QStringList({QStringLiteral("普通建物"), QStringLiteral("堅ろう建物"),
                                  QStringLiteral("普通無壁舎"), QStringLiteral("公共施設")})
                         .contains(kind),
                     qPrintable(kind));

        // Area field agrees with the geometry; floors are whole numbers > 0.
        layer->ResetReading();
        while (std::unique_ptr<OGRFeature> f{layer->GetNextFeature()}) {
            // toPolygon relies on the polygon type that layersOpen checks for this layer; the area
            // must match the stored value within 0.01.
            const auto* poly = f->GetGeometryRef()->toPolygon();
            QVERIFY(qAbs(poly->get_Area() - f->GetFieldAsDouble("面積")) < 0.01);
            QVERIFY(f->GetFieldAsInteger("階数") >= 1);
        }

        DatasetPtr roads = openVector(data + QStringLiteral("douro.shp"));
        QVERIFY(roads);
        const QStringList roadNames = fieldValues(roads->GetLayer(0), "路線名");
        QVERIFY(roadNames.contains(QStringLiteral("国道123号")));
        QVERIFY(roadNames.contains(QStringLiteral("町道川沿線")));
        // This town road appears only in the 2024 survey.
        QCOMPARE(roadNames.contains(QStringLiteral("町道みどりが丘線")), year == 2024);

        DatasetPtr hydrants = openVector(data + QStringLiteral("shokasen.shp"));
        QVERIFY(hydrants);
        const QStringList ids = fieldValues(hydrants->GetLayer(0), "番号");
        // Numbers must be unique, since the set would shrink on a duplicate, and shaped like
        // H-007.
        QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
        for (const QString& id : ids)
            QVERIFY2(QRegularExpression(QStringLiteral("^H-\\d{3}$")).match(id).hasMatch(),
                     qPrintable(id));
        for (const QString& kind : fieldValues(hydrants->GetLayer(0), "種別"))
            QVERIFY(kind == QStringLiteral("地下式") || kind == QStringLiteral("地上式"));
    }

    void photosLieOnTheirSheets_data() {
        QTest::addColumn<int>("year");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("worldFile");
        // Each year's photos come in a different format with its own world-file extension.
        QTest::newRow("2015 JPG") << 2015 << QStringLiteral(".jpg") << QStringLiteral(".jgw");
        QTest::newRow("2024 TIF") << 2024 << QStringLiteral(".tif") << QStringLiteral(".tfw");
    }

    // For every sheet polygon, the photo named by its 図郭No field must have three bands, and its
    // georeferenced corners must equal the polygon's envelope.
    void photosLieOnTheirSheets() {
        QFETCH(int, year);
        QFETCH(QString, extension);
        QFETCH(QString, worldFile);
        DatasetPtr sheets = openVector(yearFolder(year) + QStringLiteral("/data/zukaku.shp"));
        QVERIFY(sheets);
        OGRLayer* layer = sheets->GetLayer(0);
        int seen = 0;
        while (std::unique_ptr<OGRFeature> f{layer->GetNextFeature()}) {
            const QString number = QString::fromUtf8(f->GetFieldAsString("図郭No"));
            OGREnvelope env;
            f->GetGeometryRef()->getEnvelope(&env);
            const QString photo = yearFolder(year) + QStringLiteral("/photo/") + number;

            DatasetPtr raster(GDALDataset::Open((photo + extension).toUtf8().constData(),
                                                GDAL_OF_RASTER | GDAL_OF_READONLY));
            QVERIFY2(raster, qPrintable(photo + extension));
            QCOMPARE(raster->GetRasterCount(), 3);
            // gt[0] and gt[3] are the top-left corner, gt[1] the pixel width and gt[5] the pixel
            // height, negative for north-up. The right edge is therefore gt[0] + gt[1] × width.
            double gt[6];
            QCOMPARE(raster->GetGeoTransform(gt), CE_None);
            QCOMPARE(gt[0], env.MinX);
            QCOMPARE(gt[3], env.MaxY);
            QCOMPARE(gt[0] + gt[1] * raster->GetRasterXSize(), env.MaxX);
            QCOMPARE(gt[3] + gt[5] * raster->GetRasterYSize(), env.MinY);

            // The world file names the centre of the top-left pixel.
            const QList<QByteArray> lines = readAll(photo + worldFile).trimmed().split('\n');
            QCOMPARE(lines.size(), 6);
            QCOMPARE(lines[0].trimmed().toDouble(), gt[1]);
            QCOMPARE(lines[3].trimmed().toDouble(), gt[5]);
            QCOMPARE(lines[4].trimmed().toDouble(), env.MinX + gt[1] / 2);
            QCOMPARE(lines[5].trimmed().toDouble(), env.MaxY + gt[5] / 2);
            ++seen;
        }
        // Each year has 16 sheets, and every one must have reached the checks above.
        QCOMPARE(seen, 16);
    }

    // The unfilled sheet frames lie beneath the map, so a click on a building
    // finds the building, not the sheet around it.
    void clickFindsTheBuildingBeforeItsSheet_data() {
        QTest::addColumn<QString>("project");
        QTest::newRow("2015") << QStringLiteral("2015/town_2015.ttkgp");
        QTest::newRow("2024") << QStringLiteral("2024/town_2024.ttkproject");
    }

    void clickFindsTheBuildingBeforeItsSheet() {
        QFETCH(QString, project);
        TGIS_ViewerWnd viewer;
        viewer.resize(400, 300);
        viewer.Open(sampleDir() + QLatin1Char('/') + project);
        // The layer named 建物 must be a vector layer, and the first entry of Items() must be the
        // sheet layer 図郭.
        auto* buildings = dynamic_cast<TGIS_LayerVector*>(viewer.Get(QStringLiteral("建物")));
        QVERIFY(buildings);
        QCOMPARE(viewer.Items().front()->Name(), QStringLiteral("図郭"));
        const TGIS_Shape building = buildings->GetShape(1);
        QVERIFY(building);
        // Locate at the first building's centroid with tolerance 0.01 must return a shape from the
        // buildings layer itself.
        const TGIS_Shape hit = viewer.Locate(building.Centroid(), 0.01);
        QVERIFY(hit);
        QCOMPARE(hit.Layer(), buildings);
    }

    // Each project must begin with '#' or '[', declare CS=EPSG:6677, have exactly five Path= lines
    // that are relative and exist beside the project, and name a 図郭 layer.
    void projectsAndIniPointAtTheData() {
        const struct {
            int year;
            const char* project;
        } projects[] = {{2015, "town_2015.ttkgp"}, {2024, "town_2024.ttkproject"}};
        for (const auto& p : projects) {
            const QString folder = yearFolder(p.year);
            const QString text =
                QString::fromUtf8(readAll(folder + QLatin1Char('/') + QLatin1String(p.project)));
            QVERIFY(text.startsWith(QStringLiteral("#")) || text.startsWith(QStringLiteral("[")));
            QVERIFY(text.contains(QStringLiteral("\nCS=EPSG:6677\n")));
            int paths = 0;
            for (const QString& line : text.split(QLatin1Char('\n'))) {
                if (!line.startsWith(QStringLiteral("Path=")))
                    continue;
                ++paths;
                const QString rel = line.mid(5);
                QVERIFY2(!QDir::isAbsolutePath(rel), qPrintable(rel));
                QVERIFY2(QFile::exists(folder + QLatin1Char('/') + rel), qPrintable(rel));
            }
            QCOMPARE(paths, 5);
            QVERIFY(text.contains(QStringLiteral("\nName=図郭\n")));
        }

        // With the placeholder replaced the way scripts/run.sh does, each
        // window's settings reach a photo of every sheet.
        const auto ini = readIni(sampleDir() + QStringLiteral("/quenlow_sync.ini"));
        QVERIFY(
            readAll(sampleDir() + QStringLiteral("/quenlow_sync.ini")).startsWith("[作業環境]\n"));
        // The keys use full-width digits and a full-width colon. Window １ pairs with JPG and 2015,
        // window ２ with TIF and 2024.
        for (const QString& n : {QStringLiteral("１"), QStringLiteral("２")}) {
            const QString k = QStringLiteral("航空写真自動表示") + n + QStringLiteral("：");
            QCOMPARE(ini.at(k + QStringLiteral("レイヤー名")), QStringLiteral("図郭"));
            const QString field = ini.at(k + QStringLiteral("フィールド名"));
            QString folder = ini.at(k + QStringLiteral("フォルダ名"));
            QVERIFY(folder.startsWith(QStringLiteral("@SAMPLE_DIR@/")));
            folder.replace(QStringLiteral("@SAMPLE_DIR@"), sampleDir());
            const QString ext = ini.at(k + QStringLiteral("ファイル拡張子"));
            QCOMPARE(ext,
                     n == QStringLiteral("１") ? QStringLiteral("JPG") : QStringLiteral("TIF"));
            bool ok = false;
            // toInt reports failure through ok; a non-number gives 0 and fails both tests.
            QVERIFY(ini.at(k + QStringLiteral("縮尺")).toInt(&ok) >= 5000 && ok);

            const int year = n == QStringLiteral("１") ? 2015 : 2024;
            DatasetPtr sheets = openVector(yearFolder(year) + QStringLiteral("/data/zukaku.shp"));
            QVERIFY(sheets);
            // The field name comes from the ini, so a wrong name yields no numbers and the count
            // of 16 fails.
            const QStringList numbers =
                fieldValues(sheets->GetLayer(0), field.toUtf8().constData());
            QCOMPARE(numbers.size(), 16);
            for (const QString& number : numbers)
                QVERIFY2(QFile::exists(folder + QLatin1Char('/') + number + QLatin1Char('.') +
                                       ext.toLower()),
                         qPrintable(number));
        }
    }
};

QTEST_MAIN(TestSamples)
#include "test_samples.moc"
