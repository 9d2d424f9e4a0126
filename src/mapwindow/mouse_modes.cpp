/*
 * Routes each map window's viewer mouse and paint events, connected by connectMouseModes, through
 * handlers that both windows share and that act by the clicked window's click mode. A left press
 * acts only when both viewers hold a project: it moves the stamp on both maps, selects one shape
 * and fills the attribute page, or toggles the print-area rectangle. The rectangle's state lives
 * in its window (oldPos1, oldPos2, operation_count): a press resets both corners and flips
 * operation_count, moves drag the second corner and rewrite the print form's extent, and the paint
 * handler draws the outline while operation_count is 1. Moves and mouse-ups find the armed window
 * by ClickMode1 first, then ClickMode2, not by the viewer that raised them.
 */
#include "mapwindow/mouse_modes.h"

#include "gis/layer_vector.h"
#include "gis/renderer.h"
#include "gis/viewer.h"
#include "mapwindow/map_tool_hooks.h"
#include "mapwindow/map_window.h"
#include "mapwindow/viewer_helpers.h"
#include "mapwindow/viewer_sync.h"
#include "mapwindow/window_state.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/status_bar.h"
#include "print/print_form.h"
#include "util/mvlib.h"

#include <QLineEdit>
#include <QRandomGenerator>

namespace {

bool holdsProject(const TGIS_ViewerWnd* viewer) {
    return viewer && !viewer->IsEmpty();
}

bool inSelectMode(const TGIS_ViewerWnd* viewer) {
    return viewer && viewer->Mode() == TGIS_ViewerMode::Select;
}

// The map window a viewer belongs to: window 1 for "GIS1", else window 2.
TfrmChildGIS* windowOf(const TGIS_ViewerWnd* viewer) {
    // Any name other than "GIS1" gives window 2, whose pointer is null once that window is gone.
    return MapWindow(viewer->objectName() == QLatin1String("GIS1") ? 1 : 2);
}

QString rectangleMode(int windowNo) {
    // Window 1 gives "PRINTAREA_SELECT_RECTANGLE_1"; compared with ClickMode1, ClickMode2 and the
    // clickMode passed to HandleMapMouseDown.
    return QStringLiteral("PRINTAREA_SELECT_RECTANGLE_%1").arg(windowNo);
}

// The window whose rectangle the moves and mouse-ups serve: window 1 while
// its mode is armed, else window 2 while its mode is, else none.
TfrmChildGIS* rectangleWindow() {
    if (ClickMode1 == rectangleMode(1))
        return MapWindow(1);
    if (ClickMode2 == rectangleMode(2))
        return MapWindow(2);
    return nullptr;
}

void stamp(TGIS_ViewerWnd* source, int x, int y, TGIS_ViewerWnd* viewer1, TGIS_ViewerWnd* viewer2) {
    // The map point comes from the clicked viewer's pixels and is put in both viewers, so the two
    // markers share one map position even when the views differ.
    const TGIS_Point ptg = source->ScreenToMap(QPoint(x, y));
    MoveScopeMarker(viewer1, ptg);
    MoveScopeMarker(viewer2, ptg);
}

void toggleRectangle(TGIS_ViewerWnd* viewer, int x, int y) {
    // The first press sets operation_count to 1 and the drag begins; the next press sets it to 0.
    // Both presses reset the corners, so after the closing press the print form keeps the extent
    // written by the last move and mouse-up.
    if (TfrmChildGIS* window = windowOf(viewer))
        window->operation_count = window->operation_count == 0 ? 1 : 0;
    StartPrintAreaRect(viewer, x, y);
}

} // namespace

void HandleMapMouseDown(QObject* /*sender*/, Qt::MouseButton button,
                        Qt::KeyboardModifiers /*shift*/, int x, int y, TGIS_ViewerWnd* viewer1,
                        TGIS_ViewerWnd* viewer2, const QString& clickMode) {
    // Each mode string names one window, so for a given clickMode at most one branch below can
    // run.
    if (!holdsProject(viewer1) || !holdsProject(viewer2) || button != Qt::LeftButton)
        return;
    if (clickMode == QLatin1String("CHECK_PLACE_1") && inSelectMode(viewer1))
        stamp(viewer1, x, y, viewer1, viewer2);
    if (clickMode == QLatin1String("CHECK_PLACE_2") && inSelectMode(viewer2))
        stamp(viewer2, x, y, viewer1, viewer2);
    if (clickMode == QLatin1String("SINGLE_SELECT_1") && inSelectMode(viewer1))
        SelectShapeAtPoint(viewer1, x, y);
    if (clickMode == QLatin1String("SINGLE_SELECT_2") && inSelectMode(viewer2))
        SelectShapeAtPoint(viewer2, x, y);
    if (clickMode == rectangleMode(1) && inSelectMode(viewer1))
        toggleRectangle(viewer1, x, y);
    if (clickMode == rectangleMode(2) && inSelectMode(viewer2))
        toggleRectangle(viewer2, x, y);
}

void SelectShapeAtPoint(TGIS_ViewerWnd* viewer, int x, int y) {
    if (!inSelectMode(viewer) || viewer->Zoom() <= 0)
        return;
    // Zoom is pixels per map unit, so 5 pixels become map units: Zoom 2 gives a tolerance of 2.5.
    // The check above keeps this from dividing by zero.
    const double tolerance = 5 / viewer->Zoom();
    TGIS_Shape shape = viewer->Locate(viewer->ScreenToMap(QPoint(x, y)), tolerance);
    if (!shape || shape.Layer()->Basemap())
        return;
    // Only this layer's selection is cleared; other layers keep theirs.
    shape.Layer()->DeselectAll();
    shape.SetIsSelected(true);

    TfrmChildGIS* window = windowOf(viewer);
    if (!window)
        return;
    window->editLayerName->setText(shape.Layer()->Name());
    window->editLayerUID->setText(QString::number(shape.GIS_UID()));
    FillAttributeGrid(window->StringGrid1, shape);
    // Detail 1 gives the result grid's first two columns their widths of 100 and 50 pixels.
    SetResultGridDetail(window->StringGrid2, 1);
}

void StartPrintAreaRect(TGIS_ViewerWnd* viewer, int x, int y) {
    if (!holdsProject(viewer))
        return;
    TfrmChildGIS* window = windowOf(viewer);
    if (!window)
        return;
    // Both corners start at the press point, so the paint handler draws nothing until a move
    // separates them.
    window->oldPos1 = QPoint(x, y);
    window->oldPos2 = QPoint(x, y);
    SetResultGridDetail(window->StringGrid2, 1);
}

void WritePrintExtent(TGIS_ViewerWnd* viewer, const QPoint& corner1, const QPoint& corner2) {
    if (!frmPrint || !viewer)
        return;
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // The corners are converted through this viewer, so the extent is in its map coordinates.
    NormalizeRect(viewer->ScreenToMap(corner1), viewer->ScreenToMap(corner2), minX, minY, maxX,
                  maxY);
    // Three decimals in each of the four boxes.
    frmPrint->editXmin->setText(platform::formatFixed(minX, 3));
    frmPrint->editYmin->setText(platform::formatFixed(minY, 3));
    frmPrint->editXmax->setText(platform::formatFixed(maxX, 3));
    frmPrint->editYmax->setText(platform::formatFixed(maxY, 3));
}

void HandleMapMouseMove(QObject* /*sender*/, Qt::KeyboardModifiers /*shift*/, int x, int y,
                        TGIS_ViewerWnd* viewer) {
    // A move that arrives while the viewer paints is dropped, leaving the corners as the overlay
    // is drawn from them.
    if (!holdsProject(viewer) || viewer->InPaint())
        return;
    TfrmChildGIS* window = rectangleWindow();
    if (!window)
        return;
    // The second corner follows the mouse whenever a mode is armed, even before a drag; the next
    // press resets it.
    window->oldPos2 = QPoint(x, y);
    if (window->operation_count != 1)
        return;
    WritePrintExtent(viewer, window->oldPos1, window->oldPos2);
    // Only the overlay is painted anew, over the cached map picture.
    viewer->update();
}

void HandleMapMouseUp(TGIS_ViewerWnd* viewer) {
    TfrmChildGIS* window = rectangleWindow();
    if (!window || window->operation_count != 1)
        return;
    // Writes the extent once more from the corners left by the last move.
    WritePrintExtent(viewer, window->oldPos1, window->oldPos2);
}

void GISMouseDown(TfrmChildGIS& window, QObject* sender, Qt::MouseButton button,
                  Qt::KeyboardModifiers shift, int x, int y) {
    TfrmChildGIS* first = MapWindow(1);
    TfrmChildGIS* second = MapWindow(2);
    // A window that is gone passes a null viewer, which counts as empty, so the press does nothing
    // here.
    HandleMapMouseDown(sender, button, shift, x, y, first ? first->Viewer() : nullptr,
                       second ? second->Viewer() : nullptr, ClickMode(window.windowNo()));
    // Runs on every press, after the click-mode handling.
    HandleAttachRasterClick(window.windowNo(), sender, button, shift, x, y, window.Viewer());
}

void GISMouseMove(TfrmChildGIS& window, QObject* sender, Qt::KeyboardModifiers shift, int x,
                  int y) {
    TGIS_ViewerWnd* viewer = window.Viewer();
    if (!holdsProject(viewer))
        return;
    HandleMapMouseMove(sender, shift, x, y, viewer);
    const TGIS_Point ptg = viewer->ScreenToMap(QPoint(x, y));
    window.StatusBar1->setPanelText(0, platform::formatMapPosition(ptg.X, ptg.Y));
    ShowZoomInfo(window.StatusBar1, viewer);
}

void GISMouseUp(TfrmChildGIS& window, QObject* /*sender*/, Qt::MouseButton button,
                Qt::KeyboardModifiers /*shift*/, int /*x*/, int /*y*/) {
    // Left and middle buttons both end here.
    if (button != Qt::RightButton)
        HandleMapMouseUp(window.Viewer());
}

void GISPaintExtraEvent(TfrmChildGIS& window, TGIS_RendererAbstract* renderer) {
    if (!renderer)
        return;
    // One random 32-bit value gives red, green and blue from its three low bytes: 0x00123456 gives
    // red 0x56, green 0x34, blue 0x12.
    const quint32 random = QRandomGenerator::global()->generate();
    TGIS_CanvasPen& pen = renderer->CanvasPen();
    pen.Width = 1;
    pen.Color = QColor(random & 0xFF, (random >> 8) & 0xFF, (random >> 16) & 0xFF);
    pen.Style = TGIS_PenStyle::Solid;
    // A clear brush leaves the map visible inside the rectangle.
    renderer->CanvasBrush().Style = TGIS_BrushStyle::Clear;

    const int n = window.windowNo();
    if (ClickMode(n) != rectangleMode(n))
        return;
    // Equal corners (right after a press) or no drag under way: no rectangle.
    if (window.oldPos1 == window.oldPos2 || window.operation_count != 1)
        return;
    renderer->CanvasDrawRectangle(window.oldPos1.x(), window.oldPos1.y(), window.oldPos2.x(),
                                  window.oldPos2.y());
}

void connectMouseModes(TfrmChildGIS& window) {
    TGIS_ViewerWnd* viewer = window.Viewer();
    TfrmChildGIS* self = &window;
    // A failure inside a handler ends that one mouse action, as a user action.
    QObject::connect(
        viewer, &TGIS_ViewerWnd::MouseDownEvent, self,
        [self](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
            platform::runShowingErrors([&] { GISMouseDown(*self, sender, button, shift, x, y); });
        });
    QObject::connect(viewer, &TGIS_ViewerWnd::MouseMoveEvent, self,
                     [self](QObject* sender, Qt::KeyboardModifiers shift, int x, int y) {
                         platform::runShowingErrors(
                             [&] { GISMouseMove(*self, sender, shift, x, y); });
                     });
    QObject::connect(
        viewer, &TGIS_ViewerWnd::MouseUpEvent, self,
        [self](QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) {
            platform::runShowingErrors([&] { GISMouseUp(*self, sender, button, shift, x, y); });
        });
    // Unlike the three mouse handlers, the paint handler runs without the error wrapper.
    QObject::connect(viewer, &TGIS_ViewerWnd::PaintExtraEvent, self,
                     [self](QObject*, TGIS_RendererAbstract* renderer, TGIS_DrawMode) {
                         GISPaintExtraEvent(*self, renderer);
                     });
}
