/*
 * Keeps a passive viewer at the active viewer's centre and scale, writes the zoom text to the
 * status bar, reads "r:g:b" colour texts, and adds the two working layers after a project is
 * opened. CreateScopeLayers reads the settings form through ParseRGB and StrToInt, so a bad
 * setting throws after the buffers layer is already in the viewer but before the scope layer is
 * built.
 */
#include "mapwindow/viewer_sync.h"

#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "platform/format.h"
#include "platform/status_bar.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"
#include "util/mvlib.h"

#include <QLineEdit>

#include <memory>

void SyncVisibleExtent(TGIS_ViewerWnd* source, TGIS_ViewerWnd* target) {
    // When source equals target, the call would copy a viewer onto itself; an empty target has no
    // map to place.
    if (!source || !target || source == target || target->IsEmpty())
        return;
    // Centre and scale, not the rectangle: fitting one window's rectangle into
    // a window of another shape changes the scale, and every change of lead
    // between the two would change it again.
    target->SetCenterZoom(source->Center(), source->Zoom());
}

void ShowZoomInfo(platform::TStatusBar* statusBar, TGIS_ViewerWnd* viewer) {
    if (!statusBar || !viewer)
        return;
    statusBar->setPanelText(
        1, platform::formatZoomInfo(viewer->Zoom(), viewer->ZoomEx(), viewer->ScaleAsText()));
}

void ParseRGB(const QString& text, int& red, int& green, int& blue) {
    const QString colon = QStringLiteral(":");
    // Fields are counted from 1, so "255:128:0" gives 255, 128 and 0; if green fails, red has
    // already been assigned.
    red = platform::StrToInt(GetDelimitedField(colon, text, 1));
    green = platform::StrToInt(GetDelimitedField(colon, text, 2));
    blue = platform::StrToInt(GetDelimitedField(colon, text, 3));
}

void CreateScopeLayers(TGIS_ViewerWnd* viewer, const QString& buffersLayerName,
                       const QString& scopeLayerName) {
    const QColor opaqueBlue(0, 0, 255, 255);

    auto buffers = std::make_unique<TGIS_LayerVector>();
    buffers->Params().Area.Color = opaqueBlue;
    buffers->Params().Area.OutlineColor = opaqueBlue;
    buffers->SetHideFromLegend(true);
    buffers->SetTransparency(60);
    buffers->SetName(buffersLayerName);
    buffers->SetCS(viewer->CS());
    viewer->Add(std::move(buffers));

    // The settings are read now: a later change applies to the next project.
    const int transparency = platform::StrToInt(frmSettings->editScopeTransParent->text());
    const int markerSize = platform::StrToInt(frmSettings->editScopeSize->text());
    int red = 0, green = 0, blue = 0;
    ParseRGB(frmSettings->editScopeColor->text(), red, green, blue);

    auto scope = std::make_unique<TGIS_LayerVector>();
    scope->Params().Area.Color = opaqueBlue;
    scope->SetHideFromLegend(true);
    scope->SetTransparency(transparency);
    scope->SetName(scopeLayerName);
    scope->SetCS(viewer->CS());
    scope->Params().Marker.Size = markerSize;
    // Only the low byte is kept, so a setting of 300 gives 300 & 0xFF = 44.
    scope->Params().Marker.Color = QColor(red & 0xFF, green & 0xFF, blue & 0xFF, 255);
    // Item 0 gives a circle, and any other index gives a box.
    scope->Params().Marker.Style = frmSettings->radiogrpScopeShape->itemIndex() == 0
                                       ? TGIS_MarkerStyle::Circle
                                       : TGIS_MarkerStyle::Box;
    viewer->Add(std::move(scope));

    // The layer is looked up by name because the unique_ptr was moved into the viewer; if the cast
    // fails, the layer is left without a marker.
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer->Get(scopeLayerName));
    if (!layer)
        return;
    TGIS_Shape marker = layer->CreateShape(TGIS_ShapeType::Point);
    marker.Lock(TGIS_Lock::Extent);
    marker.AddPart();
    // The marker starts at the viewer's centre at the time of creation.
    marker.AddPoint(viewer->CenterPtg());
    marker.Unlock();
}
