#include "gis/layer_pixel.h"

struct TGIS_LayerPixel::Private {};
TGIS_LayerPixel::TGIS_LayerPixel() : d(std::make_unique<Private>()) {}
TGIS_LayerPixel::~TGIS_LayerPixel() = default;
TGIS_Extent TGIS_LayerPixel::Extent() const {
    return TGIS_Extent::Empty();
}
void TGIS_LayerPixel::Open() {}
QSize TGIS_LayerPixel::ImageSize() const {
    return {};
}
double TGIS_LayerPixel::PixelSizeX() const {
    return 0;
}
QImage TGIS_LayerPixel::Render(const TGIS_Extent&, const QSize&) const {
    return {};
}
