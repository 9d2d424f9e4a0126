#include "gis/layer_vector.h"

TGIS_Extent TGIS_GeometryStore::Extent() const {
    return TGIS_Extent::Empty();
}
size_t TGIS_GeometryStore::MemoryUsed() const {
    return 0;
}
void TGIS_GeometryStore::Query(const TGIS_Extent&, std::vector<uint32_t>& out) const {
    out.clear();
}
void TGIS_GeometryStore::BuildIndex() const {}

TGIS_LayerVector::TGIS_LayerVector() = default;
TGIS_LayerVector::~TGIS_LayerVector() = default;
TGIS_Extent TGIS_LayerVector::Extent() const {
    return m_store.Extent();
}
void TGIS_LayerVector::Open() {
    setOpened(true);
}
TGIS_Shape TGIS_LayerVector::CreateShape(TGIS_ShapeType, TGIS_DimensionType) {
    return {};
}
TGIS_Shape TGIS_LayerVector::GetShape(qint64) {
    return {};
}
qint64 TGIS_LayerVector::GetLastUid() const {
    return 0;
}
qint64 TGIS_LayerVector::ShapeCount() const {
    return 0;
}
int TGIS_LayerVector::FindField(const QString&) const {
    return -1;
}
void TGIS_LayerVector::AddField(const QString&, TGIS_FieldType, int, int) {}
QVariant TGIS_LayerVector::FieldValue(qint64, int) const {
    return {};
}
void TGIS_LayerVector::SetFieldValue(qint64, int, const QVariant&) {}
std::vector<TGIS_Shape> TGIS_LayerVector::Loop(const TGIS_Extent&, const QString&) {
    return {};
}
TGIS_Shape TGIS_LayerVector::Locate(const TGIS_Point&, double) {
    return {};
}
void TGIS_LayerVector::DeselectAll() {}
void TGIS_LayerVector::FlashShape(qint64, int, int) {}
void TGIS_LayerVector::ExportLayer(TGIS_LayerVector*, const TGIS_Extent&, TGIS_ShapeType,
                                   const QString&, bool) {}
void TGIS_LayerVector::ImportLayer(const TGIS_LayerVector&) {}
std::vector<qint64> TGIS_LayerVector::filterByQuery(const GisQuery&, const std::vector<qint64>& c,
                                                    bool) {
    return c;
}
void TGIS_LayerVector::clearValues() {}
QVariant TGIS_LayerVector::systemFieldValue(qint64, const QString&) const {
    return {};
}
