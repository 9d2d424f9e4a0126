#include "gis/layer_pixel.h"

#include "gis/errors.h"
#include "gis/shape_geometry.h"

#include <cpl_error.h>
#include <gdal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

struct DatasetCloser {
    void operator()(GDALDatasetH ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, DatasetCloser>;

// Silences GDAL while it lives and keeps its first failure.
class QuietGdal {
public:
    QuietGdal() { CPLPushErrorHandlerEx(&QuietGdal::handler, this); }
    ~QuietGdal() { CPLPopErrorHandler(); }
    QuietGdal(const QuietGdal&) = delete;
    QuietGdal& operator=(const QuietGdal&) = delete;
    QString first() const { return m_first; }

private:
    static void CPL_STDCALL handler(CPLErr err, CPLErrorNum, const char* msg) {
        auto* self = static_cast<QuietGdal*>(CPLGetErrorHandlerUserData());
        if (self && err >= CE_Failure && self->m_first.isEmpty())
            self->m_first = QString::fromUtf8(msg ? msg : "");
    }
    QString m_first;
};

// A colour of a transparent zone: "$AARRGGBB" (Delphi hex), "0x..", "#RRGGBB" or decimal.
bool parseZoneColour(QString text, QRgb& out) {
    text = text.trimmed();
    bool ok = false;
    qulonglong v = 0;
    if (text.startsWith(QLatin1Char('$')) || text.startsWith(QLatin1Char('#')))
        v = text.mid(1).toULongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else
        v = text.toULongLong(&ok, 10);
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    out = static_cast<QRgb>(v);
    return true;
}

struct Zone {
    int rMin, rMax, gMin, gMax, bMin, bMax;
    bool contains(int r, int g, int b) const {
        return r >= rMin && r <= rMax && g >= gMin && g <= gMax && b >= bMin && b <= bMax;
    }
};

std::vector<Zone> parseZones(const QStringList& entries) {
    std::vector<Zone> zones;
    for (const QString& entry : entries) {
        const QStringList parts = entry.split(QLatin1Char(','));
        if (parts.size() != 2)
            continue;
        QRgb a, b;
        if (!parseZoneColour(parts[0], a) || !parseZoneColour(parts[1], b))
            continue;
        zones.push_back({std::min(qRed(a), qRed(b)), std::max(qRed(a), qRed(b)),
                         std::min(qGreen(a), qGreen(b)), std::max(qGreen(a), qGreen(b)),
                         std::min(qBlue(a), qBlue(b)), std::max(qBlue(a), qBlue(b))});
    }
    return zones;
}

} // namespace

struct TGIS_LayerPixel::Private {
    DatasetPtr dataset;
    int width = 0, height = 0;
    double gt[6] = {0, 1, 0, 0, 0, -1};
    TGIS_Extent extent = TGIS_Extent::Empty();
};

TGIS_LayerPixel::TGIS_LayerPixel() : d(std::make_unique<Private>()) {}
TGIS_LayerPixel::~TGIS_LayerPixel() = default;

TGIS_Extent TGIS_LayerPixel::Extent() const {
    return d->extent;
}

QSize TGIS_LayerPixel::ImageSize() const {
    return {d->width, d->height};
}

double TGIS_LayerPixel::PixelSizeX() const {
    return d->dataset ? d->gt[1] : 0.0;
}

void TGIS_LayerPixel::Open() {
    d->dataset.reset();
    d->extent = TGIS_Extent::Empty();
    setOpened(false);
    const QString path = Path();
    const QString label = QDir::toNativeSeparators(path);
    if (!QFileInfo(path).isFile())
        throw EGIS_Exception(QStringLiteral("画像ファイル「%1」が見つかりません").arg(label));
    gisgeom::ensureGdal();
    QuietGdal quiet;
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
    if (gt[2] != 0 || gt[4] != 0 || gt[1] <= 0 || gt[5] >= 0)
        throw EGIS_Exception(
            QStringLiteral("画像ファイル「%1」の位置情報は回転または反転しているため表示できません")
                .arg(label));
    if (!CS().IsValid()) {
        const char* wkt = GDALGetProjectionRef(ds.get());
        if (wkt && *wkt)
            SetCS(TGIS_CSCoordinateSystem::FromText(QString::fromUtf8(wkt)));
    }
    std::copy(gt, gt + 6, d->gt);
    d->width = w;
    d->height = h;
    d->extent = {gt[0], gt[3] + h * gt[5], gt[0] + w * gt[1], gt[3]};
    d->dataset = std::move(ds);
    setOpened(true);
}

QImage TGIS_LayerPixel::Render(const TGIS_Extent& area, const QSize& pixels) const {
    if (!d->dataset || area.IsEmpty() || area.Width() <= 0 || area.Height() <= 0 ||
        pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const TGIS_Extent covered{
        std::max(area.XMin, d->extent.XMin), std::max(area.YMin, d->extent.YMin),
        std::min(area.XMax, d->extent.XMax), std::min(area.YMax, d->extent.YMax)};
    if (covered.IsEmpty() || covered.Width() <= 0 || covered.Height() <= 0)
        return image;

    // Output pixels whose centres fall on the picture.
    const double sx = pixels.width() / area.Width(); // output pixels per map unit
    const double sy = pixels.height() / area.Height();
    const int dx0 = std::max(0, static_cast<int>(std::ceil((covered.XMin - area.XMin) * sx - 0.5)));
    const int dx1 = std::min(pixels.width(),
                             static_cast<int>(std::ceil((covered.XMax - area.XMin) * sx - 0.5)));
    const int dy0 = std::max(0, static_cast<int>(std::ceil((area.YMax - covered.YMax) * sy - 0.5)));
    const int dy1 = std::min(pixels.height(),
                             static_cast<int>(std::ceil((area.YMax - covered.YMin) * sy - 0.5)));
    const int bw = dx1 - dx0, bh = dy1 - dy0;
    if (bw <= 0 || bh <= 0)
        return image;
    // Source window matching those output pixels exactly (fractional picture pixels).
    const double mx0 = area.XMin + dx0 / sx, mx1 = area.XMin + dx1 / sx;
    const double my0 = area.YMax - dy0 / sy, my1 = area.YMax - dy1 / sy;
    double px0 = (mx0 - d->gt[0]) / d->gt[1], px1 = (mx1 - d->gt[0]) / d->gt[1];
    double py0 = (my0 - d->gt[3]) / d->gt[5], py1 = (my1 - d->gt[3]) / d->gt[5];
    px0 = std::clamp(px0, 0.0, double(d->width));
    px1 = std::clamp(px1, 0.0, double(d->width));
    py0 = std::clamp(py0, 0.0, double(d->height));
    py1 = std::clamp(py1, 0.0, double(d->height));
    const int xoff = static_cast<int>(std::floor(px0)), yoff = static_cast<int>(std::floor(py0));
    const int xsize =
        std::max(1, std::min(d->width - xoff, static_cast<int>(std::ceil(px1)) - xoff));
    const int ysize =
        std::max(1, std::min(d->height - yoff, static_cast<int>(std::ceil(py1)) - yoff));

    GDALDatasetH ds = d->dataset.get();
    const int bands = GDALGetRasterCount(ds);
    GDALRasterBandH first = GDALGetRasterBand(ds, 1);
    GDALColorTableH palette = GDALGetRasterColorInterpretation(first) == GCI_PaletteIndex
                                  ? GDALGetRasterColorTable(first)
                                  : nullptr;
    int bandMap[4] = {1, 2, 3, 4};
    int readBands = 1;
    bool hasAlpha = false;
    if (!palette && bands >= 3) {
        readBands = 3;
        if (bands >= 4 &&
            GDALGetRasterColorInterpretation(GDALGetRasterBand(ds, 4)) == GCI_AlphaBand) {
            readBands = 4;
            hasAlpha = true;
        }
    }
    // Bytes R,G,B,A per output pixel; GDAL picks overviews (and JPEG's reduced decoding)
    // when the buffer is smaller than the window, so a large picture is never read whole.
    std::vector<uint8_t> buffer(static_cast<size_t>(bw) * bh * 4, 255);
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.eResampleAlg = (px1 - px0) > bw * 1.5 ? GRIORA_Average : GRIORA_NearestNeighbour;
    extra.bFloatingPointWindowValidity = TRUE;
    extra.dfXOff = px0;
    extra.dfYOff = py0;
    extra.dfXSize = std::max(px1 - px0, 1e-9);
    extra.dfYSize = std::max(py1 - py0, 1e-9);
    QuietGdal quiet;
    const CPLErr err =
        GDALDatasetRasterIOEx(ds, GF_Read, xoff, yoff, xsize, ysize, buffer.data(), bw, bh,
                              GDT_Byte, readBands, bandMap, 4, 4 * bw, 1, &extra);
    if (err != CE_None)
        return image;

    const auto adjust = [](int v, int percent) {
        return std::clamp(v + std::clamp(percent, -100, 100) * 255 / 100, 0, 255);
    };
    const auto& px = Params().Pixel;
    const std::vector<Zone> zones = parseZones(px.TransparentZones);
    const bool adjusting = px.Red != 0 || px.Green != 0 || px.Blue != 0;
    for (int y = 0; y < bh; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(dy0 + y)) + dx0;
        const uint8_t* src = buffer.data() + static_cast<size_t>(y) * bw * 4;
        for (int x = 0; x < bw; ++x, src += 4) {
            int r, g, b, a = hasAlpha ? src[3] : 255;
            if (palette) {
                const GDALColorEntry* c = GDALGetColorEntry(palette, src[0]);
                r = c ? c->c1 : 0;
                g = c ? c->c2 : 0;
                b = c ? c->c3 : 0;
                a = c ? c->c4 : 0;
            } else if (readBands == 1) {
                r = g = b = src[0];
            } else {
                r = src[0];
                g = src[1];
                b = src[2];
            }
            bool transparent = a == 0;
            for (const Zone& z : zones) {
                if (z.contains(r, g, b)) {
                    transparent = true;
                    break;
                }
            }
            if (transparent) {
                line[x] = 0;
                continue;
            }
            if (adjusting) {
                r = adjust(r, px.Red);
                g = adjust(g, px.Green);
                b = adjust(b, px.Blue);
            }
            line[x] = qPremultiply(qRgba(r, g, b, a));
        }
    }
    return image;
}
