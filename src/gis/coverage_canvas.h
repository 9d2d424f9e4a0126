#pragma once

// Shapes smaller than a few picture pixels, gathered as the share of each pixel they cover
// and blended into the picture at the end. Not part of the public API.

#include "gis/layer_vector.h"

#include <QColor>
#include <QImage>
#include <cstdint>
#include <deque>
#include <future>
#include <vector>

class CoverageCanvas {
public:
    // Colours a contribution can have; a layer draws with at most these three.
    enum Slot : uint8_t { FillSlot, OutlineSlot, LineSlot, SlotCount };

    // For a picture of `size` pixels; nothing is held until the first add().
    explicit CoverageCanvas(QSize size);

    // The colour of a slot (any alpha).
    void setColour(Slot slot, const QColor& colour);
    // Spreads cover[s] square pixels of cover in the colour of slot s evenly over the box
    // x0..x1, y0..y1 (picture pixels, x0 <= x1, y0 <= y1; a box of no width or height covers
    // the pixels it lies in). Parts off the picture are dropped; a box that is not a number
    // adds nothing.
    void add(double x0, double y0, double x1, double y1, const double (&cover)[SlotCount]);

    // Adds the cover of shape i of `store` (a polygon or line smaller than a few pixels) as it
    // would be drawn at `zoom` pixels per map unit with an outline or line `penWidth` pixels
    // wide: a polygon's inside in the fill colour (when `filled`), the band its outline covers
    // in the outline colour (when penWidth > 0), a line's band in the line colour. x0..y1 is
    // the shape's box in picture pixels. The cover is at least `leastCover` square pixels
    // (pictures finer than the screen, where one of their pixels is too small a mark).
    void addShape(const TGIS_GeometryStore& store, size_t i, double zoom, double x0, double y0,
                  double x1, double y1, bool filled, double penWidth, double leastCover = 0);

    // Blends what was added into `image` (ARGB32_Premultiplied, the size given): each pixel
    // takes the mean colour of its contributions at the opacity of their summed cover, at
    // most 1. The pixel of each box's middle (its mark pixel) is at least MinimumMark, in the
    // colour of the shape's largest cover, so that a shape of any size leaves a visible mark;
    // every other pixel shows only the cover it has. Leaves the canvas empty and releases
    // what it held.
    void blendInto(QImage& image);

    // Opacity of a shape's mark pixel when the shape covers less of it.
    static constexpr double MinimumMark = 0.35;

private:
    // One add(), kept until blendInto(): the box and its cover per slot.
    struct Mark {
        float x0, y0, x1, y1;
        float cover[SlotCount];
    };
    // Marks are sorted into bands of this many picture rows as they come, and each band's
    // cells are summed and blended in turn: the cells of one band stay in the processor's
    // cache, where cells of the whole picture, hit in the shapes' random order, would each
    // cost a memory wait.
    static constexpr int BandRows = 64;
    // Cover per cell in 1/Unit pixel.
    static constexpr double Unit = 4096.0;
    // Words per cell: the cover of each slot, then MarkedBy.
    static constexpr int CellWords = SlotCount + 1;
    // Holds 0, or 1 + the slot of a shape whose mark pixel the cell is.
    static constexpr int MarkedBy = SlotCount;
    // The marks of a band of picture rows; once there are as many as m_foldAt, they are
    // summed into the band's own cells, on another thread while drawing goes on, and dropped,
    // so that a picture holds at most about twice its cells however many shapes it draws.
    struct Band {
        std::vector<Mark> marks;
        std::vector<uint16_t> cells;
        // Sums earlier marks into `cells` on another thread (declared last: it is waited for
        // before what it writes goes).
        std::future<void> folding;
    };
    // Bands whose marks are summed at a time, at most.
    static constexpr size_t MaxFolding = 3;
    // Adds the cover of `marks` (of band `band`) to `cells`, that band's cells.
    void sumMarks(int band, const std::vector<Mark>& marks, uint16_t* cells) const;
    void fold(int band);
    size_t cellWordsPerBand() const { return size_t(m_size.width()) * BandRows * CellWords; }

    QSize m_size;
    QRgb m_colours[SlotCount] = {};
    size_t m_foldAt;
    // Held only while a picture is drawn.
    std::vector<Band> m_bands;
    // Bands whose marks are being summed, oldest first.
    std::deque<int> m_folding;

public:
    CoverageCanvas(const CoverageCanvas&) = delete;
    CoverageCanvas& operator=(const CoverageCanvas&) = delete;
};
