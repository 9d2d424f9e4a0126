#pragma once

// Small viewer jobs that both map windows and the search share: wheel zoom
// about the mouse, the scope marker of the synchronised stamp, the attribute
// and result grids, and finding a shape of a named layer by its GIS_UID.
// Everything runs on the GUI thread and keeps no state.

#include <QString>
#include <QVariant>
#include <QtGlobal>

class QPoint;
class QTableWidget;
class QWidget;
class TGIS_Shape;
class TGIS_ViewerWnd;
class TfrmChildGIS;
struct TGIS_Point;

// --- Wheel zoom -------------------------------------------------------------

// Zooms viewer by rate (a factor; 1.20 enlarges by a fifth) about the map
// point under mousePos (screen pixels; it may lie outside the viewer, it is
// converted unchanged) and sets handled. An empty or null viewer: nothing,
// handled keeps its value. rate <= 0 is ignored by the viewer.
void MouseWheelZoomIn(TGIS_ViewerWnd* viewer, const QPoint& mousePos, bool& handled, double rate);
// The same for the other wheel direction (the viewer has no 3D view, so both
// directions zoom by the rate they are given).
void MouseWheelZoomOut(TGIS_ViewerWnd* viewer, const QPoint& mousePos, bool& handled, double rate);

// A zoom rate typed in the settings, in the user's locale number format
// (blanks around it allowed). Throws platform::Error "'<text>' は数値ではありません"
// for anything else, an empty text included.
double ReadZoomRate(const QString& text);

// The wheel handlers of a map window (FormMouseWheelDown/Up): read
// frmSettings->editRateZoomin (down) or editRateZoomout (up) at every step and
// zoom the window's viewer. An unreadable rate throws platform::Error before
// anything changes. Without a settings form: nothing.
void FormMouseWheelDown(TfrmChildGIS& window, const QPoint& mousePos, bool& handled);
void FormMouseWheelUp(TfrmChildGIS& window, const QPoint& mousePos, bool& handled);

// Routes the wheel events that reach window (over its viewer, or bubbling up
// from a control that does not scroll) to the two handlers above, after
// making window the active map window when it is not; an error is shown by
// the application's default error display.
void installWheelZoom(TfrmChildGIS& window);

// --- Scope marker ------------------------------------------------------------

// Shows the scope marker (the last shape of the layer ScopeLayerName) of
// viewer at ptg (map units, Z 0). Any failure (null or empty viewer, no scope
// layer, no marker) is ignored silently.
void MoveScopeMarker(TGIS_ViewerWnd* viewer, const TGIS_Point& ptg);
// Hides the scope marker of viewer; failures ignored as in MoveScopeMarker.
void HideScopeMarker(TGIS_ViewerWnd* viewer);

// --- Grids -------------------------------------------------------------------

// Result grid columns 0 and 1: 100 and 50 pixels wide when detailed is not 0,
// else both 0 (hidden). Column 2 is left as it is. A null grid: nothing.
void SetResultGridDetail(QTableWidget* grid, int detailed);

// The attribute grid: header row "(項目)" / "(内容)", then one row per own
// field of the shape's layer (data set order) with the shape's value as text;
// the system fields GIS_UID, GIS_LENGTH, GIS_AREA, GIS_SELECTED and GIS_HIDDEN
// are left out, a null or unconvertible value shows empty. A null grid or
// shape: nothing.
void FillAttributeGrid(QTableWidget* grid, const TGIS_Shape& shape);
// The attribute grid back to its header row and one empty row. A null grid: nothing.
void ClearAttributeGrid(QTableWidget* grid);

// A value of a shape's field as the attribute grid shows it: empty for a null
// or invalid value, decimals with the locale separator, "True"/"False".
QString AttributeText(const QVariant& value);

// --- Shapes by GIS_UID ---------------------------------------------------------

// Fills the attribute grid of map window windowNo (1, any other value window
// 2) with the shape of layerName (in viewer) whose GIS_UID is uid. A missing
// layer, window or shape, and every error, leaves the grid as it was, silently.
void ShowShapeAttributesByUid(TGIS_ViewerWnd* viewer, const QString& layerName, qint32 uid,
                              int windowNo);

// Marks the shape of layerName whose GIS_UID is uid selected (earlier
// selections stay) and, when flash is 1, flashes it twice. A layer the viewer
// does not hold warns "<layerName>が読み込まれていません"; a raster layer or a
// missing uid changes nothing. The viewer redraws once; its lock is released
// on every path. A null viewer: nothing.
void SelectShapeByUid(TGIS_ViewerWnd* viewer, const QString& layerName, qint32 uid, int flash);

// Centres viewer on the centroid of the shape of layerName whose GIS_UID is
// uid, then sets the scale text scaleText ("1:1000"). Missing layer: the same
// warning as SelectShapeByUid; a raster layer or a missing uid: nothing. An
// unreadable scale text throws the viewer's EGIS_Exception after centring;
// the viewer's lock is released on every path. A null viewer: nothing.
void ZoomToShapeByUid(TGIS_ViewerWnd* viewer, const QString& layerName, qint32 uid,
                      const QString& scaleText);
