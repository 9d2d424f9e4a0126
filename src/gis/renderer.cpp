/*
 * Draws overlay shapes on the attached painter, turning the renderer's pen and brush into a Qt pen
 * and brush just before each draw, so changes made through CanvasPen() or CanvasBrush() apply to
 * the next call. Each Canvas* call draws nothing while no painter is attached.
 */
#include "gis/renderer.h"

#include <QPainter>

void TGIS_RendererAbstract::applyPenAndBrush() {
    if (m_pen.Style == TGIS_PenStyle::Clear) {
        m_painter->setPen(Qt::NoPen);
    } else {
        // Indexed by the TGIS_PenStyle value, so the entries must follow the enum's order. The
        // NoPen entry is never read because Clear is handled above.
        static constexpr Qt::PenStyle styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                                  Qt::DashDotLine, Qt::NoPen};
        QPen pen(m_pen.Color.isValid() ? m_pen.Color : QColor(Qt::black));
        pen.setWidth(std::max(1, m_pen.Width));
        pen.setStyle(styles[static_cast<int>(m_pen.Style)]);
        m_painter->setPen(pen);
    }
    if (m_brush.Style == TGIS_BrushStyle::Clear)
        m_painter->setBrush(Qt::NoBrush);
    else
        m_painter->setBrush(m_brush.Color);
}

void TGIS_RendererAbstract::CanvasDrawRectangle(const QRect& rect) {
    if (!m_painter)
        return;
    applyPenAndBrush();
    m_painter->drawRect(rect.normalized());
}

void TGIS_RendererAbstract::CanvasDrawRectangle(int left, int top, int right, int bottom) {
    // The two points are opposite corners; the other overload normalises, so swapped edges still
    // draw.
    CanvasDrawRectangle(QRect(QPoint(left, top), QPoint(right, bottom)));
}

void TGIS_RendererAbstract::CanvasDrawLine(int x1, int y1, int x2, int y2) {
    if (!m_painter)
        return;
    applyPenAndBrush();
    m_painter->drawLine(x1, y1, x2, y2);
}
