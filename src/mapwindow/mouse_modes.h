#pragma once

// What the mouse does on the map of either map window: by the window's click
// mode (ClickMode1 / ClickMode2) a left click sets the synchronised stamp,
// selects one shape with its attributes, or starts and ends the print-area
// rectangle whose extent goes into the print form. Both windows share every
// handler; they differ only in the window they name.

#include <QString>
#include <Qt>

class QObject;
class QPoint;
class TGIS_RendererAbstract;
class TGIS_ViewerWnd;
class TfrmChildGIS;

// A left click (client pixels x, y of the clicked viewer) acted on by
// clickMode, the clicked window's mode. Nothing unless viewer1 (GIS1) and
// viewer2 (GIS2) both hold a project and button is the left one; each mode
// further needs the viewer of the window it belongs to in Select mode.
// Unknown or empty modes: nothing. Null viewers count as empty.
void HandleMapMouseDown(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                        int y, TGIS_ViewerWnd* viewer1, TGIS_ViewerWnd* viewer2,
                        const QString& clickMode);

// Selects the shape under client pixel (x, y) of viewer (5 pixels tolerance)
// as the only selected shape of its layer and shows it on the attribute page
// of the viewer's window (window 1 for the viewer named "GIS1", else window 2).
// Nothing when the viewer is not in Select mode, finds no shape, or the
// shape's layer is a basemap layer.
void SelectShapeAtPoint(TGIS_ViewerWnd* viewer, int x, int y);

// Both rectangle corners of the viewer's window := (x, y) client pixels, and
// its result grid shows the layer and uid columns. An empty viewer: nothing.
void StartPrintAreaRect(TGIS_ViewerWnd* viewer, int x, int y);

// A mouse move over viewer while a print-area rectangle is armed (window 1's
// mode first, then window 2's): the second corner follows (x, y) and, while
// the rectangle is drawn, the print form's four extent boxes are rewritten
// and the viewer repaints its overlay (the layers are not redrawn). An empty
// viewer, or one that is painting: nothing.
void HandleMapMouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y,
                        TGIS_ViewerWnd* viewer);

// A mouse-up over viewer while a rectangle is drawn: the four extent boxes
// from the two corners, converted by viewer. Otherwise nothing.
void HandleMapMouseUp(TGIS_ViewerWnd* viewer);

// The handlers of a map window's viewer events (GISnMouseDown, GISnMouseMove,
// GISnMouseUp, GISnPaintExtraEvent); window is the window whose viewer raised them.
void GISMouseDown(TfrmChildGIS& window, QObject* sender, Qt::MouseButton button,
                  Qt::KeyboardModifiers shift, int x, int y);
// Besides the rectangle, the status bar: panel 0 the map position under the
// mouse, panel 1 the zoom text. An empty viewer: nothing.
void GISMouseMove(TfrmChildGIS& window, QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
// Every button but the right one ends in HandleMapMouseUp.
void GISMouseUp(TfrmChildGIS& window, QObject* sender, Qt::MouseButton button,
                Qt::KeyboardModifiers shift, int x, int y);
// The rubber band of the print-area rectangle, outline only, in a new random
// colour at every repaint, drawn over the cached map picture.
void GISPaintExtraEvent(TfrmChildGIS& window, TGIS_RendererAbstract* renderer);

// Connects the viewer events of window to the four handlers above.
void connectMouseModes(TfrmChildGIS& window);

// The print form's extent boxes from two client points of viewer ("%.3f").
// Without a print form: nothing.
void WritePrintExtent(TGIS_ViewerWnd* viewer, const QPoint& corner1, const QPoint& corner2);
