/*
 * Opens a georeferenced raster through GDAL, checks it, and hands the dataset to a shared photo
 * source that then serves the layer's extent, size and rendering. Open first drops any earlier
 * source and marks the layer unopened, then throws EGIS_Exception with a Japanese message for each
 * rejected case. A file admission is taken before the dataset opens and passed on to the source.
 * Render places the source's partial image on a transparent canvas of the requested size.
 */
#include "gis/layer_pixel.h"

#include "gis/errors.h"
#include "gis/photo_file_pool.h"
#include "gis/shape_geometry.h"

#include <cpl_error.h>
#include <gdal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

struct DatasetCloser {
    void operator()(GDALDatasetH ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, DatasetCloser>;

// A photo set shares one coordinate system, and identifying it takes a
// millisecond of lookups per file: done once per text.
TGIS_CSCoordinateSystem coordinateSystemOf(const QString& wkt) {
    // Shared across all layers and threads, so every lookup and insert happens under the mutex.
    static std::mutex mutex;
    static QHash<QString, TGIS_CSCoordinateSystem> known;
    std::lock_guard lock(mutex);
    auto it = known.find(wkt);
    if (it == known.end()) {
        // Past 64 entries the whole cache is dropped, which keeps its size bounded.
        if (known.size() > 64)
            known.clear();
        it = known.insert(wkt, TGIS_CSCoordinateSystem::FromText(wkt));
    }
    // Returned by value, so the caller's copy stays valid after a later clear.
    return it.value();
}

} // namespace

struct TGIS_LayerPixel::Private {
    std::shared_ptr<gisphoto::Source> source;
};

TGIS_LayerPixel::TGIS_LayerPixel() : d(std::make_unique<Private>()) {}
TGIS_LayerPixel::~TGIS_LayerPixel() = default;

TGIS_Extent TGIS_LayerPixel::Extent() const {
    return d->source ? d->source->extent() : TGIS_Extent::Empty();
}

QSize TGIS_LayerPixel::ImageSize() const {
    return d->source ? QSize(d->source->width(), d->source->height()) : QSize();
}

double TGIS_LayerPixel::PixelSizeX() const {
    return d->source ? d->source->geoTransform()[1] : 0.0;
}

std::shared_ptr<gisphoto::Source> TGIS_LayerPixel::Source() const {
    return d->source;
}

void TGIS_LayerPixel::ReleaseFile() {
    if (d->source)
        d->source->releaseFile();
}

void TGIS_LayerPixel::Open() {
    // Done before any check, so a throw below leaves the layer unopened, with no source and no
    // earlier warning.
    d->source.reset();
    setOpened(false);
    const QString path = Path();
    const QString label = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        throw EGIS_Exception(QStringLiteral("画像ファイル「%1」が見つかりません").arg(label));
    gisgeom::ensureGdal();
    gisphoto::useRasterCacheBudget();
    // The pool makes room before the photo is opened, so that attaching many
    // photos never holds more files open than it allows.
    gisphoto::FileAdmission admission(gisphoto::OpeningDescriptors);
    gisphoto::QuietGdal quiet;
    // While quiet is alive, its first() text is what the failure message reports.
    DatasetPtr ds(GDALOpenEx(QFile::encodeName(path).constData(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                             nullptr, nullptr, nullptr));
    if (!ds)
        throw EGIS_Exception(
            QStringLiteral("画像ファイル「%1」を開けません: %2").arg(label, quiet.first()));
    const int bands = GDALGetRasterCount(ds.get());
    const int w = GDALGetRasterXSize(ds.get()), h = GDALGetRasterYSize(ds.get());
    if (bands < 1 || w <= 0 || h <= 0)
        throw EGIS_Exception(QStringLiteral("画像ファイル「%1」に画素がありません").arg(label));
    double gt[6];
    // GDAL reads GeoTIFF tags and world files (.jgw/.jpgw/.tfw/.tifw/.wld) alike.
    if (GDALGetGeoTransform(ds.get(), gt) != CE_None)
        throw EGIS_Exception(
            QStringLiteral("画像ファイル「%1」に位置情報（ワールドファイル）がありません")
                .arg(label));
    // A world file is read as text: its numbers are checked as a header's are.
    const double right = gt[0] + w * gt[1], bottom = gt[3] + h * gt[5];
    if (!std::all_of(gt, gt + 6, [](double v) { return std::isfinite(v); }) || gt[1] == 0 ||
        gt[5] == 0 || !std::isfinite(right) || !std::isfinite(bottom) || right == gt[0] ||
        bottom == gt[3])
        throw EGIS_Exception(
            QStringLiteral("画像ファイル「%1」の位置情報（ワールドファイル）の値が正しくありません")
                .arg(label));
    // Only north-up images are drawn: no rotation terms, positive pixel width and negative pixel
    // height so rows run downward.
    if (gt[2] != 0 || gt[4] != 0 || gt[1] <= 0 || gt[5] >= 0)
        throw EGIS_Exception(
            QStringLiteral("画像ファイル「%1」の位置情報は回転または反転しているため表示できません")
                .arg(label));
    // A coordinate system set before Open takes precedence over the file's projection.
    if (!CS().IsValid()) {
        const char* wkt = GDALGetProjectionRef(ds.get());
        if (wkt && *wkt)
            SetCS(coordinateSystemOf(QString::fromUtf8(wkt)));
    }
    // release() keeps the DatasetPtr from closing the handle once it is passed to the source.
    d->source = std::make_shared<gisphoto::Source>(path, ds.release(), gt, admission);
    setOpened(true);
}

TGIS_PixelPart TGIS_LayerPixel::RenderPart(const TGIS_Extent& area, const QSize& pixels) const {
    if (!d->source)
        return {};
    return d->source->render(area, pixels, gisphoto::PixelStyle::of(Params().Pixel));
}

QImage TGIS_LayerPixel::Render(const TGIS_Extent& area, const QSize& pixels) const {
    // A degenerate area or an empty pixel size gives a null image, not a blank canvas.
    if (!d->source || area.IsEmpty() || area.Width() <= 0 || area.Height() <= 0 || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const TGIS_PixelPart part = RenderPart(area, pixels);
    if (!part.Image.isNull()) {
        QPainter painter(&image);
        // Source mode copies the part's pixels, alpha included, instead of blending them over the
        // transparent fill.
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(part.Offset, part.Image);
    }
    return image;
}
