/*
 * Renders a synthetic aerial photo of the whole town as one RGB raster and cuts per-sheet tiles
 * out of it. Canvas keeps one floating-point colour per pixel. renderTown runs the paint passes in
 * a fixed order: ground, cover areas, water, roads, then buildings. Each pass overwrites or
 * darkens what earlier passes left, so the order decides what lies on top. Every texture comes
 * from hash3 of integer coordinates and fixed seeds, never from a random stream, so the same town
 * and year always give the same pixels. toImage applies the year's tone and only then rounds and
 * clamps the channels to bytes.
 */
#include "photo.h"

#include <algorithm>
#include <cmath>

namespace samples {
namespace {

// Channels are on a 0–255 scale but stay unclamped doubles until toImage; + adds the same offset
// to all three channels, which is how grain is applied.
struct Rgb {
    double r = 0, g = 0, b = 0;
    Rgb operator*(double k) const { return {r * k, g * k, b * k}; }
    Rgb operator+(double d) const { return {r + d, g + d, b + d}; }
};

// Linear blend: t = 0 gives a and t = 1 gives b, e.g. t = 0.5 between {168,162,150} and
// {92,122,68} gives {130,142,109}.
Rgb mix(Rgb a, Rgb b, double t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Smooth noise in [0, 1) over cells of the given size in metres.
double valueNoise(Pt p, double cell, uint32_t seed) {
    // Bilinear blend of hashed values at the four corners of the cell; the smoothstep turns fx =
    // 0.25 into 0.15625 and leaves 0.5 at 0.5, so the slope is zero at cell edges.
    const double gx = std::floor(p.x / cell), gy = std::floor(p.y / cell);
    double fx = p.x / cell - gx, fy = p.y / cell - gy;
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    const int ix = int(gx), iy = int(gy);
    // Corner values depend only on the integer cell coordinates and the seed, so neighbouring
    // cells share corners and the noise has no seams; dividing by 2^32 keeps it below 1.
    auto at = [&](int x, int y) { return hash3(x, y, seed) / 4294967296.0; };
    const double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
    const double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

// One pixel per kPixelSize square over the whole town; row 0 is the northern edge.
class Canvas {
public:
    Canvas(int year)
        : m_year(year), m_width(int(kTownWidth / kPixelSize)),
          m_height(int(kTownHeight / kPixelSize)), m_pixels(size_t(m_width) * m_height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    int year() const { return m_year; }

    // The y axis is flipped so that rows grow southwards, and the +0.5 samples the middle of the
    // pixel.
    Pt centre(int i, int j) const {
        return {(i + 0.5) * kPixelSize, kTownHeight - (j + 0.5) * kPixelSize};
    }
    // Row-major index; callers reach it through forBox, which keeps i and j on the canvas.
    Rgb& at(int i, int j) { return m_pixels[size_t(j) * m_width + i]; }

    // Per-pixel grain of +-amp, the same wherever the pixel is drawn from.
    double grain(int i, int j, uint32_t seed, int amp) const {
        // Hashes pixel indices rather than the world point, and adds the year to the seed, so the
        // two editions get different grain; amp 9 gives 19 values, from -9 to 9.
        return double(hash3(i, j, seed + uint32_t(m_year)) % uint32_t(2 * amp + 1)) - amp;
    }

    template <class Fn> void forBox(Box box, Fn&& fn) {
        // floor and ceil widen the range to every pixel the box touches, then clamp to the canvas;
        // because rows run southwards, box.y1 gives the first row j0.
        const int i0 = std::max(0, int(std::floor(box.x0 / kPixelSize)));
        const int i1 = std::min(m_width - 1, int(std::ceil(box.x1 / kPixelSize)));
        const int j0 = std::max(0, int(std::floor((kTownHeight - box.y1) / kPixelSize)));
        const int j1 = std::min(m_height - 1, int(std::ceil((kTownHeight - box.y0) / kPixelSize)));
        for (int j = j0; j <= j1; ++j)
            for (int i = i0; i <= i1; ++i)
                fn(i, j, centre(i, j));
    }

    // Even-odd test of each pixel centre within the ring's bounding box.
    template <class Fn> void fill(const Ring& ring, Fn&& fn) {
        forBox(boxOf(ring), [&](int i, int j, Pt p) {
            if (insideRing(ring, p))
                fn(i, j, p);
        });
    }

    // Calls fn(i, j, p, distance from the line, metres along the segment)
    // for the pixels within halfWidth of the line.
    template <class Fn> void stroke(const Line& line, double halfWidth, Fn&& fn) {
        // Segments are handled one by one, so pixels near a joint can be visited once per segment,
        // and along starts again at 0 on each segment.
        for (size_t s = 0; s + 1 < line.size(); ++s) {
            Box box = boxOf({line[s], line[s + 1]});
            box = {box.x0 - halfWidth, box.y0 - halfWidth, box.x1 + halfWidth, box.y1 + halfWidth};
            forBox(box, [&](int i, int j, Pt p) {
                double along = 0;
                const double d = segmentDistance(p, line[s], line[s + 1], &along);
                if (d <= halfWidth)
                    fn(i, j, p, d, along);
            });
        }
    }

    // Tone and lift come before rounding: in 2024 a red of 200 gives 200*0.97+6 = 200, and a blue
    // of 250 gives 268.5, which clamps to 255.
    Image toImage() const {
        Image img;
        img.width = m_width;
        img.height = m_height;
        img.rgb.resize(size_t(m_width) * m_height * 3);
        // The two surveys were flown in different seasons and light.
        const Rgb tone = m_year >= 2024 ? Rgb{0.97, 1.0, 1.05} : Rgb{1.04, 1.0, 0.93};
        const double lift = m_year >= 2024 ? 6 : 0;
        auto clamp8 = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
        for (size_t k = 0; k < m_pixels.size(); ++k) {
            img.rgb[k * 3] = clamp8(m_pixels[k].r * tone.r + lift);
            img.rgb[k * 3 + 1] = clamp8(m_pixels[k].g * tone.g + lift);
            img.rgb[k * 3 + 2] = clamp8(m_pixels[k].b * tone.b + lift);
        }
        return img;
    }

private:
    int m_year;
    int m_width;
    int m_height;
    std::vector<Rgb> m_pixels;
};

// The 7 m noise is paved up to 0.35 and full garden from about 0.683, since (n-0.35)*3 reaches 1
// there; 3 m noise above 0.78 adds tree crowns.
void paintGround(Canvas& c) {
    const Rgb paved{168, 162, 150}, garden{92, 122, 68}, tree{52, 84, 46};
    c.forBox({0, 0, kTownWidth, kTownHeight}, [&](int i, int j, Pt p) {
        const double n = valueNoise(p, 7, 11);
        Rgb col = mix(paved, garden, std::clamp((n - 0.35) * 3, 0.0, 1.0));
        if (valueNoise(p, 3, 12) > 0.78)
            col = mix(col, tree, 0.8);
        c.at(i, j) = col + c.grain(i, j, 1, 9);
    });
}

// Overwrites the ground inside each area; where areas overlap, the later one in the list wins.
void paintAreas(Canvas& c, const std::vector<Area>& areas) {
    const bool spring = c.year() >= 2024;
    for (const Area& a : areas) {
        c.fill(a.ring, [&](int i, int j, Pt p) {
            Rgb col;
            switch (a.cover) {
            case Cover::Forest: {
                const double crown = valueNoise(p, 2.5, 21);
                col = Rgb{44, 78, 42} * (0.65 + 0.6 * crown) + c.grain(i, j, 2, 6);
                break;
            }
            case Cover::Paddy: {
                // Plots of 30 m x 100 m with levees between them.
                const double px = std::fmod(p.x, 30), py = std::fmod(p.y, 100);
                // Levees are the first metre of every 30 m by 100 m plot; plot adds 0 to 0.16, so
                // each plot's crop is scaled by 0.92 to 1.08.
                const bool levee = px < 1.0 || py < 1.0;
                const Rgb crop = spring ? Rgb{104, 116, 112} : Rgb{112, 150, 66};
                const double plot = (hash3(int(p.x / 30), int(p.y / 100), 31) % 17) / 100.0;
                col = levee ? Rgb{150, 140, 110} : crop * (0.92 + plot);
                // In the edition before 2024, a third of every 1.5 m across the crop is darkened,
                // giving rows.
                if (!levee && !spring && std::fmod(p.x, 1.5) < 0.5)
                    col = col * 0.9;
                col = col + c.grain(i, j, 3, 5);
                break;
            }
            case Cover::Field: {
                const bool row = std::fmod(p.y, 1.5) < 0.6;
                col = (spring ? Rgb{146, 120, 88} : Rgb{128, 138, 78}) * (row ? 0.86 : 1.0);
                col = col + c.grain(i, j, 4, 7);
                break;
            }
            case Cover::Park:
                col = valueNoise(p, 4, 41) > 0.68 ? Rgb{48, 86, 44} : Rgb{118, 158, 80};
                col = col + c.grain(i, j, 5, 8);
                break;
            case Cover::Playground:
                col = Rgb{196, 182, 148} + c.grain(i, j, 6, 6);
                break;
            case Cover::Parking: {
                // Stall lines are 0.2 m wide every 2.5 m, broken for a metre in every 6; the lines
                // get no grain, since + applies only to the grey.
                const bool stall = std::fmod(p.x, 2.5) < 0.2 && std::fmod(p.y, 6) > 1;
                col = stall ? Rgb{220, 220, 215} : Rgb{132, 132, 134} + c.grain(i, j, 7, 6);
                break;
            }
            }
            c.at(i, j) = col;
        });
    }
}

void paintWater(Canvas& c, const std::vector<Water>& waters) {
    for (const Water& w : waters) {
        // The bank stroke, 1.5 m wider on each side, is painted first and the water over it,
        // leaving a bank strip along both edges.
        const double half = w.width / 2;
        c.stroke(w.line, half + 1.5, [&](int i, int j, Pt, double, double) {
            c.at(i, j) = Rgb{172, 170, 160} + c.grain(i, j, 8, 6);
        });
        c.stroke(w.line, half, [&](int i, int j, Pt p, double, double) {
            const double ripple = valueNoise(p, 3, 81);
            c.at(i, j) = Rgb{58, 86, 92} * (0.9 + 0.2 * ripple) + c.grain(i, j, 9, 3);
        });
    }
}

void paintRoads(Canvas& c, const std::vector<Road>& roads) {
    for (const Road& r : roads) {
        const double half = r.width / 2;
        // Roads 12 m or wider get a 2.5 m sidewalk at each edge.
        const bool sidewalks = r.width >= 12;
        c.stroke(r.line, half, [&](int i, int j, Pt, double d, double) {
            const bool walk = sidewalks && d > half - 2.5;
            c.at(i, j) = (walk ? Rgb{176, 172, 166} : Rgb{96, 97, 102}) + c.grain(i, j, 10, 5);
        });
    }
    // Markings go on after every road so that crossings do not cut them.
    for (const Road& r : roads) {
        if (r.width < 7)
            continue;
        const bool dashed = r.width < 12;
        c.stroke(r.line, 0.3, [&](int i, int j, Pt, double, double along) {
            if (!dashed || std::fmod(along, 8) < 4)
                c.at(i, j) = Rgb{228, 226, 218};
        });
    }
}

Ring shifted(const Ring& ring, double dx, double dy) {
    Ring out = ring;
    for (Pt& p : out) {
        p.x += dx;
        p.y += dy;
    }
    return out;
}

const Rgb kRoofColours[] = {
    {74, 76, 84},    // dark grey tiles
    {124, 62, 48},   // red-brown tiles
    {70, 90, 112},   // blue-grey sheet
    {150, 118, 86},  // brown
    {186, 182, 172}, // light grey (new estate)
    {96, 74, 64},    // dark brown (new estate)
    {64, 98, 92},    // green-grey (new estate)
};

void paintBuildings(Canvas& c, const std::vector<Building>& buildings) {
    // Low sun from the south-south-west: shadows fall north-north-east.
    for (const Building& b : buildings) {
        // Every shadow is cast before any roof, so no roof is darkened by a neighbour; the shadow
        // moves 0.56 m east and 1.6 m north per floor (3 floors: 1.68 m and 4.8 m), and
        // overlapping shadows darken twice.
        const double len = 1.6 * b.floors;
        c.fill(shifted(b.ring, len * 0.35, len),
               [&](int i, int j, Pt) { c.at(i, j) = c.at(i, j) * 0.52; });
    }
    for (const Building& b : buildings) {
        const Box box = boxOf(b.ring);
        // The ridge runs along the longer side of the box; the seed comes from the box corner, so
        // each flat roof keeps its own tone and plant layout.
        const bool wide = box.x1 - box.x0 >= box.y1 - box.y0;
        const uint32_t seed = hash3(int(box.x0 * 2), int(box.y0 * 2), 91);
        c.fill(b.ring, [&](int i, int j, Pt p) {
            const double edge = std::min({p.x - box.x0, box.x1 - p.x, p.y - box.y0, box.y1 - p.y});
            Rgb col;
            switch (b.roof) {
            case RoofStyle::Gable: {
                // The modulus matches the seven entries of kRoofColours.
                const Rgb base = kRoofColours[b.palette % 7];
                // The two slopes catch the light differently; the ridge is darker.
                const double mid = wide ? (box.y0 + box.y1) / 2 : (box.x0 + box.x1) / 2;
                const double pos = wide ? p.y : p.x;
                // On wide roofs the southern slope is sunny, otherwise the eastern one; a 0.6 m
                // band at mid is the ridge.
                const bool sunny = wide ? pos < mid : pos > mid;
                col = base * (sunny ? 1.12 : 0.84);
                if (std::fabs(pos - mid) < 0.3)
                    col = base * 0.6;
                col = col + c.grain(i, j, 12, 4);
                break;
            }
            case RoofStyle::Flat: {
                // A per-building offset of -9 to 8.
                col = Rgb{196, 196, 190} + (double(seed % 18) - 9);
                if (edge < 0.6)
                    col = Rgb{222, 222, 216};
                else if (valueNoise(p, 2, seed) > 0.86)
                    col = Rgb{120, 124, 128}; // plant on the roof
                col = col + c.grain(i, j, 13, 4);
                break;
            }
            case RoofStyle::Metal:
                col = Rgb{128, 140, 150} + c.grain(i, j, 14, 3);
                break;
            }
            // edge is measured to the bounding box, which gives a 0.3 m darker outline.
            if (edge < 0.3)
                col = col * 0.75;
            c.at(i, j) = col;
        });
    }
}

} // namespace

// The call order is the layering: buildings and their shadows end on top of roads, water, areas
// and ground.
Image renderTown(const Town& town) {
    Canvas canvas(town.year);
    paintGround(canvas);
    paintAreas(canvas, town.areas);
    paintWater(canvas, town.waters);
    paintRoads(canvas, town.roads);
    paintBuildings(canvas, town.buildings);
    return canvas.toImage();
}

// Copies whole rows; left and top are in pixels, with top counted from the northern edge, and the
// rectangle is not clipped, so it must lie inside the town image.
Image cutSheet(const Image& town, int left, int top, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgb.resize(size_t(width) * height * 3);
    for (int j = 0; j < height; ++j)
        std::copy_n(&town.rgb[(size_t(top + j) * town.width + left) * 3], size_t(width) * 3,
                    &out.rgb[size_t(j) * width * 3]);
    return out;
}

} // namespace samples
