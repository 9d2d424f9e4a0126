#pragma once

#include <QColor>
#include <QRect>

class QPainter;

// Line style of the overlay pen.
enum class TGIS_PenStyle { Solid, Dash, Dot, DashDot, Clear };

// Fill style of the overlay brush; Clear draws outlines only.
enum class TGIS_BrushStyle { Solid, Clear };

// What a viewer event's picture holds: a completed map redraw, or a repaint
// that only draws overlays over the cached map picture.
enum class TGIS_DrawMode { Normal, Extra };

// Pen used by the Canvas* drawing calls of a renderer.
struct TGIS_CanvasPen {
    int Width = 1;                              // pixels; values below 1 draw 1 pixel wide
    QColor Color = Qt::black;                   // an invalid colour draws black
    TGIS_PenStyle Style = TGIS_PenStyle::Solid; // Clear draws no outline
};

// Brush used by the Canvas* drawing calls of a renderer.
struct TGIS_CanvasBrush {
    QColor Color = Qt::white;                       // fill colour when Style is Solid
    TGIS_BrushStyle Style = TGIS_BrushStyle::Solid; // Clear leaves the inside untouched
};

// The drawing surface handed to the viewer's AfterUpdateEvent and
// PaintExtraEvent. Coordinates are client pixels of the viewer. Outside a
// paint (no painter attached) the Canvas* calls draw nothing.
class TGIS_RendererAbstract {
public:
    TGIS_RendererAbstract() = default;
    virtual ~TGIS_RendererAbstract() = default;
    TGIS_RendererAbstract(const TGIS_RendererAbstract&) = delete;
    TGIS_RendererAbstract& operator=(const TGIS_RendererAbstract&) = delete;

    // The pen of the next Canvas* calls; changes act on the next call.
    TGIS_CanvasPen& CanvasPen() { return m_pen; }
    // The brush of the next Canvas* calls; changes act on the next call.
    TGIS_CanvasBrush& CanvasBrush() { return m_brush; }

    // Draws a rectangle with the pen and brush; the corners are taken as given
    // (left/top may be greater than right/bottom: the rectangle is normalised).
    void CanvasDrawRectangle(const QRect& rect);
    // Draws a rectangle from its four edges in client pixels.
    void CanvasDrawRectangle(int left, int top, int right, int bottom);
    // Draws a line between two client points with the pen.
    void CanvasDrawLine(int x1, int y1, int x2, int y2);

    // The painter in use, or nullptr outside a paint.
    QPainter* Painter() const { return m_painter; }
    // Attaches a painter for one paint (viewer use); nullptr detaches.
    void SetPainter(QPainter* painter) { m_painter = painter; }

private:
    void applyPenAndBrush();

    TGIS_CanvasPen m_pen;
    TGIS_CanvasBrush m_brush;
    QPainter* m_painter = nullptr;
};
