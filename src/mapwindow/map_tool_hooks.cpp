#include "mapwindow/map_tool_hooks.h"

// The aerial-photo click and the element search are not part of the program
// yet; their hooks are empty until they are.

void HandleAttachRasterClick(int /*windowNo*/, QObject* /*sender*/, Qt::MouseButton /*button*/,
                             Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/,
                             TGIS_ViewerWnd* /*viewer*/) {}

void OpenSearchForWindowHook(int /*windowNo*/) {}

bool SearchFormShowing() {
    return false;
}

void FillSearchFieldComboHook(TGIS_ViewerWnd* /*viewer*/, const QString& /*layerName*/,
                              bool /*withSystemFields*/) {}
