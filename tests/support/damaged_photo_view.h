#pragma once

// Shows a damaged photo through the real viewer: included by the photo tests
// and by the sanitizer build, each with its own build of the map component.

#include "damaged_photos.h"

#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"
#include "gis/viewer.h"

#include "gis/photo_memory.h"

#include <sys/resource.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace testsupport {

// A photo layer of the file at `path` (a TIFF layer for .tif, else JPEG), not opened.
inline std::unique_ptr<TGIS_LayerPixel> photoLayer(const QString& path, const QString& name) {
    std::unique_ptr<TGIS_LayerPixel> layer;
    if (path.endsWith(QLatin1String(".tif")))
        layer = std::make_unique<TGIS_LayerTIFF>();
    else
        layer = std::make_unique<TGIS_LayerJPG>();
    layer->SetPath(path);
    layer->SetName(name);
    return layer;
}

// A vector layer of one polygon outlined in red, 3 pixels wide, around `e`.
inline std::unique_ptr<TGIS_LayerVector> redFrame(const TGIS_Extent& e) {
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(QStringLiteral("frame"));
    layer->Params().Area.NoFill = true;
    layer->Params().Area.OutlineColor = QColor(255, 0, 0);
    layer->Params().Area.OutlineWidth = 3;
    TGIS_Shape shape = layer->CreateShape(TGIS_ShapeType::Polygon);
    shape.Lock(TGIS_Lock::Extent);
    shape.AddPart();
    for (const TGIS_Point& p :
         {TGIS_Point{e.XMin, e.YMin}, TGIS_Point{e.XMin, e.YMax}, TGIS_Point{e.XMax, e.YMax},
          TGIS_Point{e.XMax, e.YMin}, TGIS_Point{e.XMin, e.YMin}})
        shape.AddPoint(p);
    shape.Unlock();
    return layer;
}

// What the viewer made of a damaged photo.
struct DamagedPhotoView {
    QString refused;         // the layer's error when it would not open
    bool complete = false;   // the picture completed
    bool frameDrawn = false; // the vector layer above the photo is in the picture
    QString failure;         // why the photo cannot be shown, as its source keeps it
};

// Shows the photo at `path` with a red vector frame around it in a viewer of
// 300 x 200 pixels: the photo filling the view or, `reduced`, a few pixels
// wide in the middle (so that it is read as a reduced copy). Waits for the
// picture to complete.
inline DamagedPhotoView showDamagedPhoto(const QString& path, bool reduced) {
    DamagedPhotoView seen;
    TGIS_ViewerWnd viewer;
    viewer.resize(300, 200);
    std::unique_ptr<TGIS_LayerPixel> photo = photoLayer(path, QStringLiteral("photo"));
    TGIS_LayerPixel* pixel = photo.get();
    // A photo refused when opened leaves the frame where it would have been.
    TGIS_Extent e{0, 0, 64, 64};
    try {
        viewer.Add(std::move(photo));
        e = pixel->Extent();
    } catch (const EGIS_Exception& error) {
        seen.refused = error.what();
        pixel = nullptr;
    }
    viewer.Add(redFrame(e));
    // A photo far wider than high (or the other way) is looked at by its
    // top-left square, where some of its rows show.
    const double side = std::min(e.Width(), e.Height());
    e = {e.XMin, e.YMax - side, e.XMin + side, e.YMax};
    const double margin = reduced ? 40 : 0.05;
    viewer.SetVisibleExtent({e.XMin - e.Width() * margin, e.YMin - e.Height() * margin,
                             e.XMax + e.Width() * margin, e.YMax + e.Height() * margin});
    viewer.Redraw();
    QElapsedTimer clock;
    clock.start();
    while (!viewer.IsPictureComplete() && clock.elapsed() < 60000)
        QTest::qWait(5);
    seen.complete = viewer.IsPictureComplete();
    const QImage picture = viewer.MapPicture();
    const QPoint corner = viewer.MapToScreen({e.XMin, e.YMax});
    for (int dy = -2; dy <= 2 && !seen.frameDrawn; ++dy)
        for (int dx = -2; dx <= 2 && !seen.frameDrawn; ++dx)
            if (picture.valid(corner + QPoint(dx, dy)) &&
                QColor(picture.pixel(corner + QPoint(dx, dy))) == QColor(255, 0, 0))
                seen.frameDrawn = true;
    seen.failure = pixel && pixel->Source() ? pixel->Source()->failure() : QString();
    return seen;
}

// The rows of a damaged-photo test: every damage, shown at full size and reduced.
inline void addDamagedPhotoRows() {
    QTest::addColumn<PhotoDamage>("damage");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<bool>("tooLarge");
    QTest::addColumn<bool>("reduced");
    for (const PhotoDamageCase& c : photoDamages())
        for (const bool reduced : {false, true})
            QTest::newRow(qPrintable(
                c.name + (reduced ? QStringLiteral(", reduced") : QStringLiteral(", full size"))))
                << c.damage << c.opens << c.tooLarge << reduced;
}

// The most memory the process has held at one time so far, in bytes.
inline qint64 peakMemoryBytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return qint64(usage.ru_maxrss) * 1024;
}

// What no damaged photo may take the test process to.
constexpr qint64 DamagedPhotoMemoryBound = 1LL << 30;

// The check of a row of addDamagedPhotoRows: the photo cannot be shown (it
// opens and its decode keeps the reason, damaged or too large for the decode
// budget, or opening it is refused), the picture completes with the vector
// layer drawn, the process never held a gigabyte, and the program goes on.
inline void verifyDamagedPhotoCannotBeShown() {
    QFETCH(PhotoDamage, damage);
    QFETCH(bool, opens);
    QFETCH(bool, tooLarge);
    QFETCH(bool, reduced);
    QTemporaryDir dir;
    const QString path = writeDamagedPhoto(dir.path(), damage);
    const DamagedPhotoView seen = showDamagedPhoto(path, reduced);
    QVERIFY2(seen.refused.isEmpty() == opens, qPrintable(seen.refused));
    QVERIFY(seen.complete);
    QVERIFY(seen.frameDrawn);
    QCOMPARE(seen.failure.isEmpty(), !opens);
    if (opens)
        QCOMPARE(seen.failure == gisphoto::tooLargeForBudget(), tooLarge);
    QVERIFY2(peakMemoryBytes() < DamagedPhotoMemoryBound,
             qPrintable(QStringLiteral("peak %1 MB").arg(peakMemoryBytes() >> 20)));
}

} // namespace testsupport
