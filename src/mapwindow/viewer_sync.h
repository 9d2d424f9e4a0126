#pragma once

// The viewer helpers of the map window frame: keeping the passive viewer at
// the active one's extent, the zoom text, and the working layers added after
// a project is opened.

#include <QString>

class TGIS_ViewerWnd;

namespace platform {
class TStatusBar;
}

// target shows source's centre at source's scale (map units per pixel),
// with more or less of the surroundings when its size differs. A target
// already there (within rounding) does not change, redraw or report; an
// empty target ignores it. A null viewer, or source == target, does nothing.
void SyncVisibleExtent(TGIS_ViewerWnd* source, TGIS_ViewerWnd* target);

// Panel 1 of statusBar := "%.2f px | %.2f twp | %s" of the viewer's Zoom,
// ZoomEx and ScaleAsText (locale decimal separator). Null arguments: nothing.
void ShowZoomInfo(platform::TStatusBar* statusBar, TGIS_ViewerWnd* viewer);

// red, green, blue := fields 1 to 3 of the colour text "r:g:b" as whole
// numbers, taken as they are (no range check). A missing, empty or
// non-numeric field throws platform::Error "'<field>' は整数ではありません".
void ParseRGB(const QString& text, int& red, int& green, int& blue);

// Adds the two working layers to viewer: first buffersLayerName (empty,
// hidden from the legend, opaque blue, transparency 60), then
// scopeLayerName (hidden from the legend, opaque blue; transparency, marker
// size, colour and shape from the settings form at this moment) holding one
// point, the scope marker, at the viewer's centre. A scope setting that is
// not a number throws platform::Error after the buffers layer was added;
// the scope layer is then not added. The viewer's own errors (a layer of
// that name exists) are EGIS_Exception. Needs frmSettings.
void CreateScopeLayers(TGIS_ViewerWnd* viewer, const QString& buffersLayerName,
                       const QString& scopeLayerName);
