#pragma once

#include "gis/types.h"

#include <QImage>
#include <QList>
#include <functional>

class QPainter;
class TGIS_Layer;
class TGIS_LayerPixel;
class TGIS_LayerVector;
struct TGIS_PixelPart;
class TGIS_ParamsSection;
struct TGIS_ParamsMarker;
class QPointF;

// Map-to-picture transform of one drawing: picture pixel (0,0) is the map
// point (Left, Top); Zoom is pixels per map unit.
struct GisViewTransform {
    double Left = 0;
    double Top = 0;
    double Zoom = 1;
    // Picture pixels per inch. Styles give sizes in twips (1/1440 inch) and in
    // screen pixels (1/96 inch); both are drawn at that physical size, so a
    // printed page at 300 dpi shows a symbol as large as the screen does.
    double Dpi = 96;

    double toX(double x) const { return (x - Left) * Zoom; }
    double toY(double y) const { return (Top - y) * Zoom; }
    // Picture pixels of a length given in screen pixels of 1/96 inch.
    double pixels(double screenPixels) const { return screenPixels * Dpi / ScreenDpi; }

    static constexpr double ScreenDpi = 96;
};

// Draws the visible, not hidden shapes of a vector layer that meet `area`
// into `image` (ARGB32_Premultiplied) with the layer's style. Shapes smaller
// than a few pixels are not stroked one by one: each adds to its pixels the
// share of them it covers (inside in the fill colour, the band of its outline
// or line, at the style's width, in that colour), and the pixels are blended
// by their summed cover, so that the picture shows how densely they lie; a
// shape of any size still marks its pixel.
void drawVectorLayer(QImage& image, const TGIS_LayerVector& layer, const TGIS_Extent& area,
                     const GisViewTransform& view);

// True when drawMapLayers draws the layer for `area` at `scale` (a ratio):
// active, not fully transparent, in its scale range and meeting the area.
bool layerDrawnAt(const TGIS_Layer& layer, const TGIS_Extent& area, double scale);

// The part a raster layer adds to a picture; drawMapLayers reads it
// synchronously (RenderPart) when none is given.
using PixelPartSource = std::function<TGIS_PixelPart(const TGIS_LayerPixel&)>;

// Clears `image` (ARGB32_Premultiplied) to white and draws into it the
// layers that show at `scale` (a ratio) and meet `area`: index 0 first, the
// last on top; inactive layers, layers out of their scale range and fully
// transparent ones are skipped; the others are blended by their opacity. The
// picture's size and `view` give the resolution, so the same drawing serves
// the screen and the printed page. `afterLayer`, when set, is called after
// each layer drawn (progressive display of long redraws). `pixelPart`, when
// set, supplies the rasters' parts (a null part leaves the raster out).
void drawMapLayers(QImage& image, const QList<TGIS_Layer*>& layers, const TGIS_Extent& area,
                   const GisViewTransform& view, double scale,
                   const std::function<void()>& afterLayer = {},
                   const PixelPartSource& pixelPart = {});

// Size in picture pixels of a marker at dpi (its Size is negative screen
// pixels of 1/96 inch or positive twips); 0 or less: not drawn.
double markerSizePixels(const TGIS_ParamsMarker& marker, double dpi);

// Draws one marker symbol of the style centred on centre, size picture
// pixels wide, with its outline at physical size for dpi (legend swatches).
void drawMarkerSymbol(QPainter& painter, const QPointF& centre, double size,
                      const TGIS_ParamsMarker& marker, double dpi);

// Draws one shape of a layer highlighted (flash, selection colour) with a painter.
void drawShapeHighlight(QPainter& painter, const TGIS_LayerVector& layer, size_t index,
                        const GisViewTransform& view, const QColor& color);
