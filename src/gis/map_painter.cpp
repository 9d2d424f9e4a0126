/*
 * Draws a map's layers into a QImage. drawMapLayers starts from white and goes through the layers
 * in list order. It skips each layer that layerDrawnAt rejects, lays raster parts on with the
 * layer's opacity, and passes vector layers to drawVectorLayer; a see-through vector layer is
 * drawn into its own picture first. drawVectorLayer visits either every shape or the shapes its
 * query returns. Selected shapes are set aside, polygons and arcs smaller than DotSize go to a
 * CoverageCanvas, and the rest go to a ShapeDrawer; the coverage is blended in before the selected
 * shapes are drawn on top. ShapeDrawer clips geometry that reaches too far off the picture and can
 * write one-pixel outlines straight into the picture's bits.
 */
#include "gis/map_painter.h"

#include "gis/coverage_canvas.h"
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Beyond this many pixels off the picture the raster engine's fixed-point
// coordinates overflow; geometry reaching that far is clipped first.
constexpr double SafeCoordinate = 1.0e6;
// Shapes whose box is below this size (screen pixels) are drawn as the cover they leave on
// their pixels.
constexpr double DotSize = 3.0;

// Serves both as the highlight colour given to ShapeDrawer and, premultiplied, as the colour of
// the dots that stand in for tiny selected shapes.
const QColor SelectionColor(255, 0, 0);

// Bounds in picture pixels, with x0 <= x1 and y0 <= y1; the clippers treat both edges as inside.
struct Rect {
    double x0, y0, x1, y1;
};

// Sutherland-Hodgman clip of a closed ring against an axis-parallel rectangle.
void clipRing(std::vector<QPointF>& ring, const Rect& r) {
    // Each of the four passes clips against one edge and swaps its result into ring, so the next
    // pass works on it; out is reused between passes. Example with x0 = 0: the ring
    // (-10,0),(10,0),(10,10),(-10,10) becomes (0,0),(10,0),(10,10),(0,10).
    std::vector<QPointF> out;
    auto clipEdge = [&](auto inside, auto cross) {
        out.clear();
        const size_t n = ring.size();
        for (size_t i = 0; i < n; ++i) {
            const QPointF& a = ring[i];
            const QPointF& b = ring[(i + 1) % n];
            const bool ina = inside(a), inb = inside(b);
            // An edge from inside to inside keeps its end; leaving adds the crossing point;
            // entering adds the crossing point and the end; an edge wholly outside adds nothing.
            if (ina && inb) {
                out.push_back(b);
            } else if (ina) {
                out.push_back(cross(a, b));
            } else if (inb) {
                out.push_back(cross(a, b));
                out.push_back(b);
            }
        }
        ring.swap(out);
    };
    // Called only when a and b lie on opposite sides of x, so b.x() - a.x() is never zero here;
    // atY holds the same for y.
    auto atX = [](const QPointF& a, const QPointF& b, double x) {
        const double t = (x - a.x()) / (b.x() - a.x());
        return QPointF(x, a.y() + t * (b.y() - a.y()));
    };
    auto atY = [](const QPointF& a, const QPointF& b, double y) {
        const double t = (y - a.y()) / (b.y() - a.y());
        return QPointF(a.x() + t * (b.x() - a.x()), y);
    };
    clipEdge([&](const QPointF& p) { return p.x() >= r.x0; },
             [&](const QPointF& a, const QPointF& b) { return atX(a, b, r.x0); });
    clipEdge([&](const QPointF& p) { return p.x() <= r.x1; },
             [&](const QPointF& a, const QPointF& b) { return atX(a, b, r.x1); });
    clipEdge([&](const QPointF& p) { return p.y() >= r.y0; },
             [&](const QPointF& a, const QPointF& b) { return atY(a, b, r.y0); });
    clipEdge([&](const QPointF& p) { return p.y() <= r.y1; },
             [&](const QPointF& a, const QPointF& b) { return atY(a, b, r.y1); });
}

bool finitePoint(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Liang-Barsky clip of a segment; false when nothing of it is inside. A point that is
// not a number is never inside, and the ends found lie within r even where rounding
// of far-off input would put them a little outside: callers write pixels there.
bool clipSegment(QPointF& a, QPointF& b, const Rect& r) {
    if (!finitePoint(a) || !finitePoint(b))
        return false;
    // The segment is a + t*(b - a) for t in [0,1]. Edges with p < 0 raise the entry t0 and edges
    // with p > 0 lower the exit t1. Example: (-10,5) to (10,5) against x0 = 0 gives p = -20 and q
    // = -10, so t0 = 0.5 and a becomes (0,5).
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.x0, r.x1 - a.x(), a.y() - r.y0, r.y1 - a.y()};
    for (int i = 0; i < 4; ++i) {
        // A zero p means the segment runs parallel to that edge, so a negative q puts all of it
        // outside.
        if (p[i] == 0) {
            if (q[i] < 0)
                return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1)
            return false;
    }
    // Kept because a is overwritten before b is worked out from the same start.
    const QPointF start = a;
    auto inside = [&r](double x, double y) {
        return QPointF(std::clamp(x, r.x0, r.x1), std::clamp(y, r.y0, r.y1));
    };
    a = inside(start.x() + t0 * dx, start.y() + t0 * dy);
    b = inside(start.x() + t1 * dx, start.y() + t1 * dy);
    return finitePoint(a) && finitePoint(b);
}

// fillDot adds the colour channels without scaling them by alpha, so its colours must already be
// premultiplied.
QRgb premultiplied(const QColor& c) {
    return qPremultiply(c.rgba());
}

// Writes a small block of pixels, blending when the colour is not opaque.
void fillDot(QImage& image, double x0, double y0, double x1, double y1, QRgb colour) {
    // The box is inclusive in picture pixels: x0 = 2.5 and x1 = 4.2 give columns 2 to 4.
    const int w = image.width(), h = image.height();
    // Also false for NaN: nothing is written for a box that is not a number.
    if (!(x1 >= 0 && y1 >= 0 && x0 < w && y0 < h))
        return;
    const int ix0 = static_cast<int>(std::floor(std::max(x0, 0.0)));
    const int iy0 = static_cast<int>(std::floor(std::max(y0, 0.0)));
    const int ix1 = static_cast<int>(std::floor(std::min(x1, w - 1.0)));
    const int iy1 = static_cast<int>(std::floor(std::min(y1, h - 1.0)));
    if (ix0 > ix1 || iy0 > iy1)
        return;
    const uint alpha = qAlpha(colour);
    // Steps through rows counted in 32-bit pixels, which treats each pixel as one QRgb.
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    for (int y = iy0; y <= iy1; ++y) {
        QRgb* row = bits + y * stride;
        for (int x = ix0; x <= ix1; ++x) {
            if (alpha == 255) {
                row[x] = colour;
            } else {
                const QRgb d = row[x];
                const uint inv = 255 - alpha;
                // Source-over for premultiplied pixels, result = colour + destination * (255 -
                // alpha) / 255. At alpha 128 about half of the old pixel remains.
                row[x] = qRgba(qRed(colour) + qRed(d) * inv / 255,
                               qGreen(colour) + qGreen(d) * inv / 255,
                               qBlue(colour) + qBlue(d) * inv / 255, alpha + qAlpha(d) * inv / 255);
            }
        }
    }
}

// One-pixel opaque line straight into the picture (Bresenham). Stroking
// through the painter costs twice the fill for small building outlines.
void drawPixelLine(QImage& image, QPointF a, QPointF b, QRgb colour) {
    // The last pixel indices are the bounds, so the clipped ends can be written without further
    // checks.
    const Rect bounds{0, 0, image.width() - 1.0, image.height() - 1.0};
    if (!clipSegment(a, b, bounds))
        return;
    // Truncation turns the clamped ends into indices that lie within the picture.
    int x0 = static_cast<int>(a.x()), y0 = static_cast<int>(a.y());
    const int x1 = static_cast<int>(b.x()), y1 = static_cast<int>(b.y());
    // dy is kept negative, so one error term steps x and y together in every octant.
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    int error = dx + dy;
    for (;;) {
        // The pixel is written before the end test, so both end pixels are drawn; a zero-length
        // segment writes one pixel.
        bits[y0 * stride + x0] = colour;
        if (x0 == x1 && y0 == y1)
            break;
        const int e2 = 2 * error;
        if (e2 >= dy) {
            error += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            error += dx;
            y0 += sy;
        }
    }
}

void drawMarker(QPainter& p, const QPointF& c, double size, TGIS_MarkerStyle style) {
    // The marker is centred on c and spans size pixels from side to side.
    const double r = size / 2;
    switch (style) {
    case TGIS_MarkerStyle::Box:
        p.drawRect(QRectF(c.x() - r, c.y() - r, size, size));
        break;
    case TGIS_MarkerStyle::Circle:
        p.drawEllipse(c, r, r);
        break;
    case TGIS_MarkerStyle::Cross:
        p.drawLine(QPointF(c.x() - r, c.y()), QPointF(c.x() + r, c.y()));
        p.drawLine(QPointF(c.x(), c.y() - r), QPointF(c.x(), c.y() + r));
        break;
    case TGIS_MarkerStyle::DiagCross:
        p.drawLine(QPointF(c.x() - r, c.y() - r), QPointF(c.x() + r, c.y() + r));
        p.drawLine(QPointF(c.x() - r, c.y() + r), QPointF(c.x() + r, c.y() - r));
        break;
    case TGIS_MarkerStyle::TriangleUp:
    case TGIS_MarkerStyle::TriangleDown:
    case TGIS_MarkerStyle::TriangleLeft:
    case TGIS_MarkerStyle::TriangleRight: {
        QPointF tri[3];
        // Picture y grows downward, so the Up triangle has its apex at c.y() - r.
        if (style == TGIS_MarkerStyle::TriangleUp) {
            tri[0] = {c.x(), c.y() - r};
            tri[1] = {c.x() + r, c.y() + r};
            tri[2] = {c.x() - r, c.y() + r};
        } else if (style == TGIS_MarkerStyle::TriangleDown) {
            tri[0] = {c.x(), c.y() + r};
            tri[1] = {c.x() + r, c.y() - r};
            tri[2] = {c.x() - r, c.y() - r};
        } else if (style == TGIS_MarkerStyle::TriangleLeft) {
            tri[0] = {c.x() - r, c.y()};
            tri[1] = {c.x() + r, c.y() - r};
            tri[2] = {c.x() + r, c.y() + r};
        } else {
            tri[0] = {c.x() + r, c.y()};
            tri[1] = {c.x() - r, c.y() - r};
            tri[2] = {c.x() - r, c.y() + r};
        }
        p.drawPolygon(tri, 3);
        break;
    }
    }
}

// Pen and brush of markers of size picture pixels; `highlight` replaces the
// style colours when valid.
void setMarkerStyle(QPainter& p, const TGIS_ParamsMarker& marker, double size,
                    const GisViewTransform& view, const QColor& highlight) {
    // A valid highlight replaces the fill colour and, in the outlined branch, the outline colour
    // too.
    const QColor fill = highlight.isValid() ? highlight : marker.Color;
    // Cross markers enclose no area: their colour goes to the pen, at least one picture pixel wide
    // or an eighth of the size, so size 24 gives 3 pixels unless a picture pixel is wider.
    const bool lineOnly =
        marker.Style == TGIS_MarkerStyle::Cross || marker.Style == TGIS_MarkerStyle::DiagCross;
    if (lineOnly) {
        p.setPen(QPen(fill, std::max(view.pixels(1), size / 8)));
        p.setBrush(Qt::NoBrush);
    } else {
        p.setPen(QPen(highlight.isValid() ? highlight : marker.OutlineColor, view.pixels(1)));
        p.setBrush(fill);
    }
}

// Draws shapes of one layer; `highlight` replaces the style colours when valid.
class ShapeDrawer {
public:
    // image: the painter's picture when outlines may be written into it
    // directly; nullptr draws everything through the painter.
    ShapeDrawer(QPainter& painter, QImage* image, const TGIS_LayerVector& layer,
                const GisViewTransform& view, QSize pictureSize)
        : m_p(painter), m_image(image), m_store(layer.Geometry()), m_params(layer.Params()),
          m_view(view), m_safe{-SafeCoordinate, -SafeCoordinate,
                               pictureSize.width() + SafeCoordinate,
                               pictureSize.height() + SafeCoordinate},
          m_clip{-16.0, -16.0, pictureSize.width() + 16.0, pictureSize.height() + 16.0} {}

    // Antialiasing is set again for every shape, because shapes of several types share one
    // painter; Unknown shapes draw nothing.
    void draw(size_t i, const QColor& highlight) {
        // Smoothing pays off for thin lines and round markers; filled polygons
        // stay crisp and fast without it.
        m_p.setRenderHint(QPainter::Antialiasing, m_store.Type(i) != TGIS_ShapeType::Polygon);
        switch (m_store.Type(i)) {
        case TGIS_ShapeType::Polygon:
            drawPolygon(i, highlight);
            break;
        case TGIS_ShapeType::Arc:
            drawLine(i, highlight);
            break;
        case TGIS_ShapeType::Point:
        case TGIS_ShapeType::MultiPoint:
            drawPoints(i, highlight);
            break;
        case TGIS_ShapeType::Unknown:
            break;
        }
    }

private:
    // Picture y runs downward, so YMax gives the top edge; true when the shape's box reaches past
    // m_safe on any side.
    bool needsClip(size_t i) const {
        const TGIS_Extent& e = m_store.ShapeExtent(i);
        return m_view.toX(e.XMin) < m_safe.x0 || m_view.toX(e.XMax) > m_safe.x1 ||
               m_view.toY(e.YMax) < m_safe.y0 || m_view.toY(e.YMin) > m_safe.y1;
    }

    // Replaces m_buffer with one part's vertices in picture coordinates; the buffer is reused
    // between parts to save allocations.
    void loadPart(uint32_t part) {
        m_buffer.clear();
        const TGIS_Point* pts = m_store.Points();
        for (uint32_t k = m_store.PointBegin(part); k < m_store.PointEnd(part); ++k)
            m_buffer.emplace_back(m_view.toX(pts[k].X), m_view.toY(pts[k].Y));
    }

    void drawPolygon(size_t i, const QColor& highlight) {
        const auto& area = m_params.Area;
        QPen pen = Qt::NoPen;
        // A hairline within a quarter pixel of one picture pixel is written
        // straight into the picture; wider ones (printed pages) are stroked.
        const bool pixelOutline = m_image && !highlight.isValid() && area.OutlineWidth == 1 &&
                                  std::abs(m_view.pixels(1) - 1) < 0.25 &&
                                  area.OutlineColor.alpha() == 255;
        // The pen stays NoPen, so the painter only fills and the outline is written by
        // outlineRing.
        if (pixelOutline) {
            // drawn below, after the fill
        } else if (highlight.isValid()) {
            // A highlighted outline is at least two units of OutlineWidth wide, so it shows even
            // on hairline styles.
            pen = QPen(highlight, m_view.pixels(std::max(2, area.OutlineWidth)));
        } else if (area.OutlineWidth > 0) {
            pen = QPen(area.OutlineColor, m_view.pixels(area.OutlineWidth));
        }
        m_p.setPen(pen);
        // The highlight fills at half opacity, so the shape below stays visible.
        if (highlight.isValid()) {
            QColor fill = highlight;
            fill.setAlpha(128);
            m_p.setBrush(fill);
        } else {
            m_p.setBrush(area.NoFill ? QBrush(Qt::NoBrush) : QBrush(area.Color));
        }
        // Decided once for the whole shape, from its box.
        const bool clip = needsClip(i);
        const uint32_t first = m_store.PartBegin(i), last = m_store.PartEnd(i);
        // With a direct outline and no fill, the painter is not called at all.
        const bool filled = highlight.isValid() || !area.NoFill;
        const QRgb outline = area.OutlineColor.rgba();
        // Closes the ring only when it has more than two points, so a two-point ring is not drawn
        // twice over.
        auto outlineRing = [&] {
            for (size_t k = 1; k < m_buffer.size(); ++k)
                drawPixelLine(*m_image, m_buffer[k - 1], m_buffer[k], outline);
            if (m_buffer.size() > 2)
                drawPixelLine(*m_image, m_buffer.back(), m_buffer.front(), outline);
        };
        // A single part is drawn as a polygon, with no path to build.
        if (last - first == 1) {
            loadPart(first);
            if (clip)
                clipRing(m_buffer, m_clip);
            // A ring clipped down to fewer than two points leaves nothing to draw.
            if (m_buffer.size() < 2)
                return;
            if (filled || !pixelOutline)
                m_p.drawPolygon(m_buffer.data(), static_cast<int>(m_buffer.size()));
            if (pixelOutline)
                outlineRing();
            return;
        }
        // Odd-even filling leaves an inner part as a hole: a ring inside another is crossed twice
        // and so is not filled.
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        for (uint32_t part = first; part < last; ++part) {
            loadPart(part);
            if (clip)
                clipRing(m_buffer, m_clip);
            if (m_buffer.size() < 2)
                continue;
            path.moveTo(m_buffer.front());
            for (size_t k = 1; k < m_buffer.size(); ++k)
                path.lineTo(m_buffer[k]);
            path.closeSubpath();
        }
        if (filled || !pixelOutline)
            m_p.drawPath(path);
        if (!pixelOutline)
            return;
        // m_buffer holds only the last part by now, so each part is loaded and clipped again for
        // its outline.
        for (uint32_t part = first; part < last; ++part) {
            loadPart(part);
            if (clip)
                clipRing(m_buffer, m_clip);
            outlineRing();
        }
    }

    // A width of zero or less hides unselected lines; a highlight uses Width + 2 and is at least 3
    // wide, so Width 0 gives 3.
    void drawLine(size_t i, const QColor& highlight) {
        const auto& line = m_params.Line;
        if (!highlight.isValid() && line.Width <= 0)
            return;
        QPen pen(highlight.isValid() ? highlight : line.Color,
                 m_view.pixels(highlight.isValid() ? std::max(1, line.Width) + 2 : line.Width));
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        m_p.setPen(pen);
        m_p.setBrush(Qt::NoBrush);
        const bool clip = needsClip(i);
        for (uint32_t part = m_store.PartBegin(i); part < m_store.PartEnd(i); ++part) {
            loadPart(part);
            if (m_buffer.size() < 2)
                continue;
            // Unclipped parts go as one polyline; clipped parts are drawn segment by segment,
            // which leaves the joins between segments unrounded.
            if (!clip) {
                m_p.drawPolyline(m_buffer.data(), static_cast<int>(m_buffer.size()));
                continue;
            }
            for (size_t k = 1; k < m_buffer.size(); ++k) {
                QPointF a = m_buffer[k - 1], b = m_buffer[k];
                if (clipSegment(a, b, m_clip))
                    m_p.drawLine(a, b);
            }
        }
    }

    // A size of zero or less means the markers are not drawn.
    void drawPoints(size_t i, const QColor& highlight) {
        const auto& marker = m_params.Marker;
        const double size = markerSizePixels(marker, m_view.Dpi);
        if (size <= 0)
            return;
        setMarkerStyle(m_p, marker, size, m_view, highlight);
        const TGIS_Point* pts = m_store.Points();
        for (uint32_t part = m_store.PartBegin(i); part < m_store.PartEnd(i); ++part) {
            for (uint32_t k = m_store.PointBegin(part); k < m_store.PointEnd(part); ++k) {
                const QPointF c(m_view.toX(pts[k].X), m_view.toY(pts[k].Y));
                // Points are skipped only when the marker lies more than its size beyond the clip
                // rectangle, so markers that overlap the edge are still drawn.
                if (c.x() < m_clip.x0 - size || c.x() > m_clip.x1 + size ||
                    c.y() < m_clip.y0 - size || c.y() > m_clip.y1 + size)
                    continue;
                drawMarker(m_p, c, size, marker.Style);
            }
        }
    }

    // These are references: a ShapeDrawer must not outlive the painter, layer and view it was
    // built from.
    QPainter& m_p;
    QImage* m_image;
    const TGIS_GeometryStore& m_store;
    const TGIS_ParamsSection& m_params;
    const GisViewTransform& m_view;
    Rect m_safe;
    Rect m_clip;
    std::vector<QPointF> m_buffer;
};

} // namespace

// Nothing is drawn for an empty store or an empty area.
void drawVectorLayer(QImage& image, const TGIS_LayerVector& layer, const TGIS_Extent& area,
                     const GisViewTransform& view) {
    const TGIS_GeometryStore& store = layer.Geometry();
    if (store.ShapeCount() == 0 || area.IsEmpty())
        return;
    const auto& params = layer.Params();
    CoverageCanvas coverage(image.size());
    coverage.setColour(CoverageCanvas::FillSlot, params.Area.Color);
    coverage.setColour(CoverageCanvas::OutlineSlot, params.Area.OutlineColor);
    coverage.setColour(CoverageCanvas::LineSlot, params.Line.Color);
    // Premultiplied because fillDot blends this colour without scaling it.
    const QRgb selectionDot = premultiplied(SelectionColor);
    // DotSize is given in screen pixels and converted here into picture pixels.
    const double dotSize = view.pixels(DotSize);
    // A dot covers at least one screen pixel: on a printed page a shape of
    // one picture pixel would all but vanish.
    const double dotGrow = std::max(0.0, view.pixels(1) - 1) / 2;
    // and marks it as a screen pixel would be marked.
    const double leastCover =
        view.pixels(1) > 1 ? CoverageCanvas::MinimumMark * view.pixels(1) * view.pixels(1) : 0;

    // Detach before painting: outlines and dots are written into these bits
    // while the painter works on the same (unshared) picture.
    image.bits();
    // The painter and the direct pixel writes share the same picture; the shapes' colours come out
    // in the order they are visited.
    QPainter painter(&image);
    ShapeDrawer drawer(painter, &image, layer, view, image.size());
    std::vector<size_t> selected;

    // Hidden shapes are dropped. Selected shapes of any type, points included, wait for the pass
    // after the coverage blend.
    auto visit = [&](size_t i) {
        if (store.Hidden(i))
            return;
        const TGIS_ShapeType type = store.Type(i);
        if (store.Selected(i)) {
            selected.push_back(i);
            return;
        }
        if (type == TGIS_ShapeType::Polygon || type == TGIS_ShapeType::Arc) {
            const TGIS_Extent& e = store.ShapeExtent(i);
            const double x0 = view.toX(e.XMin), x1 = view.toX(e.XMax);
            const double y0 = view.toY(e.YMax), y1 = view.toY(e.YMin);
            // Only when both width and height are below dotSize; a long, thin shape is still drawn
            // through the painter.
            if (x1 - x0 < dotSize && y1 - y0 < dotSize) {
                // A painter call per shape this small would cost most of a full-extent
                // picture and show one blot per shape; their cover shows how dense they lie.
                if (type == TGIS_ShapeType::Arc)
                    coverage.addShape(store, i, view.Zoom, x0 - dotGrow, y0 - dotGrow, x1 + dotGrow,
                                      y1 + dotGrow, false, view.pixels(params.Line.Width),
                                      leastCover);
                else
                    coverage.addShape(store, i, view.Zoom, x0 - dotGrow, y0 - dotGrow, x1 + dotGrow,
                                      y1 + dotGrow, !params.Area.NoFill,
                                      view.pixels(params.Area.OutlineWidth), leastCover);
                return;
            }
        }
        drawer.draw(i, QColor());
    };

    // When the area holds the whole layer, every shape is visited in store order with no query.
    const TGIS_Extent layerExtent = store.Extent();
    if (area.Contains(layerExtent)) {
        const size_t n = store.ShapeCount();
        for (size_t i = 0; i < n; ++i) {
            // Small shapes are measured from their vertices: ask for them ahead.
            if (i + 8 < n)
                store.PrefetchPoints(i + 8);
            visit(i);
        }
    } else {
        // Otherwise only the indexes returned by the store's query for the area are visited.
        std::vector<uint32_t> indexes;
        store.Query(area, indexes);
        // A view's shapes lie scattered over the store, and once another
        // viewer's drawing has pushed them out of the cache each one costs
        // several memory waits in a row; asking ahead overlaps those waits.
        const size_t n = indexes.size();
        // The record, parts and points are asked for 24, 16 and 8 shapes ahead, in the order each
        // visit reads them.
        for (size_t k = 0; k < n; ++k) {
            if (k + 24 < n)
                store.PrefetchRecord(indexes[k + 24]);
            if (k + 16 < n)
                store.PrefetchParts(indexes[k + 16]);
            if (k + 8 < n)
                store.PrefetchPoints(indexes[k + 8]);
            visit(indexes[k]);
        }
    }

    // The cover of the small shapes is blended in after all unselected shapes and before the
    // selected ones.
    coverage.blendInto(image);

    // Selected shapes go last so that neighbours drawn later do not cover the highlight.
    for (size_t i : selected) {
        const TGIS_Extent& e = store.ShapeExtent(i);
        const double x0 = view.toX(e.XMin), x1 = view.toX(e.XMax);
        const double y0 = view.toY(e.YMax), y1 = view.toY(e.YMin);
        if (store.Type(i) != TGIS_ShapeType::Point && store.Type(i) != TGIS_ShapeType::MultiPoint &&
            x1 - x0 < dotSize && y1 - y0 < dotSize) {
            // A tiny selected shape becomes a solid box grown by one picture pixel on each side,
            // so it shows up even when it covers less than a pixel.
            const double grow = view.pixels(1);
            fillDot(image, x0 - grow, y0 - grow, x1 + grow, y1 + grow, selectionDot);
        } else {
            drawer.draw(i, SelectionColor);
        }
    }
}

// A layer is drawn when it is active, has a Transparency above zero, is in scale, and its extent
// meets the area.
bool layerDrawnAt(const TGIS_Layer& layer, const TGIS_Extent& area, double scale) {
    return layer.Active() && layer.Transparency() > 0 && layer.Params().InScale(scale) &&
           layer.Extent().Intersects(area);
}

void drawMapLayers(QImage& image, const QList<TGIS_Layer*>& layers, const TGIS_Extent& area,
                   const GisViewTransform& view, double scale,
                   const std::function<void()>& afterLayer, const PixelPartSource& pixelPart) {
    // Every call starts from a white picture, so the layers passed in make up the whole map.
    image.fill(Qt::white);
    for (TGIS_Layer* layer : layers) {
        if (!layerDrawnAt(*layer, area, scale))
            continue;
        const double opacity = layer->Transparency() / 100.0;
        // A given pixelPart source replaces the layer's own RenderPart.
        if (auto* pixel = dynamic_cast<TGIS_LayerPixel*>(layer)) {
            const TGIS_PixelPart part =
                pixelPart ? pixelPart(*pixel) : pixel->RenderPart(area, image.size());
            // A null part skips the layer, and afterLayer is not called for it.
            if (part.Image.isNull())
                continue;
            QPainter painter(&image);
            painter.setOpacity(opacity);
            painter.drawImage(part.Offset, part.Image);
        } else if (auto* vector = dynamic_cast<TGIS_LayerVector*>(layer)) {
            // A Transparency of 100 or more is drawn straight into the map.
            if (layer->Transparency() >= 100) {
                drawVectorLayer(image, *vector, area, view);
            } else {
                // Shapes of a see-through layer must not show through each
                // other: they are drawn opaque apart and blended as one.
                QImage part(image.size(), QImage::Format_ARGB32_Premultiplied);
                part.fill(Qt::transparent);
                drawVectorLayer(part, *vector, area, view);
                QPainter painter(&image);
                painter.setOpacity(opacity);
                painter.drawImage(0, 0, part);
            }
        } else {
            // Layers that are neither raster nor vector are skipped, and afterLayer is not called
            // for them.
            continue;
        }
        // Called once after each layer that was drawn.
        if (afterLayer)
            afterLayer();
    }
}

// An index past the store's end is ignored. No image is given, so outlines are stroked through the
// painter, and the painter's window sets the clip rectangles.
void drawShapeHighlight(QPainter& painter, const TGIS_LayerVector& layer, size_t index,
                        const GisViewTransform& view, const QColor& color) {
    if (index >= layer.Geometry().ShapeCount())
        return;
    const QRect window = painter.window();
    ShapeDrawer drawer(painter, nullptr, layer, view, window.size());
    drawer.draw(index, color);
}

// A negative size counts screen pixels, scaled by dpi / ScreenDpi. A positive size counts 1/1440
// inch: 288 at 96 dpi gives 19.2 pixels.
double markerSizePixels(const TGIS_ParamsMarker& marker, double dpi) {
    if (marker.Size < 0)
        return -marker.Size * dpi / GisViewTransform::ScreenDpi;
    return marker.Size * dpi / 1440.0;
}

// A default view with only Dpi set provides the pen widths; save and restore keep the caller's pen
// and brush.
void drawMarkerSymbol(QPainter& painter, const QPointF& centre, double size,
                      const TGIS_ParamsMarker& marker, double dpi) {
    if (size <= 0)
        return;
    GisViewTransform view;
    view.Dpi = dpi;
    painter.save();
    setMarkerStyle(painter, marker, size, view, QColor());
    drawMarker(painter, centre, size, marker.Style);
    painter.restore();
}
