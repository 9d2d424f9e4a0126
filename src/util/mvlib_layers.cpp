/*
 * Recognises vector layer classes by class name, finds a vector layer by name, clears every vector
 * layer's selection and reads the layer picked in a map window's legend. FindVectorLayer filters
 * each candidate in turn: first by class name through IsVectorLayerClass, then by the name after
 * asciiUpper on both sides, and last by a dynamic_cast that proves the type. DeselectAllLayers
 * holds one viewer lock across its whole loop.
 */
#include "util/mvlib.h"

#include "gis/layer_vector.h"
#include "gis/legend.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"

#include <QTabWidget>

#include <array>

namespace {

// ASCII letters a-z in capitals; every other character (full-width letters
// included) stays as it is.
QString asciiUpper(QString text) {
    // Works on the copy taken by value, so the caller's string is unchanged; for example "Roads_a"
    // becomes "ROADS_A".
    for (QChar& c : text)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return text;
}

} // namespace

// Exact, case-sensitive comparison against the fourteen names; any other text, an empty one
// included, gives false.
bool IsVectorLayerClass(const QString& className) {
    static const std::array<QLatin1String, 14> vectorClasses = {
        QLatin1String("TGIS_LayerVector"),        QLatin1String("TGIS_LayerSHP"),
        QLatin1String("TGIS_LayerSqlSqlite"),     QLatin1String("TGIS_LayerFGDB"),
        QLatin1String("TGIS_LayerDGN"),           QLatin1String("TGIS_LayerDXF"),
        QLatin1String("TGIS_LayerDWG"),           QLatin1String("TGIS_LayerGML"),
        QLatin1String("TGIS_LayerSqlGmAdo"),      QLatin1String("TGIS_LayerSqlAdo"),
        QLatin1String("TGIS_LayerSqlGpkgSqlite"), QLatin1String("TGIS_LayerLAS"),
        QLatin1String("TGIS_LayerOGR"),           QLatin1String("TGIS_LayerMIF"),
    };
    for (const QLatin1String& name : vectorClasses)
        if (className == name)
            return true;
    return false;
}

// Returns the index in the viewer's item list of the first match and sets layer to it. A null
// viewer or no match returns -1 and leaves layer as it was, so callers must check the index before
// using layer.
int FindVectorLayer(const TGIS_ViewerWnd* viewer, const QString& name, TGIS_LayerVector*& layer) {
    if (!viewer)
        return -1;
    // Both sides are upper-cased, so "roads" finds "ROADS", but full-width letters must match
    // exactly.
    const QString wanted = asciiUpper(name);
    const QList<TGIS_Layer*> layers = viewer->Items();
    for (int index = 0; index < layers.size(); ++index) {
        TGIS_Layer* candidate = layers[index];
        if (!IsVectorLayerClass(candidate->ClassName()))
            continue;
        if (asciiUpper(candidate->Name()) != wanted)
            continue;
        // Every class of the list derives from the vector layer; a class that
        // only borrows the name is passed over.
        if (auto* vector = dynamic_cast<TGIS_LayerVector*>(candidate)) {
            layer = vector;
            return index;
        }
    }
    return -1;
}

void DeselectAllLayers(TGIS_ViewerWnd* viewer) {
    if (!viewer)
        return;
    // The lock lives until the function returns, so every layer's deselection happens under it.
    const TGIS_ViewerLock lock(viewer);
    for (TGIS_Layer* layer : viewer->Items()) {
        // Pixel layers are skipped before the cast; a non-pixel layer that is not a vector layer
        // fails the cast and is left as it is.
        if (layer->IsPixel())
            continue;
        if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer))
            vector->DeselectAll();
    }
}

// Gives an empty string when the window number has no window, the legend is null or it has no
// layer. Tab 0 of PageControlLegend means the layer legend, any other tab the group legend.
QString GetLegendSelectedLayerName(int windowNo) {
    const TfrmChildGIS* window = MapWindow(windowNo);
    if (!window)
        return {};
    const TGIS_ControlLegend* legend = window->PageControlLegend->currentIndex() == 0
                                           ? window->GIS_ControlLegendLayer
                                           : window->GIS_ControlLegendGroup;
    const TGIS_Layer* layer = legend ? legend->GIS_Layer() : nullptr;
    return layer ? layer->Name() : QString();
}
