#include "gis/legend.h"

#include "gis/viewer.h"

#include <QTreeWidget>
#include <QVBoxLayout>

TGIS_ControlLegend::TGIS_ControlLegend(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tree = new QTreeWidget(this);
    layout->addWidget(m_tree);
}
TGIS_ControlLegend::~TGIS_ControlLegend() = default;
TGIS_ViewerWnd* TGIS_ControlLegend::GIS_Viewer() const {
    return m_viewer;
}
void TGIS_ControlLegend::SetGIS_Viewer(TGIS_ViewerWnd* viewer) {
    m_viewer = viewer;
}
void TGIS_ControlLegend::SetMode(TGIS_ControlLegendMode mode) {
    m_mode = mode;
}
void TGIS_ControlLegend::SetOptions(TGIS_ControlLegendOptions options) {
    m_options = options;
}
TGIS_Layer* TGIS_ControlLegend::GIS_Layer() const {
    return nullptr;
}
void TGIS_ControlLegend::SetGIS_Layer(TGIS_Layer*) {}
void TGIS_ControlLegend::Rebuild() {}
void TGIS_ControlLegend::onCurrentItemChanged(QTreeWidgetItem*) {}
void TGIS_ControlLegend::onItemChanged(QTreeWidgetItem*, int) {}
void TGIS_ControlLegend::onRowsMoved() {}
TGIS_Layer* TGIS_ControlLegend::layerOf(const QTreeWidgetItem*) const {
    return nullptr;
}
QTreeWidgetItem* TGIS_ControlLegend::itemOf(const TGIS_Layer*) const {
    return nullptr;
}
