/*
 * Setters that change drawing state ask the owning viewer to redraw only on a real change; z-order
 * is kept by the owner.
 */
#include "gis/layer.h"

#include <algorithm>

bool TGIS_ParamsSection::InScale(double scale) const {
    if (MinScale > 0 && scale < MinScale)
        return false;
    if (MaxScale > 0 && scale > MaxScale)
        return false;
    return true;
}

void TGIS_Layer::SetActive(bool active) {
    if (m_active == active)
        return;
    m_active = active;
    Invalidate();
}

void TGIS_Layer::SetTransparency(int percent) {
    // Clamping before the comparison means 150 on a layer already at 100 triggers no redraw.
    const int clamped = std::clamp(percent, 0, 100);
    if (m_transparency == clamped)
        return;
    m_transparency = clamped;
    Invalidate();
}

int TGIS_Layer::ZOrder() const {
    return m_owner ? m_owner->LayerZOrder(this) : -1;
}

void TGIS_Layer::SetZOrder(int z) {
    if (m_owner)
        m_owner->SetLayerZOrder(this, z);
}

void TGIS_Layer::Invalidate() {
    if (m_owner)
        m_owner->LayerChanged(this);
}
