#include "gis/layer_shp.h"

struct TGIS_LayerSHP::Private {};
TGIS_LayerSHP::TGIS_LayerSHP() : d(std::make_unique<Private>()) {}
TGIS_LayerSHP::~TGIS_LayerSHP() = default;
void TGIS_LayerSHP::Open() {}
QVariant TGIS_LayerSHP::FieldValue(qint64, int) const {
    return {};
}
QString TGIS_LayerSHP::Encoding() const {
    return {};
}
void TGIS_LayerSHP::ImportLayer(const TGIS_LayerVector&) {}
std::vector<qint64> TGIS_LayerSHP::filterByQuery(const GisQuery&, const std::vector<qint64>& c,
                                                 bool) {
    return c;
}
