#include "mapwindow/map_tool_hooks.h"

#include "aerial/aerial_photos.h"

// The element search is not part of the program yet; its hooks are empty
// until it is.

void HandleAttachRasterClick(int windowNo, QObject* sender, Qt::MouseButton button,
                             Qt::KeyboardModifiers shift, int x, int y, TGIS_ViewerWnd* viewer) {
    aerial::HandleAttachRasterClick(windowNo, sender, button, shift, x, y, viewer);
}

void OpenSearchForWindowHook(int /*windowNo*/) {}

bool SearchFormShowing() {
    return false;
}

void FillSearchFieldComboHook(TGIS_ViewerWnd* /*viewer*/, const QString& /*layerName*/,
                              bool /*withSystemFields*/) {}
