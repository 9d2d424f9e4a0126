/*
 * Forwards the map-window hooks to the aerial-photo and element-search code. While the global
 * frmSearchElement is null, SearchFormShowing is false and the field combo is not touched.
 */
#include "mapwindow/map_tool_hooks.h"

#include "aerial/aerial_photos.h"
#include "search/search_element_form.h"

#include <QComboBox>

void HandleAttachRasterClick(int windowNo, QObject* sender, Qt::MouseButton button,
                             Qt::KeyboardModifiers shift, int x, int y, TGIS_ViewerWnd* viewer) {
    aerial::HandleAttachRasterClick(windowNo, sender, button, shift, x, y, viewer);
}

void OpenSearchForWindowHook(int windowNo) {
    OpenSearchForWindow(windowNo);
}

bool SearchFormShowing() {
    return frmSearchElement && frmSearchElement->isVisible();
}

void FillSearchFieldComboHook(TGIS_ViewerWnd* viewer, const QString& layerName,
                              bool withSystemFields) {
    FillSearchFieldCombo(viewer, layerName, withSystemFields);
    // Clears only the combo's edit text after the refill; the rebuilt item list stays.
    if (frmSearchElement)
        frmSearchElement->cmbField->clearEditText();
}
