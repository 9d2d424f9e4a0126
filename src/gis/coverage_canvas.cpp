#include "gis/coverage_canvas.h"

#include "gis/side_task.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <numbers>
#include <thread>
#include <utility>

namespace {

// Most cells a box may span along one axis; wider boxes (pens of dozens of pixels on a
// sub-pixel shape) are narrowed to this many cells around their middle.
constexpr int MaxSpan = 64;

// floor() for values well inside int range, without a library call per use.
int floorInt(double v) {
    const int i = int(v);
    return i - (v < i ? 1 : 0);
}

// Shares of the span a0..a1 lying in the cells first..first+count-1 of 0..limit-1, in 1/4096;
// returns the first cell (count is set to 0 when the span misses the picture). Each cell gets
// the share of the span that really lies in it, so that cover lands only on pixels the
// shape's box touches.
int shares(double a0, double a1, int limit, uint32_t* out, int& count) {
    // A span of no width lies in one cell; keep it positive.
    constexpr double Thin = 1e-6;
    if (a1 - a0 < Thin)
        a1 = a0 + Thin;
    if (a1 - a0 > MaxSpan - 1) {
        const double mid = (a0 + a1) / 2;
        a0 = mid - (MaxSpan - 1) / 2.0;
        a1 = mid + (MaxSpan - 1) / 2.0;
    }
    const int cell0 = floorInt(a0), cell1 = floorInt(a1);
    if (cell0 == cell1) { // the common case at overview scales
        count = cell0 >= 0 && cell0 < limit ? 1 : 0;
        out[0] = 4096;
        return cell0;
    }
    const double scale = 4096 / (a1 - a0);
    const int first = std::max(0, cell0);
    const int last = std::min(limit - 1, cell1);
    count = std::max(0, last - first + 1);
    for (int k = 0; k < count; ++k) {
        const int c = first + k;
        out[k] = uint32_t((std::min(a1, c + 1.0) - std::max(a0, double(c))) * scale + 0.5);
    }
    return first;
}

} // namespace

CoverageCanvas::CoverageCanvas(QSize size)
    : m_size(size),
      m_foldAt(std::max<size_t>(256, cellWordsPerBand() * sizeof(uint16_t) / 2 / sizeof(Mark))) {}

void CoverageCanvas::setColour(Slot slot, const QColor& colour) {
    m_colours[slot] = qPremultiply(colour.rgba());
}

void CoverageCanvas::add(double x0, double y0, double x1, double y1,
                         const double (&cover)[SlotCount]) {
    const int w = m_size.width(), h = m_size.height();
    // Also false for NaN; a style that draws nothing adds nothing.
    if (!(x0 <= x1 && y0 <= y1) || x1 < 0 || y1 < 0 || x0 >= w || y0 >= h ||
        !(cover[0] > 0 || cover[1] > 0 || cover[2] > 0))
        return;
    if (m_bands.empty())
        m_bands.resize(size_t((h + BandRows - 1) / BandRows));
    const Mark mark{float(x0),
                    float(y0),
                    float(x1),
                    float(y1),
                    {float(cover[0]), float(cover[1]), float(cover[2])}};
    const int first = std::max(0, floorInt(y0)) / BandRows;
    const int last = std::min(h - 1, floorInt(y1)) / BandRows;
    for (int band = first; band <= last; ++band) {
        std::vector<Mark>& marks = m_bands[size_t(band)].marks;
        // Grown by doubling up to m_foldAt and never past it.
        if (marks.size() == marks.capacity())
            marks.reserve(std::min(std::max<size_t>(64, 2 * marks.capacity()), m_foldAt));
        marks.push_back(mark);
        if (marks.size() >= m_foldAt)
            fold(band);
    }
}

void CoverageCanvas::fold(int band) {
    Band& b = m_bands[size_t(band)];
    if (b.folding.valid())
        b.folding.get();
    if (b.cells.empty())
        b.cells.assign(cellWordsPerBand(), 0);
    while (m_folding.size() >= MaxFolding) {
        Band& oldest = m_bands[size_t(m_folding.front())];
        m_folding.pop_front();
        if (oldest.folding.valid())
            oldest.folding.get();
    }
    // Summed here, at get(), when no thread can be started.
    b.folding = gistask::startAside([this, band, marks = std::exchange(b.marks, {}),
                                     cells = b.cells.data()] { sumMarks(band, marks, cells); });
    m_folding.push_back(band);
}

void CoverageCanvas::sumMarks(int band, const std::vector<Mark>& marks, uint16_t* cells) const {
    const int w = m_size.width(), h = m_size.height();
    const int rowBegin = band * BandRows, rowEnd = std::min(h, rowBegin + BandRows);
    uint32_t ix[MaxSpan + 1], iy[MaxSpan + 1];
    for (const Mark& m : marks) {
        int nx, ny;
        const int cx0 = shares(m.x0, m.x1, w, ix, nx);
        const int cy0 = shares(m.y0, m.y1, h, iy, ny);
        if (nx == 0 || ny == 0)
            continue;
        // The cell of the box's middle always keeps a mark, however little the shape covers.
        const int markX = std::clamp(floorInt((m.x0 + m.x1) / 2.0), 0, w - 1);
        const int markY = std::clamp(floorInt((m.y0 + m.y1) / 2.0), 0, h - 1);
        // Only the slots given cover are visited.
        uint64_t units[SlotCount];
        int used[SlotCount], active = 0, biggest = 0;
        for (int s = 0; s < SlotCount; ++s) {
            units[s] = uint64_t(std::clamp(double(m.cover[s]), 0.0, 1e6) * Unit);
            if (units[s] > 0)
                used[active++] = s;
            if (units[s] > units[biggest])
                biggest = s;
        }
        const int kyBegin = std::max(0, rowBegin - cy0), kyEnd = std::min(ny, rowEnd - cy0);
        for (int ky = kyBegin; ky < kyEnd; ++ky) {
            const int y = cy0 + ky;
            uint16_t* cell = cells + (size_t(y - rowBegin) * size_t(w) + cx0) * CellWords;
            for (int kx = 0; kx < nx; ++kx, cell += CellWords) {
                const uint64_t share = uint64_t(iy[ky]) * ix[kx];
                for (int a = 0; a < active; ++a) {
                    const int s = used[a];
                    const uint32_t v = uint32_t((units[s] * share + (1u << 23)) >> 24);
                    cell[s] = uint16_t(std::min<uint32_t>(65535, cell[s] + v));
                }
            }
            // The slot with the most cover gives the mark its colour when nothing else does.
            if (y == markY && markX >= cx0 && markX < cx0 + nx) {
                uint16_t& marked =
                    cells[(size_t(y - rowBegin) * size_t(w) + markX) * CellWords + MarkedBy];
                if (marked == 0)
                    marked = uint16_t(biggest + 1);
            }
        }
    }
}

void CoverageCanvas::addShape(const TGIS_GeometryStore& store, size_t i, double zoom, double x0,
                              double y0, double x1, double y1, bool filled, double penWidth,
                              double leastCover) {
    const bool polygon = store.Type(i) == TGIS_ShapeType::Polygon;
    const TGIS_Point* pts = store.Points();
    double twiceArea = 0, length = 0;
    for (uint32_t part = store.PartBegin(i); part < store.PartEnd(i); ++part) {
        const uint32_t b = store.PointBegin(part), e = store.PointEnd(part);
        if (e - b < 2)
            continue;
        // A polygon ring is closed whether or not the file repeats its first vertex.
        const uint32_t first = polygon ? e - 1 : b;
        TGIS_Point prev = pts[first];
        for (uint32_t k = polygon ? b : b + 1; k < e; ++k) {
            const double dx = pts[k].X - prev.X, dy = pts[k].Y - prev.Y;
            length += std::sqrt(dx * dx + dy * dy);
            twiceArea += prev.X * pts[k].Y - pts[k].X * prev.Y;
            prev = pts[k];
        }
    }
    const double w = std::clamp(penWidth, 0.0, double(MaxSpan) / 2);
    const double perimeter = length * zoom;
    const double boxWithPen = (x1 - x0 + w) * (y1 - y0 + w);
    const double capArea = std::numbers::pi * w * w / 4;
    const double h = w / 2;
    double cover[SlotCount] = {0, 0, 0};
    if (!polygon) {
        cover[LineSlot] = std::min(boxWithPen, perimeter * w + capArea);
    } else {
        // Rings of opposite winding are holes: the signed sum leaves them out.
        const double area = std::fabs(twiceArea) / 2 * zoom * zoom;
        const double inside = filled ? std::max(0.0, area - perimeter * h) : 0.0;
        const double footprint = std::min(boxWithPen, area + perimeter * h + capArea);
        cover[FillSlot] = filled ? (w > 0 ? inside : area) : 0.0;
        if (w > 0)
            cover[OutlineSlot] = filled ? footprint - inside : std::min(footprint, perimeter * w);
    }
    const double total = cover[FillSlot] + cover[OutlineSlot] + cover[LineSlot];
    if (total < leastCover && (filled || w > 0)) {
        const int main = polygon ? (w > 0 ? OutlineSlot : FillSlot) : LineSlot;
        cover[main] += leastCover - total;
    }
    // Inside and band are spread over the shape's own box: at these sizes the half pen
    // around it is below what a pixel shows, and a wider box costs more cells per shape.
    add(x0, y0, x1, y1, cover);
}

void CoverageCanvas::blendInto(QImage& image) {
    if (m_bands.empty() || image.size() != m_size)
        return;
    const int w = m_size.width(), h = m_size.height();
    float colours[SlotCount][4];
    for (int s = 0; s < SlotCount; ++s) {
        const QRgb c = m_colours[s];
        colours[s][0] = float(qRed(c));
        colours[s][1] = float(qGreen(c));
        colours[s][2] = float(qBlue(c));
        colours[s][3] = float(qAlpha(c));
    }
    const qsizetype stride = image.bytesPerLine() / 4;
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    for (Band& b : m_bands)
        if (b.folding.valid())
            b.folding.get();
    m_folding.clear();
    // Bands are independent (own marks, own picture rows): a few threads take them in turn.
    std::atomic<int> next{0};
    auto work = [&] {
        // For the bands that have no cells of their own; all zero between bands.
        std::vector<uint16_t> spare;
        for (int band = next++; band < int(m_bands.size()); band = next++) {
            Band& b = m_bands[size_t(band)];
            if (b.marks.empty() && b.cells.empty())
                continue;
            if (b.cells.empty() && spare.empty())
                spare.assign(cellWordsPerBand(), 0);
            uint16_t* const cells = b.cells.empty() ? spare.data() : b.cells.data();
            sumMarks(band, b.marks, cells);
            std::vector<Mark>().swap(b.marks);
            const int rowBegin = band * BandRows, rowEnd = std::min(h, rowBegin + BandRows);
            for (int y = rowBegin; y < rowEnd; ++y) {
                uint16_t* cell = cells + size_t(y - rowBegin) * size_t(w) * CellWords;
                QRgb* row = bits + y * stride;
                for (int x = 0; x < w; ++x, cell += CellWords) {
                    const uint32_t sum = uint32_t(cell[0]) + cell[1] + cell[2];
                    const int markedBy = cell[MarkedBy];
                    if (sum == 0 && markedBy == 0)
                        continue;
                    float opacity = std::min(float(sum / Unit), 1.0f);
                    if (markedBy > 0) {
                        opacity = std::max(opacity, float(MinimumMark));
                        // A shape too small to give its pixel any cover marks it in its colour.
                        if (sum == 0)
                            cell[markedBy - 1] = 1;
                    }
                    const float scale = opacity / float(std::max<uint32_t>(sum, 1));
                    float c[4] = {0, 0, 0, 0};
                    for (int s = 0; s < SlotCount; ++s) {
                        const float part = cell[s] * scale;
                        for (int k = 0; k < 4; ++k)
                            c[k] += colours[s][k] * part;
                    }
                    std::fill_n(cell, CellWords, uint16_t(0)); // ready for the next band
                    const QRgb d = row[x];
                    const float keep = 1 - c[3] / 255;
                    row[x] = qRgba(
                        int(c[0] + qRed(d) * keep + 0.5f), int(c[1] + qGreen(d) * keep + 0.5f),
                        int(c[2] + qBlue(d) * keep + 0.5f), int(c[3] + qAlpha(d) * keep + 0.5f));
                }
            }
            std::vector<uint16_t>().swap(b.cells);
        }
    };
    const int helpers = std::clamp(int(std::thread::hardware_concurrency()) / 2, 0, 3);
    std::vector<std::future<void>> running;
    for (int k = 0; k < helpers; ++k) // without threads, work() below does every band
        running.push_back(gistask::startAside(work));
    work();
    for (auto& r : running)
        r.get();
    // Nothing is kept for the next picture.
    std::vector<Band>().swap(m_bands);
}
