#pragma once

// What the tests of the aerial photos read back from a viewer's layer list.

#include "gis/layer.h"
#include "gis/viewer.h"

#include <QStringList>

namespace photolayers {

// The sorted names of the viewer's layers whose unit name is unit
// ("GisLayerJPG" or "GisLayerTIFF").
inline QStringList photoNames(const TGIS_ViewerWnd& viewer, const QString& unit) {
    QStringList names;
    for (const TGIS_Layer* layer : viewer.Items()) {
        if (layer->UnitName() == unit)
            names << layer->Name();
    }
    names.sort();
    return names;
}

// True when every photo layer lies beneath every other layer.
inline bool photosAtBottom(const TGIS_ViewerWnd& viewer) {
    bool seenOther = false;
    for (const TGIS_Layer* layer : viewer.Items()) {
        if (layer->IsPixel() && seenOther)
            return false;
        seenOther = seenOther || !layer->IsPixel();
    }
    return true;
}

} // namespace photolayers
