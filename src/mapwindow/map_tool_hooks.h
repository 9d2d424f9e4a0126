#pragma once

// Where the map windows hand over to the map tools built apart from them:
// the aerial photos, the element search and its form. Each hook is the one
// place the map window calls; until the tool exists it does nothing (the
// search form then never shows, so the legend selection leaves it alone).

#include <QString>
#include <Qt>

class QObject;
class TGIS_ViewerWnd;

// The window the search form works for (1 or 2); 0 until a search button was used.
inline int SearchWindowNo = 0;

// Every mouse-down on the viewer of window windowNo, after the click mode had
// its turn: HandleAttachRasterClick1 / HandleAttachRasterClick2 attach the
// clicked sheet's aerial photo while the window's CURRENT_mode asks for it.
void HandleAttachRasterClick(int windowNo, QObject* sender, Qt::MouseButton button,
                             Qt::KeyboardModifiers shift, int x, int y, TGIS_ViewerWnd* viewer);

// The search button of window windowNo: OpenSearchForWindow prepares the
// search form for that window and shows it, or warns.
void OpenSearchForWindowHook(int windowNo);

// True while the element search form (frmSearchElement) is showing.
bool SearchFormShowing();

// A layer selected in a legend while the search form shows: FillSearchFieldCombo
// rebuilds the form's field list for layerName of viewer (system fields
// included when withSystemFields) and then the field choice (cmbField) is emptied.
void FillSearchFieldComboHook(TGIS_ViewerWnd* viewer, const QString& layerName,
                              bool withSystemFields);
