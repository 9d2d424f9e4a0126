#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace samples {

// A point of the town in metres: x to the east and y to the north of the
// town's south-west corner. Only +, -, *, / and sqrt are used on these, which
// IEEE 754 rounds the same everywhere, so the output does not depend on the
// machine's maths library.
struct Pt {
    double x = 0;
    double y = 0;
};

using Ring = std::vector<Pt>; // closed implicitly: the last point joins the first
using Line = std::vector<Pt>;

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool overlaps(const Box& o, double gap = 0) const {
        return x0 < o.x1 + gap && o.x0 < x1 + gap && y0 < o.y1 + gap && o.y0 < y1 + gap;
    }
    bool contains(Pt p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

inline Ring rectRing(double x0, double y0, double x1, double y1) {
    // Clockwise, as shapefiles want outer rings.
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

inline Box boxOf(const std::vector<Pt>& pts) {
    Box b{pts.front().x, pts.front().y, pts.front().x, pts.front().y};
    for (const Pt& p : pts) {
        b.x0 = std::min(b.x0, p.x);
        b.y0 = std::min(b.y0, p.y);
        b.x1 = std::max(b.x1, p.x);
        b.y1 = std::max(b.y1, p.y);
    }
    return b;
}

inline double ringArea(const Ring& r) {
    double twice = 0;
    for (size_t i = 0; i < r.size(); ++i) {
        const Pt& a = r[i];
        const Pt& b = r[(i + 1) % r.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::fabs(twice) / 2;
}

inline bool insideRing(const Ring& r, Pt p) {
    bool in = false;
    for (size_t i = 0, j = r.size() - 1; i < r.size(); j = i++) {
        if ((r[i].y > p.y) != (r[j].y > p.y) &&
            p.x < (r[j].x - r[i].x) * (p.y - r[i].y) / (r[j].y - r[i].y) + r[i].x)
            in = !in;
    }
    return in;
}

// Distance from p to segment ab, and the position of the foot along ab in
// metres from a.
inline double segmentDistance(Pt p, Pt a, Pt b, double* along = nullptr) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double fx = a.x + t * dx - p.x, fy = a.y + t * dy - p.y;
    if (along)
        *along = t * std::sqrt(len2);
    return std::sqrt(fx * fx + fy * fy);
}

inline double lineDistance(const Line& line, Pt p) {
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i)
        best = std::min(best, segmentDistance(p, line[i], line[i + 1]));
    return best;
}

inline bool segmentsCross(Pt a, Pt b, Pt c, Pt d) {
    auto side = [](Pt p, Pt q, Pt r) {
        return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x);
    };
    const double d1 = side(c, d, a), d2 = side(c, d, b), d3 = side(a, b, c), d4 = side(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}

// Distance between a polyline and a ring's area (0 when they meet).
inline double lineRingDistance(const Line& line, const Ring& ring) {
    double best = 1e300;
    for (size_t i = 0; i + 1 < line.size(); ++i) {
        const Pt a = line[i], b = line[i + 1];
        if (insideRing(ring, a) || insideRing(ring, b))
            return 0;
        for (size_t k = 0; k < ring.size(); ++k) {
            const Pt c = ring[k], d = ring[(k + 1) % ring.size()];
            if (segmentsCross(a, b, c, d))
                return 0;
            best = std::min({best, segmentDistance(c, a, b), segmentDistance(a, c, d),
                             segmentDistance(b, c, d)});
        }
    }
    return best;
}

// splitmix64: small, fast and fully specified, unlike the standard library's
// distributions whose results differ between implementations.
class Rng {
public:
    explicit Rng(uint64_t seed) : m_state(seed) {}
    uint64_t next() {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A whole number in [lo, hi].
    int range(int lo, int hi) { return lo + static_cast<int>(next() % uint64_t(hi - lo + 1)); }
    bool chance(int percent) { return range(0, 99) < percent; }
    // A multiple of 0.5 in [lo, hi] (both multiples of 0.5).
    double halves(double lo, double hi) { return range(int(lo * 2), int(hi * 2)) / 2.0; }

private:
    uint64_t m_state;
};

inline uint32_t hash3(int32_t x, int32_t y, uint32_t seed) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA6Bu ^ uint32_t(y) * 0xC2B2AE35u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

} // namespace samples
