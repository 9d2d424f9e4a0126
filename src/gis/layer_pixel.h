#pragma once

#include "gis/layer.h"
#include "gis/photo_source.h"

#include <QImage>
#include <QSize>
#include <memory>

// A raster layer read through GDAL, placed by its world file or GeoTIFF tags (no reprojection).
class TGIS_LayerPixel : public TGIS_Layer {
public:
    TGIS_LayerPixel();
    ~TGIS_LayerPixel() override;

    bool IsPixel() const override { return true; }
    // Map extent covered by the picture; empty before Open().
    TGIS_Extent Extent() const override;
    // Opens Path() and reads its placement; raises EGIS_Exception naming the file and the
    // problem (missing file, unreadable picture, no world file or georeferencing, a
    // placement that is not finite, of no size or rotated).
    void Open() override;
    // Picture size in pixels; empty before Open().
    QSize ImageSize() const;
    // Map units per picture pixel along X (>0); 0 before Open().
    double PixelSizeX() const;
    // Picture of map area `area` at `pixels` size (ARGB32_Premultiplied; uncovered parts are
    // transparent). Reads only the window needed at the resolution needed. Pixel adjustments
    // and TransparentZones of Params().Pixel are applied; Transparency is left to the viewer.
    // A null image for an empty area/size or a closed layer; read errors give a transparent image.
    QImage Render(const TGIS_Extent& area, const QSize& pixels) const;
    // The same picture as Render, as the covered part alone with its place (a
    // null image when nothing is covered); cheaper to draw over a map.
    TGIS_PixelPart RenderPart(const TGIS_Extent& area, const QSize& pixels) const;
    // The file behind the layer, shared with the threads that decode it; null before Open().
    std::shared_ptr<gisphoto::Source> Source() const;
    // Closes the file handle until the layer is drawn again (the layer stays open).
    void ReleaseFile();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// JPEG picture with a world file (.jgw, .jpgw, .wld).
class TGIS_LayerJPG : public TGIS_LayerPixel {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerJPG"); }
    QString UnitName() const override { return QStringLiteral("GisLayerJPG"); }
};

// TIFF picture, GeoTIFF tags or a world file (.tfw, .tifw, .wld).
class TGIS_LayerTIFF : public TGIS_LayerPixel {
public:
    QString ClassName() const override { return QStringLiteral("TGIS_LayerTIFF"); }
    QString UnitName() const override { return QStringLiteral("GisLayerTIFF"); }
};
