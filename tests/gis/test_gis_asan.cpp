// The file readers built with AddressSanitizer and UBSan, run over every real test file and
// over damaged copies of them: each must open or raise EGIS_Exception, never touch memory
// it does not own.

#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_shp.h"
#include "gis/map_painter.h"
#include "gis/project_file.h"
#include "gis/template_print.h"
#include "gis/viewer.h"

#include "damaged_photo_view.h"
#include "testsupport.h"

#include <QPainter>
#include <QtTest>

#include <ogr_core.h>

#include <algorithm>
#include <random>

namespace {

// Draws the layer over `area` into a small picture, as the viewer and the printer do.
void draw(TGIS_Layer& layer, const TGIS_Extent& area) {
    QImage picture(64, 48, QImage::Format_ARGB32_Premultiplied);
    const double zoom = area.Width() > 0 ? picture.width() / area.Width() : 1;
    drawMapLayers(picture, {&layer}, area, {area.XMin, area.YMax, zoom, 96}, 1.0 / 1000);
}

// Opens a layer file and reads everything a viewer and the search would read from it.
// Returns false when the reader raised its error (its message in `message`); `silent` tells
// whether a vector layer opened without a shape to show and without a warning.
bool exercise(const QString& path, QString* message = nullptr, bool* silent = nullptr) {
    try {
        std::unique_ptr<TGIS_Layer> layer = OpenLayerFile(path);
        const TGIS_Extent all = layer->Extent();
        if (auto* pixel = dynamic_cast<TGIS_LayerPixel*>(layer.get())) {
            pixel->Params().Pixel.TransparentZones << QStringLiteral("$FFFFFFFF,$FFFFFFFF");
            pixel->Render(all, QSize(37, 23));
            pixel->Render({all.XMin - all.Width(), all.YMin, all.XMin + all.Width() / 3, all.YMax},
                          QSize(5, 300));
            return true;
        }
        auto* vector = dynamic_cast<TGIS_LayerVector*>(layer.get());
        if (!vector)
            return true;
        if (silent)
            *silent = vector->Geometry().PointCount() == 0 && vector->OpenWarning().isEmpty();
        draw(*vector, all);
        const TGIS_Point c = all.Center();
        draw(*vector, {c.X - all.Width() / 50, c.Y - all.Height() / 50, c.X + all.Width() / 50,
                       c.Y + all.Height() / 50});
        for (const TGIS_Shape& s : vector->Loop(all)) {
            s.Centroid();
            s.Area();
            s.Length();
            for (int p = 0; p < s.GetNumParts(); ++p)
                for (int k = 0; k < s.GetPartSize(p); ++k)
                    s.GetPoint3D(p, k);
            for (const TGIS_FieldInfo& f : vector->Fields())
                s.GetField(f.Name);
        }
        if (!vector->Fields().isEmpty()) {
            const QString field = vector->Fields().front().Name;
            vector->Loop(all, QStringLiteral("\"%1\" Like '%1%' OR GIS_UID > 2").arg(field));
            vector->Loop(all, QStringLiteral("\"%1\" IS NULL").arg(field));
        }
        vector->Locate(all.Center(), all.Width() / 10);
        return true;
    } catch (const EGIS_Exception& e) {
        if (message)
            *message = e.message();
        return false;
    }
}

} // namespace

class TestGisAsan : public QObject {
    Q_OBJECT

private slots:
    void realFilesOpen();
    void damagedCopies();
    void projectWithDamagedLayer();
    void nonFiniteCoordinates();
    void manyTinyShapes();
    void damagedPhotos_data();
    void damagedPhotos();

private:
    QTemporaryDir m_dir;
};

void TestGisAsan::realFilesOpen() {
    QDirIterator it(testsupport::realDataDir(), QDir::Files, QDirIterator::Subdirectories);
    int opened = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const QString ext = QFileInfo(path).suffix().toLower();
        if (ext != QLatin1String("shp") && ext != QLatin1String("tif"))
            continue;
        QString message;
        const bool ok = exercise(path, &message);
        // byte_nogeoref.tif is placed by its world file; every real file reads.
        QVERIFY2(ok, qPrintable(path + ": " + message));
        ++opened;
        if (ext != QLatin1String("shp"))
            continue;
        // The same records stored in another order than the index's.
        for (const auto order :
             {testsupport::RecordOrder::Edited, testsupport::RecordOrder::Shuffled}) {
            const QString copy = testsupport::copyShapefileReordered(
                path,
                m_dir.filePath(QStringLiteral("order%1_").arg(int(order)) +
                               QFileInfo(path).fileName()),
                order);
            QVERIFY2(exercise(copy, &message), qPrintable(copy + ": " + message));
        }
    }
    QVERIFY(opened >= 10);
}

void TestGisAsan::damagedCopies() {
    std::mt19937 random(6677);
    QDirIterator it(testsupport::realDataDir(), {QStringLiteral("*.shp"), QStringLiteral("*.tif")},
                    QDir::Files, QDirIterator::Subdirectories);
    int cases = 0, raised = 0;
    while (it.hasNext()) {
        const QFileInfo main(it.next());
        const QFileInfoList parts =
            main.dir().entryInfoList({main.completeBaseName() + ".*"}, QDir::Files);
        for (const QFileInfo& victim : parts) {
            QFile src(victim.filePath());
            QVERIFY(src.open(QIODevice::ReadOnly));
            const QByteArray bytes = src.readAll();
            std::vector<QByteArray> versions;
            for (qsizetype cut : {qsizetype(0), qsizetype(1), qsizetype(31), qsizetype(99),
                                  qsizetype(101), bytes.size() / 2, bytes.size() - 1})
                if (cut >= 0 && cut < bytes.size())
                    versions.push_back(bytes.left(cut));
            for (int k = 0; k < 4; ++k) { // a few bytes overwritten in the header and the body
                QByteArray broken = bytes;
                for (int j = 0; j < 8 && !broken.isEmpty(); ++j) {
                    const qsizetype at = k < 2 ? random() % std::min<qsizetype>(broken.size(), 120)
                                               : random() % broken.size();
                    broken[at] = char(random() & 0xFF);
                }
                versions.push_back(broken);
            }
            for (const QByteArray& version : versions) {
                const QString dir = m_dir.filePath(QStringLiteral("case%1").arg(++cases));
                QDir().mkpath(dir);
                for (const QFileInfo& p : parts)
                    QFile::copy(p.filePath(), dir + "/" + p.fileName());
                QFile out(dir + "/" + victim.fileName());
                QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
                out.write(version);
                out.close();
                QString message;
                bool silent = false;
                const bool shapefile = main.suffix() == QLatin1String("shp");
                if (!exercise(dir + "/" + main.fileName(), &message, &silent)) {
                    ++raised;
                    QVERIFY2(message.contains(main.fileName()), qPrintable(message));
                    QVERIFY2(!shapefile || testsupport::saysWhyInJapanese(message),
                             qPrintable(message));
                } else {
                    QVERIFY2(!shapefile || !silent,
                             qPrintable(victim.fileName() + QStringLiteral(" opened empty")));
                }
            }
        }
    }
    qInfo("%d damaged copies, %d raised an error, the rest opened", cases, raised);
    QVERIFY(raised > 0);
}

// A layer whose records are cut off reads with those records' geometry passed over; one
// whose header is cut off still stops the project with an error naming it.
void TestGisAsan::projectWithDamagedLayer() {
    const QString dir = m_dir.filePath(QStringLiteral("project"));
    QDir().mkpath(dir);
    const QFileInfo poly(testsupport::realData(QStringLiteral("gdal-shp-poly/poly.shp")));
    for (const QFileInfo& p : poly.dir().entryInfoList({QStringLiteral("poly.*")}, QDir::Files)) {
        QFile::copy(p.filePath(), dir + "/good." + p.suffix());
        QFile::copy(p.filePath(), dir + "/bad." + p.suffix());
    }
    QFile project(dir + "/p.ttkproject");
    QVERIFY(project.open(QIODevice::WriteOnly));
    project.write("[Project]\n[Layer]\nPath=good.shp\n[Layer]\nPath=bad.shp\n");
    project.close();
    QFile bad(dir + "/bad.shp");
    QVERIFY(bad.open(QIODevice::ReadWrite));
    QVERIFY(bad.resize(700));
    bad.close();
    {
        const TGIS_Project read = ReadProjectFile(dir + "/p.ttkproject");
        QCOMPARE(read.Layers.size(), size_t(2));
        QVERIFY(read.Layers[0]->OpenWarning().isEmpty());
        const QString warning = read.Layers[1]->OpenWarning();
        QVERIFY2(warning.contains(QStringLiteral("bad.shp")) &&
                     warning.contains(QStringLiteral("9 件")),
                 qPrintable(warning));
        QVERIFY(exercise(dir + "/bad.shp"));
    }
    QVERIFY(bad.open(QIODevice::ReadWrite));
    QVERIFY(bad.resize(60));
    bad.close();
    try {
        ReadProjectFile(dir + "/p.ttkproject");
        QFAIL("a project with an unreadable layer was read");
    } catch (const EGIS_Exception& e) {
        QVERIFY2(e.message().contains(QStringLiteral("bad.shp")), qPrintable(e.message()));
    }
}

// NaN and infinite vertices in every kind of layer: read, drawn, located, queried and printed.
void TestGisAsan::nonFiniteCoordinates() {
    using testsupport::FixtureField;
    const std::vector<FixtureField> fields = {{QStringLiteral("NAME"), FixtureField::Type::Text}};
    const struct {
        const char* name;
        int type;
        std::vector<QString> wkts;
    } layers[] = {
        {"areas",
         wkbPolygon,
         {QStringLiteral("POLYGON((0 0,0 100,nan 50,100 100,inf 50,100 0,0 0))"),
          QStringLiteral("POLYGON((nan nan,-inf 1,inf 2,nan nan))")}},
        {"roads",
         wkbLineString,
         {QStringLiteral("LINESTRING(0 150,inf 150,100 150,nan nan,200 150)"),
          QStringLiteral("LINESTRING(nan 0,-inf 0)")}},
        {"posts",
         wkbPoint,
         {QStringLiteral("POINT(150 50)"), QStringLiteral("POINT(nan 50)"),
          QStringLiteral("POINT(inf -inf)")}},
    };
    for (const auto& l : layers) {
        std::vector<testsupport::FixtureFeature> features;
        for (const QString& wkt : l.wkts)
            features.push_back({wkt, {QStringLiteral("x")}});
        const QString path = testsupport::writeShapefile(
            m_dir.filePath(QLatin1String(l.name) + QStringLiteral(".shp")), l.type, fields,
            features);
        QString message;
        QVERIFY2(exercise(path, &message), qPrintable(message));

        // The viewer's picture, full and zoomed in, and the printed page.
        TGIS_ViewerWnd viewer;
        viewer.resize(120, 90);
        viewer.SetDelayedUpdate(0);
        viewer.Open(path);
        const TGIS_Extent all = viewer.Extent();
        viewer.SetVisibleExtent({all.XMin, all.YMin, all.XMin + 1, all.YMin + 1});
        viewer.Redraw();
        viewer.FullExtent();
        viewer.Redraw();
        QVERIFY(viewer.Locate(all.Center(), all.Width()));
        const QString page = m_dir.filePath(QStringLiteral("page.txt"));
        QFile pageFile(page);
        QVERIFY(pageFile.open(QIODevice::WriteOnly));
        pageFile.write("PAPER=A4\nMAP1=10,10,100,100\n");
        pageFile.close();
        TGIS_TemplatePrint print;
        print.SetTemplatePath(page);
        print.SetGIS_Viewer(1, &viewer);
        QImage paper(105, 148, QImage::Format_RGB32);
        QPainter painter(&paper);
        print.DrawPage(painter, QRectF(QPointF(0, 0), paper.size()), 12.7);
    }
}

// Far more shapes below a pixel than a band of the picture holds before summing them (the
// sums then run on helper threads), lying across the picture's edges and corners and given
// every style: drawn into pictures of several sizes.
void TestGisAsan::manyTinyShapes() {
    for (const TGIS_ShapeType type : {TGIS_ShapeType::Polygon, TGIS_ShapeType::Arc}) {
        TGIS_LayerVector layer;
        std::mt19937 random(6677);
        std::uniform_real_distribution<double> at(-2, 102), size(0, 1.5);
        for (int i = 0; i < 20000; ++i) {
            const double x = at(random), y = at(random), d = size(random);
            TGIS_Shape shape = layer.CreateShape(type);
            shape.Lock(TGIS_Lock::Extent);
            shape.AddPart();
            for (const TGIS_Point& p :
                 std::initializer_list<TGIS_Point>{{x, y}, {x + d, y}, {x + d / 2, y + d}})
                shape.AddPoint(p);
            shape.Unlock();
        }
        for (const int outline : {0, 1, 40}) {
            layer.Params().Area.OutlineWidth = outline;
            layer.Params().Line.Width = std::max(1, outline);
            layer.Params().Area.NoFill = outline == 40;
            for (const QSize size : {QSize(1, 1), QSize(7, 300), QSize(100, 100), QSize(333, 65)}) {
                QImage picture(size, QImage::Format_ARGB32_Premultiplied);
                picture.fill(Qt::white);
                drawVectorLayer(picture, layer, {0, 0, 100, 100},
                                GisViewTransform{0, 100, size.width() / 100.0, 96});
                QImage blank(size, QImage::Format_ARGB32_Premultiplied);
                blank.fill(Qt::white);
                QVERIFY2(picture != blank, qPrintable(QStringLiteral("%1 %2 %3x%4")
                                                          .arg(int(type))
                                                          .arg(outline)
                                                          .arg(size.width())
                                                          .arg(size.height())));
            }
        }
    }
}

void TestGisAsan::damagedPhotos_data() {
    testsupport::addDamagedPhotoRows();
}

// Photos whose headers claim more than their files hold, or whose data is
// broken, drawn by the viewer's decoders: each cannot be shown, and nothing
// reads or writes memory it does not own on the way.
void TestGisAsan::damagedPhotos() {
    testsupport::verifyDamagedPhotoCannotBeShown();
}

QTEST_MAIN(TestGisAsan)
#include "test_gis_asan.moc"
