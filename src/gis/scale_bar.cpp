#include "gis/scale_bar.h"

#include "gis/viewer.h"

TGIS_ControlScale::TGIS_ControlScale(QWidget* parent) : QWidget(parent) {}
TGIS_ControlScale::~TGIS_ControlScale() = default;
TGIS_ViewerWnd* TGIS_ControlScale::GIS_Viewer() const {
    return m_viewer;
}
void TGIS_ControlScale::SetGIS_Viewer(TGIS_ViewerWnd* viewer) {
    m_viewer = viewer;
}
void TGIS_ControlScale::SetUnitsEPSG(int epsg) {
    m_unitsEpsg = epsg;
}
void TGIS_ControlScale::SetTransparent(bool transparent) {
    m_transparent = transparent;
}
QSize TGIS_ControlScale::sizeHint() const {
    return {150, 30};
}
void TGIS_ControlScale::paintEvent(QPaintEvent*) {}
void TGIS_ControlScale::resizeEvent(QResizeEvent*) {}
void TGIS_ControlScale::recompute() {}
