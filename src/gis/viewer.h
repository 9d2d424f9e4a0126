#pragma once

#include "gis/layer.h"
#include "gis/renderer.h"
#include "gis/shape.h"
#include "gis/types.h"

#include <QImage>
#include <QList>
#include <QPoint>
#include <QWidget>
#include <memory>

namespace gisphoto {
class Scheduler;
}

// What a drag or click on the map does by itself (mouse events are raised in every mode).
enum class TGIS_ViewerMode {
    Select,     // nothing: clicks are left to the application
    Drag,       // dragging pans the map
    Zoom,       // dragging a rectangle zooms into it; a click zooms in by 2 about the point
    Edit,       // nothing of its own (editing is left to the application)
    ZoomEx,     // dragging up zooms in, down zooms out, continuously
    UserDefined // nothing: clicks are left to the application
};

// The map viewer: draws its layers (index 0 first, the last on top) into a
// cached picture and blits it; the application draws overlays in
// PaintExtraEvent. Map units are those of the viewer's CS; client pixels are
// the widget's own coordinates.
class TGIS_ViewerWnd : public QWidget, public TGIS_LayerOwner {
    Q_OBJECT
public:
    explicit TGIS_ViewerWnd(QWidget* parent = nullptr);
    ~TGIS_ViewerWnd() override;

    // --- Content ---------------------------------------------------------

    // Replaces everything shown by the project (.ttkproject/.ttkgp/.ttkls) or
    // the shapefile (.shp, one layer named after the file) at path, and shows
    // its initial view (else the full extent, as FullExtent does) before
    // returning. Until the view is set otherwise, a change of the widget's
    // size fits that view again, so a window laid out after the opening shows
    // it at its real size. Raises
    // EGIS_Exception when the file cannot be opened; the viewer is then empty
    // and usable. Raises as well when called again while an Open is running.
    // Records a layer passed over are reported by OpenWarningEvent. Raises
    // VisibleExtentChangeEvent once for the view it shows, also when that is
    // the view the viewer had (held back while locked, as any change is).
    void Open(const QString& path);
    // Removes every layer and resets the view; the viewer is empty afterwards.
    void Close();
    // The path of the last successful Open (empty after Close or a failed Open).
    QString ProjectFile() const;
    // The project's name of the last Open (the file name without extension for a shapefile).
    QString ProjectName() const;

    // True when the viewer holds no layer.
    bool IsEmpty() const;
    // The layers in drawing order: index 0 is drawn first, the last on top.
    QList<TGIS_Layer*> Items() const;
    // Adds a layer on top and takes ownership; opens it when not yet opened.
    // Raises EGIS_Exception (the layer is then destroyed) when a layer of the
    // same name exists (letter case ignored) or the layer cannot be opened.
    // Returns the layer.
    TGIS_Layer* Add(std::unique_ptr<TGIS_Layer> layer);
    // The layer of that name (letter case ignored), or nullptr.
    TGIS_Layer* Get(const QString& name) const;
    // Removes and destroys the last layer of that name (letter case ignored); no such layer:
    // nothing.
    void Delete(const QString& name);

    // TGIS_LayerOwner: position counted from the top (0 = topmost), -1 when not held.
    int LayerZOrder(const TGIS_Layer* layer) const override;
    // TGIS_LayerOwner: moves the layer to position order counted from the top
    // (0 = top, negative counts as 0, a value past the count = bottom); Items is
    // reordered at once. A layer not held: nothing.
    void SetLayerZOrder(TGIS_Layer* layer, int order) override;
    // TGIS_LayerOwner: a shape or a style of the layer changed: delayed redraw.
    void LayerChanged(TGIS_Layer* layer) override;
    // Flashes a shape of a layer: times flashes, each shown for delay x 10 ms;
    // the event loop keeps running meanwhile. Unknown layer or uid: nothing.
    void FlashShape(TGIS_Layer* layer, qint64 uid, int times, int delay) override;

    // The coordinate system of the map (from the project; invalid = metres assumed).
    TGIS_CSCoordinateSystem CS() const;
    // Sets the coordinate system used for the scale (layers are not reprojected).
    void SetCS(const TGIS_CSCoordinateSystem& cs);

    // --- View --------------------------------------------------------------

    // The whole map: the union of the layers' extents (empty when IsEmpty).
    TGIS_Extent Extent() const;
    // The map rectangle shown in the widget, in map units.
    TGIS_Extent VisibleExtent() const;
    // Centres the rectangle and fits it into the widget's size so that at least
    // that area shows. Ignored by an empty viewer, for an empty or degenerate
    // rectangle, and when it equals the current one (no event then).
    void SetVisibleExtent(const TGIS_Extent& extent);
    // Screen pixels per map unit.
    double Zoom() const;
    // Sets pixels per map unit keeping the centre; values <= 0 or not finite are ignored.
    void SetZoom(double zoom);
    // Twips (1/1440 inch) per map unit at the screen's logical resolution.
    double ZoomEx() const;
    // Sets twips per map unit keeping the centre; values <= 0 are ignored.
    void SetZoomEx(double zoomEx);
    // Multiplies the zoom by factor keeping the map point under the client
    // point (x, y) in place; the point may lie outside the widget. factor <= 0: ignored.
    void ZoomBy(double factor, int x, int y);
    // ZoomBy about a client point.
    void ZoomBy(double factor, const QPoint& point) { ZoomBy(factor, point.x(), point.y()); }
    // The map scale as a ratio (0.0001 at 1:10000) from the zoom, the screen's
    // logical resolution and the metres per map unit of the CS.
    double Scale() const;
    // Sets the scale ratio keeping the centre; values <= 0 are ignored.
    void SetScale(double scale);
    // The scale as "1:N" (N rounded to an integer).
    QString ScaleAsText() const;
    // Sets the scale from "1:N" or "1/N" (spaces allowed, N > 0); raises
    // EGIS_Exception for any other text and leaves the view as it was.
    void SetScaleAsText(const QString& text);
    // The map point at the centre of the widget.
    TGIS_Point Center() const;
    // Moves the view so that the map point is at the centre; zoom kept.
    void SetCenter(const TGIS_Point& point);
    // Centre (map point) and zoom (pixels per map unit) in one step: one
    // VisibleExtentChangeEvent and one redraw when the view changes, none when
    // it already shows that (within rounding). Not finite or zoom <= 0: ignored.
    void SetCenterZoom(const TGIS_Point& point, double zoom);
    // The map point at the centre of the widget (same as Center).
    TGIS_Point CenterPtg() const;
    // Shows the whole map (Extent) fitted into the widget; a map without width
    // or without height (one point, points on one line) is centred at 1:1000.
    // An empty viewer: nothing.
    void FullExtent();
    // The map point under a client point (any point, also outside the widget).
    TGIS_Point ScreenToMap(const QPoint& point) const;
    // The map point under a client point given in sub-pixels.
    TGIS_Point ScreenToMap(const QPointF& point) const;
    // The client point (rounded) of a map point.
    QPoint MapToScreen(const TGIS_Point& point) const;
    // The client point in sub-pixels of a map point.
    QPointF MapToScreenF(const TGIS_Point& point) const;

    // --- Drawing -----------------------------------------------------------

    // Suspends drawing and holds back VisibleExtentChangeEvent; counted, each
    // Lock needs one Unlock (TGIS_ViewerLock pairs them for a scope).
    void Lock();
    // Ends one Lock; the last one redraws once when anything changed meanwhile
    // and raises VisibleExtentChangeEvent once when the extent differs from the
    // one at the first Lock. An Unlock without Lock is ignored.
    void Unlock();
    // True while at least one Lock is held.
    bool IsLocked() const;
    // Schedules a redraw of every layer (delayed by DelayedUpdate).
    void InvalidateWholeMap();
    // Redraws every layer now (unless locked or opening) and raises AfterUpdateEvent
    // once the picture shows the vector layers and the raster parts already at
    // hand; the other rasters are decoded on worker threads, each drawn as it
    // comes in, and PictureCompleteEvent follows with the last of them.
    void Redraw();
    // True when the picture shows every layer of the current view: no redraw
    // waiting and no raster decoding (true for an empty viewer).
    bool IsPictureComplete() const;
    // The scheduler that decodes this viewer's raster layers on the decoder
    // threads; its photoReady tells when each photo comes in.
    gisphoto::Scheduler& PhotoScheduler() const;
    // True while the viewer draws its map picture or paints itself.
    bool InPaint() const;
    // Milliseconds to wait before a redraw, merging the changes made meanwhile (default 100).
    int DelayedUpdate() const;
    // Sets the redraw delay in ms; negative values count as 0.
    void SetDelayedUpdate(int ms);
    // Milliseconds after which a long redraw shows its partial picture (default 25; 0 = never).
    int ProgressiveUpdate() const;
    // Sets the progressive-update interval in ms; negative values count as 0.
    void SetProgressiveUpdate(int ms);
    // The last completed map picture (without overlays); null before the first redraw.
    const QImage& MapPicture() const;

    // --- Interaction -------------------------------------------------------

    // What dragging on the map does.
    TGIS_ViewerMode Mode() const;
    // Sets the mode; an interaction in progress is cancelled.
    void SetMode(TGIS_ViewerMode mode);
    // The shape under a map point within tolerance (map units): topmost drawn,
    // visible, in-scale vector layer first; raster layers, layers hidden from
    // the legend and hidden shapes are skipped; polygons that contain the point,
    // lines and points within the tolerance. Null shape when none.
    TGIS_Shape Locate(const TGIS_Point& point, double tolerance) const;

signals:
    // A redraw of the map picture completed (not raised by overlay-only repaints);
    // the renderer has no painter attached here.
    void AfterUpdateEvent(QObject* sender, TGIS_RendererAbstract* renderer, TGIS_DrawMode mode);
    // The last raster of the latest redraw has been drawn: the picture is
    // complete (right after AfterUpdateEvent when no raster had to be decoded).
    // A redraw whose view is left before then raises none of its own.
    void PictureCompleteEvent(QObject* sender);
    // Progress of a long operation: pos of end; a last report with end <= 0 ends
    // it. Setting abort to true is allowed but not acted upon while opening.
    void BusyEvent(QObject* sender, int pos, int end, bool& abort);
    // The visible extent changed (also when set from code; never for an identical
    // extent, but for the opening view of Open).
    void VisibleExtentChangeEvent(QObject* sender);
    // Raised on every repaint after the map picture was blitted; draw overlays
    // through the renderer in client pixels.
    void PaintExtraEvent(QObject* sender, TGIS_RendererAbstract* renderer, TGIS_DrawMode mode);
    // A mouse button went down at client pixel (x, y).
    void MouseDownEvent(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                        int y);
    // The mouse moved to client pixel (x, y).
    void MouseMoveEvent(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
    // A mouse button went up at client pixel (x, y).
    void MouseUpEvent(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x,
                      int y);
    // Layers were added, deleted, reordered, renamed or switched (legends follow this).
    void LayersChangeEvent(QObject* sender);
    // Open (or Add, when it opened the layer) read the data but passed over parts of it;
    // message (Japanese, one line per file) says what. Raised once, after the view is set.
    void OpenWarningEvent(QObject* sender, const QString& message);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// Holds a viewer's Lock for a scope: the Unlock happens on every path.
class TGIS_ViewerLock {
public:
    explicit TGIS_ViewerLock(TGIS_ViewerWnd* viewer) : m_viewer(viewer) {
        if (m_viewer)
            m_viewer->Lock();
    }
    ~TGIS_ViewerLock() {
        if (m_viewer)
            m_viewer->Unlock();
    }
    TGIS_ViewerLock(const TGIS_ViewerLock&) = delete;
    TGIS_ViewerLock& operator=(const TGIS_ViewerLock&) = delete;

private:
    TGIS_ViewerWnd* m_viewer;
};
