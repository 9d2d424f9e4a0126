#include "gis/dataset.h"
#include <stdexcept>

void TGIS_DataSet::Open(TGIS_LayerVector* layer, const TGIS_Extent&, int, const QString&) {
    m_layer = layer;
}
void TGIS_DataSet::Close() {
    m_layer = nullptr;
}
const TGIS_DataField& TGIS_DataSet::Field(int i) const {
    return m_fields.at(i);
}
const TGIS_DataField& TGIS_DataSet::FieldByName(const QString& name) const {
    throw std::runtime_error(name.toStdString());
}
qint64 TGIS_DataSet::RecordUid(int) const {
    return 0;
}
QVariant TGIS_DataSet::Value(int, int) const {
    return {};
}
