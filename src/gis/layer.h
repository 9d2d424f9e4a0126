#pragma once

#include "gis/types.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class TGIS_Layer;

// Fill and outline of polygons.
struct TGIS_ParamsArea {
    QColor Color{200, 200, 200};     // fill colour
    QColor OutlineColor{64, 64, 64}; // outline colour
    int OutlineWidth = 1;            // outline width in pixels (<= 0: no outline)
    bool NoFill = false;             // true: outline only
};

// Pen of lines.
struct TGIS_ParamsLine {
    QColor Color = Qt::black; // line colour
    int Width = 1;            // width in pixels (<= 0: not drawn)
};

// Symbol of points.
struct TGIS_ParamsMarker {
    QColor Color = Qt::red; // fill colour
    int Size = -8;          // <0 pixels, >0 twips (1/1440 inch), 0 not drawn
    TGIS_MarkerStyle Style = TGIS_MarkerStyle::Box; // symbol
    QColor OutlineColor = Qt::black;                // outline colour
};

// Adjustments of raster layers.
struct TGIS_ParamsPixel {
    int Red = 0;   // added to red in percent of full scale (-100..100; out of range clamped)
    int Green = 0; // same for green
    int Blue = 0;  // same for blue
    // Colour zones made transparent, "from,to" each; a colour is "$AARRGGBB" (Delphi hex),
    // "0xAARRGGBB", "#RRGGBB" or decimal. Unreadable entries are ignored.
    QStringList TransparentZones;
};

// Style of a layer together with the scale range it applies to.
struct TGIS_ParamsSection {
    double MinScale = 0; // smallest scale drawn, as a ratio (0.0001 = 1:10000); 0 = no bound
    double MaxScale = 0; // largest scale drawn, as a ratio; 0 = no bound
    TGIS_ParamsArea Area;
    TGIS_ParamsLine Line;
    TGIS_ParamsMarker Marker;
    TGIS_ParamsPixel Pixel;
    // True when scale (a ratio) lies within [MinScale, MaxScale], both bounds included.
    bool InScale(double scale) const;
};

// The viewer that holds layers; layers reach it for z-order, redraws and flashing.
class TGIS_LayerOwner {
public:
    virtual ~TGIS_LayerOwner() = default;
    // Drawing position of the layer counted from the top (0 = topmost, the
    // layer count - 1 = bottom); -1 when the layer is not held.
    virtual int LayerZOrder(const TGIS_Layer* layer) const = 0;
    // Moves the layer to position z counted from the top (0 = top; negative
    // counts as 0, a value past the count = bottom). A layer not held: nothing.
    virtual void SetLayerZOrder(TGIS_Layer* layer, int z) = 0;
    // A shape or the style of the layer changed: redraw (delayed).
    virtual void LayerChanged(TGIS_Layer* layer) = 0;
    // Flashes the shape `times` times, `delay` milliseconds per phase.
    virtual void FlashShape(TGIS_Layer* layer, qint64 uid, int times, int delay) = 0;
};

// A layer of the map: vector or raster. Not copyable; owned by the viewer once added.
class TGIS_Layer {
public:
    TGIS_Layer() = default;
    virtual ~TGIS_Layer() = default;
    TGIS_Layer(const TGIS_Layer&) = delete;
    TGIS_Layer& operator=(const TGIS_Layer&) = delete;

    // Class name as the component pack spells it ("TGIS_LayerSHP").
    virtual QString ClassName() const = 0;
    // Unit name the class lives in ("GisLayerSHP").
    virtual QString UnitName() const = 0;

    // Name, the layer's key in the viewer (compared without regard to case there).
    QString Name() const { return m_name; }
    void SetName(const QString& name) { m_name = name; }
    // Legend text; Name() when none was set.
    QString Caption() const { return m_caption.isEmpty() ? m_name : m_caption; }
    void SetCaption(const QString& caption) { m_caption = caption; }
    // Legend group, "a/b" for nesting; empty = top level.
    QString Group() const { return m_group; }
    void SetGroup(const QString& group) { m_group = group; }
    // Data file; empty for in-memory layers.
    QString Path() const { return m_path; }
    void SetPath(const QString& path) { m_path = path; }
    // Coordinate system of the data (may be invalid = unknown).
    const TGIS_CSCoordinateSystem& CS() const { return m_cs; }
    void SetCS(const TGIS_CSCoordinateSystem& cs) { m_cs = cs; }
    // Attribute code page (932, 65001...); 0 = as the file says. Set before Open().
    int CodePage() const { return m_codePage; }
    void SetCodePage(int codePage) { m_codePage = codePage; }
    // True: the legend leaves this layer out.
    bool HideFromLegend() const { return m_hideFromLegend; }
    void SetHideFromLegend(bool hide) { m_hideFromLegend = hide; }
    // True: a base map layer.
    bool Basemap() const { return m_basemap; }
    void SetBasemap(bool basemap) { m_basemap = basemap; }
    // True: drawn.
    bool Active() const { return m_active; }
    void SetActive(bool active);
    // Opacity in percent, 0 (invisible) to 100 (opaque); out-of-range values are clamped.
    int Transparency() const { return m_transparency; }
    void SetTransparency(int percent);
    // Drawing position through the owner, counted from the top (0 = topmost); -1 without an owner.
    int ZOrder() const;
    // Moves the layer to position z from the top through the owner (0 = top, past the
    // count = bottom); no effect without an owner.
    void SetZOrder(int z);
    // Style and scale range.
    TGIS_ParamsSection& Params() { return m_params; }
    const TGIS_ParamsSection& Params() const { return m_params; }
    // Extent of the data in map units; empty when there is none (or not opened).
    virtual TGIS_Extent Extent() const = 0;
    // True for raster layers.
    virtual bool IsPixel() const { return false; }
    // True for vector layers.
    bool IsVector() const { return !IsPixel(); }
    // Reads Path(); raises EGIS_Exception with a Japanese message naming the file and problem.
    virtual void Open() = 0;
    // True after a successful Open().
    bool IsOpened() const { return m_opened; }
    // What the last Open() passed over without failing (Japanese, naming the file: records
    // that could not be read); empty when it read everything.
    QString OpenWarning() const { return m_openWarning; }
    // The viewer holding the layer, or nullptr.
    TGIS_LayerOwner* Owner() const { return m_owner; }
    // Viewer use only: sets or clears the holder.
    void SetOwner(TGIS_LayerOwner* owner) { m_owner = owner; }
    // Asks the owner to redraw; no effect without an owner.
    void Invalidate();

protected:
    // Also forgets the last Open's warning.
    void setOpened(bool opened) {
        m_opened = opened;
        if (!opened)
            m_openWarning.clear();
    }
    void setOpenWarning(const QString& warning) { m_openWarning = warning; }

private:
    QString m_name;
    QString m_caption;
    QString m_group;
    QString m_path;
    TGIS_CSCoordinateSystem m_cs;
    int m_codePage = 0;
    bool m_hideFromLegend = false;
    bool m_basemap = false;
    bool m_active = true;
    int m_transparency = 100;
    bool m_opened = false;
    QString m_openWarning;
    TGIS_ParamsSection m_params;
    TGIS_LayerOwner* m_owner = nullptr;
};
