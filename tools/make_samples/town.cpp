/*
 * Builds the sample town's vector data, meaning roads, water, land cover, buildings and hydrants,
 * for the 2015 or the 2024 survey, and cuts the town into numbered map sheets. Each year is
 * assembled in a fixed order: roads, water and areas are laid first, then named facilities, then
 * randomly filled house lots checked against all of these and against earlier buildings, and
 * hydrants last so they avoid every building. The 2024 state is derived from a fresh 2015 build.
 * It keeps old buildings that survive demolition and the new roads, adds infill and a new estate,
 * and carries surviving hydrants and their numbering forward. Every random choice comes from fixed
 * seeds, so each build gives the same town.
 */
#include "town.h"

#include <cstdio>

namespace samples {
namespace {

// These exact strings are compared later: fillLots adds sheds only beside houses of kOrdinary
// kind, and town2024 never demolishes buildings of kPublic kind.
const char* const kOrdinary = "普通建物";
const char* const kSolid = "堅ろう建物";
const char* const kShed = "普通無壁舎";
const char* const kPublic = "公共施設";

// Rounds to the nearest multiple of step, so roundTo(12.34, 0.1) gives about 12.3, within
// floating-point error.
double roundTo(double v, double step) {
    return std::round(v / step) * step;
}

// Samples a quadratic Bezier curve at t = k/steps, giving steps + 1 points that run from p0 to p2
// with p1 only pulling the curve, each coordinate rounded to 0.1 m.
Line quadraticCurve(Pt p0, Pt p1, Pt p2, int steps) {
    Line out;
    for (int k = 0; k <= steps; ++k) {
        const double t = double(k) / steps, u = 1 - t;
        out.push_back({roundTo(u * u * p0.x + 2 * t * u * p1.x + t * t * p2.x, 0.1),
                       roundTo(u * u * p0.y + 2 * t * u * p1.y + t * t * p2.y, 0.1)});
    }
    return out;
}

// The order of this list matters, because placeHydrants walks roads in this order and numbers
// hydrants as it goes.
std::vector<Road> roadsOf(int year) {
    std::vector<Road> roads = {
        {{{0, 560}, {1600, 560}}, "国道123号", "国道", 16},
        {{{640, 0}, {640, 1200}}, "県道みどり線", "県道", 12},
        {{{150, 760}, {880, 760}}, "町道本町線", "町道", 6},
        {{{150, 960}, {880, 960}}, "町道北通り線", "町道", 6},
        {{{150, 360}, {1050, 360}}, "町道南通り線", "町道", 6},
        {{{150, 150}, {1050, 150}}, "町道南新田線", "町道", 6},
        {{{400, 150}, {400, 1000}}, "町道西通り線", "町道", 6},
        {{{880, 150}, {880, 1000}}, "町道東通り線", "町道", 6},
    };
    if (year < 2024) {
        // The old winding road along the river, straightened by 2024.
        Line old = quadraticCurve({880, 760}, {1090, 790}, {1110, 1010}, 16);
        old.push_back({1110, 1200});
        roads.push_back({old, "町道川沿線", "町道", 6});
    } else {
        // The straightened road turns at a right angle at (1110, 760) and is wider than the old
        // one.
        roads.push_back({{{880, 760}, {1110, 760}, {1110, 1200}}, "町道川沿線", "町道", 8});
        roads.push_back({{{1110, 960}, {1600, 960}}, "町道みどりが丘線", "町道", 7});
        roads.push_back({{{1250, 760}, {1560, 760}}, "町道みどりが丘1号線", "町道", 6});
        roads.push_back({{{1400, 760}, {1400, 1140}}, "町道みどりが丘2号線", "町道", 6});
        roads.push_back({{{1250, 1140}, {1560, 1140}}, "町道みどりが丘3号線", "町道", 6});
    }
    return roads;
}

// The same for every year. The river's 16 m width gives buildings an 11 m clearance from its
// centre line in fits.
std::vector<Water> watersOf() {
    return {
        {{{1180, 1200},
          {1200, 1080},
          {1240, 960},
          {1235, 840},
          {1210, 720},
          {1230, 600},
          {1290, 480},
          {1360, 360},
          {1420, 240},
          {1460, 120},
          {1500, 0}},
         "緑川",
         "二級河川",
         16},
        {{{1440, 180}, {1300, 100}, {0, 100}}, "みどり用水", "用水路", 3},
    };
}

// fits rejects any building whose centre or corner lies in one of these areas. In 2024 the large
// field is cut down to a southern strip and a 40 m strip along the river, which frees the ground
// for the new estate.
std::vector<Area> areasOf(int year) {
    std::vector<Area> areas = {
        {{{0, 1000}, {0, 1200}, {380, 1200}, {330, 1080}, {220, 1010}, {100, 990}}, Cover::Forest},
        {{{0, 0}, {0, 940}, {140, 940}, {140, 140}, {1100, 140}, {1100, 0}}, Cover::Paddy},
        {rectRing(1100, 0, 1600, 545), Cover::Paddy},
        {rectRing(700, 790, 860, 930), Cover::Park},
        {rectRing(430, 790, 600, 870), Cover::Playground},
        {rectRing(705, 175, 855, 255), Cover::Playground},
        {rectRing(650, 575, 760, 632), Cover::Parking},
        {rectRing(950, 470, 1040, 496), Cover::Parking},
    };
    if (year < 2024) {
        areas.push_back({rectRing(1120, 580, 1600, 1200), Cover::Field});
    } else {
        areas.push_back({rectRing(1120, 580, 1600, 690), Cover::Field});
        areas.push_back({rectRing(1120, 700, 1160, 1200), Cover::Field});
    }
    return areas;
}

// Facilities get flat roofs and palette 0 unless the caller changes them afterwards.
Building facility(double x0, double y0, double x1, double y1, const char* name, int floors,
                  const char* kind = kPublic) {
    Building b;
    b.ring = rectRing(x0, y0, x1, y1);
    b.kind = kind;
    b.floors = floors;
    b.name = name;
    b.roof = RoofStyle::Flat;
    return b;
}

// Sites kept free of ordinary houses.
const std::vector<Box>& reservedSites() {
    // Built once on first use. These boxes only limit buildings tested by fits; the facilities
    // themselves are placed without that test.
    static const std::vector<Box> sites = {
        {650, 570, 760, 700},  // town hall and its car park
        {415, 780, 630, 930},  // primary school
        {695, 165, 877, 330},  // junior high school
        {890, 570, 1000, 640}, // community hall and library
        {648, 488, 700, 552},  // fire station
        {415, 568, 445, 598},  // post office
        {895, 368, 962, 420},  // nursery, later the community centre
        {945, 465, 1045, 552}, // supermarket and its car park
        {290, 915, 322, 950},  // shrine
    };
    return sites;
}

// These go straight into the list without fits, so lot buildings placed later must keep clear of
// them.
std::vector<Building> facilities2015() {
    std::vector<Building> list = {
        facility(665, 640, 725, 672, "みどり町役場", 3),
        facility(420, 885, 560, 905, "みどり小学校", 3),
        facility(575, 878, 622, 925, "みどり小学校体育館", 1),
        facility(700, 300, 830, 318, "みどり中学校", 3),
        facility(838, 262, 872, 322, "みどり中学校体育館", 1),
        facility(900, 580, 940, 610, "中央公民館", 2),
        facility(950, 580, 990, 606, "みどり町立図書館", 2),
        facility(655, 500, 690, 535, "みどり町消防署", 2),
        facility(420, 575, 440, 592, "みどり郵便局", 1),
        facility(905, 380, 945, 398, "みどり保育園", 1),
        facility(960, 505, 1020, 542, "スーパーみどり", 1, kSolid),
    };
    // The shrine has ordinary kind, so in town2024 only its name keeps it out of the random
    // demolition.
    Building shrine = facility(300, 925, 312, 940, "みどり神社", 1, kOrdinary);
    shrine.roof = RoofStyle::Gable;
    shrine.palette = 1;
    list.push_back(shrine);
    return list;
}

// Holds references only, so the vectors it names must outlive it and must not be reassigned while
// it is used.
struct Obstacles {
    const std::vector<Road>& roads;
    const std::vector<Water>& waters;
    const std::vector<Area>& areas;
};

// Clearances scale with width: a 6 m road needs 4.5 m between its centre line and the ring. The 2
// m edge margin comes first, then reserved sites, roads, water, areas and finally other buildings.
bool fits(const Building& b, const std::vector<Building>& placed, const Obstacles& obs) {
    const Box box = boxOf(b.ring);
    if (box.x0 < 2 || box.y0 < 2 || box.x1 > kTownWidth - 2 || box.y1 > kTownHeight - 2)
        return false;
    for (const Box& site : reservedSites())
        if (box.overlaps(site))
            return false;
    for (const Road& r : obs.roads)
        if (lineRingDistance(r.line, b.ring) < r.width / 2 + 1.5)
            return false;
    for (const Water& w : obs.waters)
        if (lineRingDistance(w.line, b.ring) < w.width / 2 + 3)
            return false;
    // The centre test catches a small area lying under the middle of a building, where no corner
    // of the building falls inside it.
    const Pt centre{(box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2};
    for (const Area& a : obs.areas) {
        if (insideRing(a.ring, centre))
            return false;
        for (const Pt& p : b.ring)
            if (insideRing(a.ring, p))
                return false;
    }
    for (const Building& other : placed)
        if (box.overlaps(boxOf(other.ring), 1.0))
            return false;
    return true;
}

// A rectangle divided into a grid of lotWidth by lotDepth lots.
struct Zone {
    Box box;
    double lotWidth, lotDepth;
};

// Fills the zone's lots: the nearer a lot lies to the town centre, the more
// likely it holds a building.
void fillLots(const Zone& zone, int basePercent, bool newEstate, Rng& rng,
              std::vector<Building>& buildings, const Obstacles& obs) {
    // Only whole lots are used: the zone 150–1100 with 26 m lots gives 36 columns, and 1060 + 26 =
    // 1086 is the last lot that fits.
    for (double ly = zone.box.y0; ly + zone.lotDepth <= zone.box.y1; ly += zone.lotDepth) {
        for (double lx = zone.box.x0; lx + zone.lotWidth <= zone.box.x1; lx += zone.lotWidth) {
            const double dx = lx - 640, dy = ly - 560;
            const double far = std::sqrt(dx * dx + dy * dy);
            // The distance is measured from (640, 560), where the highway crosses the prefectural
            // road. With base 74, a lot 600 m away gets 74 − 50 = 24 %, and the chance never falls
            // below 8 %. New-estate lots ignore distance.
            const int percent = newEstate ? basePercent : std::max(8, basePercent - int(far / 12));
            const uint64_t roll = rng.next(); // one draw per lot keeps the lots independent
            Rng lot(roll);
            if (lot.range(0, 99) >= percent)
                continue;
            Building b;
            // A lot whose middle lies within 40 m of the highway line becomes a solid building
            // with a 40 % chance instead of 7 %.
            const bool nearHighway = std::fabs(ly + zone.lotDepth / 2 - 560) < 40;
            const int kindRoll = lot.range(0, 99);
            double w, h;
            if (!newEstate && kindRoll < (nearHighway ? 40 : 7)) {
                b.kind = kSolid;
                b.floors = lot.range(2, 5);
                b.roof = RoofStyle::Flat;
                w = lot.halves(12, zone.lotWidth - 3);
                h = lot.halves(10, zone.lotDepth - 3);
            } else {
                b.kind = kOrdinary;
                b.floors = newEstate ? 2 : (lot.chance(70) ? 2 : 1);
                b.roof = RoofStyle::Gable;
                w = lot.halves(8, std::min(13.0, zone.lotWidth - 4));
                h = lot.halves(7, std::min(11.0, zone.lotDepth - 4));
            }
            b.palette = newEstate ? 4 + lot.range(0, 2) : lot.range(0, 3);
            const double x0 = lx + lot.halves(1, zone.lotWidth - w - 1);
            const double y0 = ly + lot.halves(1, zone.lotDepth - h - 1);
            b.ring = rectRing(x0, y0, x0 + w, y0 + h);
            if (fits(b, buildings, obs))
                buildings.push_back(b);
            // A carport or shed beside some houses.
            if (b.kind == kOrdinary && lot.chance(18)) {
                Building shed;
                shed.kind = kShed;
                shed.floors = 1;
                shed.roof = RoofStyle::Metal;
                const double sw = lot.halves(3, 5), sh = lot.halves(3, 5.5);
                const double sx = x0 + w + 1.5;
                shed.ring = rectRing(sx, y0, sx + sw, y0 + sh);
                // The shed must end inside the lot's east edge as well as pass fits.
                if (sx + sw <= lx + zone.lotWidth && fits(shed, buildings, obs))
                    buildings.push_back(shed);
            }
        }
    }
}

// Each road is walked on its own. A candidate spot comes 40 m in and then every 110 m along the
// line, alternating sides and set half the road width plus 1.2 m off the centre line. Spots near
// the town edge, within 60 m of any hydrant already in the list (kept ones included), on a road or
// inside a building are dropped.
std::vector<Hydrant> placeHydrants(const std::vector<Road>& roads,
                                   const std::vector<Building>& buildings,
                                   std::vector<Hydrant> kept, int nextNumber, uint64_t seed) {
    Rng rng(seed);
    std::vector<Hydrant> out = std::move(kept);
    for (const Road& road : roads) {
        int side = 1;
        double travelled = 0, nextAt = 40;
        for (size_t i = 0; i + 1 < road.line.size(); ++i) {
            const Pt a = road.line[i], b = road.line[i + 1];
            const double len = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
            while (nextAt <= travelled + len) {
                const double t = (nextAt - travelled) / len;
                const double off = road.width / 2 + 1.2;
                // This is the unit normal (−dy, dx) flipped by side. For a road running east, side
                // 1 gives (0, 1), which puts the hydrant on the north side.
                const double nx = -(b.y - a.y) / len * side, ny = (b.x - a.x) / len * side;
                const Pt p{roundTo(a.x + t * (b.x - a.x) + nx * off, 0.1),
                           roundTo(a.y + t * (b.y - a.y) + ny * off, 0.1)};
                // Advanced before the clearance test, so a rejected spot still uses up its slot
                // and its side.
                nextAt += 110;
                side = -side;
                bool clear = p.x > 5 && p.y > 5 && p.x < kTownWidth - 5 && p.y < kTownHeight - 5;
                for (const Hydrant& h : out) {
                    const double dx = h.at.x - p.x, dy = h.at.y - p.y;
                    if (dx * dx + dy * dy < 60.0 * 60.0)
                        clear = false;
                }
                for (const Road& other : roads)
                    if (lineDistance(other.line, p) < other.width / 2 + 0.5)
                        clear = false;
                for (const Building& bld : buildings)
                    if (insideRing(bld.ring, p))
                        clear = false;
                if (!clear)
                    continue;
                Hydrant h;
                h.at = p;
                char id[16];
                // A nextNumber of 7 gives "H-007". Rejected spots take no number.
                std::snprintf(id, sizeof id, "H-%03d", nextNumber++);
                h.id = id;
                // rng is drawn only for accepted hydrants, so which spots pass decides every later
                // kind and bore.
                h.kind = rng.chance(70) ? "地下式" : "地上式";
                // The highway and the prefectural road (12 m and wider) get 150; narrower roads
                // draw 100 or 75.
                h.bore = road.width >= 12 ? 150 : (rng.chance(50) ? 100 : 75);
                out.push_back(h);
            }
            travelled += len;
        }
    }
    return out;
}

Town town2015() {
    Town t;
    t.year = 2015;
    t.roads = roadsOf(2015);
    t.waters = watersOf();
    t.areas = areasOf(2015);
    t.buildings = facilities2015();
    const Obstacles obs{t.roads, t.waters, t.areas};
    Rng rng(20150401);
    // The zone holds 36 × 43 lots of 26 × 24 m.
    fillLots({{150, 150, 1100, 1190}, 26, 24}, 74, false, rng, t.buildings, obs);
    t.hydrants = placeHydrants(t.roads, t.buildings, {}, 1, 2015);
    return t;
}

Town town2024() {
    // The 2015 build is fully seeded, so every 2024 build starts from the same old town.
    const Town old = town2015();
    Town t;
    t.year = 2024;
    t.roads = roadsOf(2024);
    t.waters = watersOf();
    t.areas = areasOf(2024);
    const Obstacles obs{t.roads, t.waters, t.areas};

    // Buildings in the way of the straightened road are gone, the nursery
    // gave way to the community centre, and a few houses were pulled down.
    Rng rng(20240401);
    for (const Building& b : old.buildings) {
        // Because of the short-circuit &&, the rng is drawn only for unnamed buildings that are
        // not of public kind, so named facilities never change the draw sequence.
        const bool demolished = b.name.empty() && b.kind != kPublic && rng.chance(3);
        if (b.name == "みどり保育園" || demolished)
            continue;
        bool blocked = false;
        // This clearance is 1 m, looser than the 1.5 m in fits, so an old building may stand
        // nearer a road than a new one could. Facilities are tested too.
        for (const Road& r : t.roads)
            if (lineRingDistance(r.line, b.ring) < r.width / 2 + 1.0)
                blocked = true;
        if (!blocked)
            t.buildings.push_back(b);
    }
    t.buildings.push_back(facility(900, 372, 955, 402, "みどり町交流センター", 2));
    t.buildings.push_back(facility(1420, 1000, 1465, 1025, "みどりこども園", 1));

    // Infill on empty lots and the new estate across the river.
    fillLots({{150, 150, 1100, 1190}, 26, 24}, 14, false, rng, t.buildings, obs);
    // The estate zone holds 15 × 24 lots, each tried at a flat 62 %.
    fillLots({{1255, 700, 1590, 1190}, 22, 20}, 62, true, rng, t.buildings, obs);

    std::vector<Hydrant> kept;
    int next = 1;
    for (const Hydrant& h : old.hydrants) {
        // Reads the number after "H-", so an old maximum of H-031 makes next 32. Dropped old
        // hydrants still count, so their numbers are not reused.
        next = std::max(next, std::atoi(h.id.c_str() + 2) + 1);
        bool covered = false;
        for (const Building& b : t.buildings)
            covered = covered || insideRing(b.ring, h.at);
        if (covered)
            continue;
        // A hydrant is kept only within half a road width plus 3 m of some 2024 road, so one
        // beside the old winding road survives only if another road passes near it.
        for (const Road& r : t.roads)
            if (lineDistance(r.line, h.at) < r.width / 2 + 3) {
                kept.push_back(h);
                break;
            }
    }
    t.hydrants = placeHydrants(t.roads, t.buildings, kept, next, 2024);
    return t;
}

} // namespace

Town buildTown(int year) {
    // Any year from 2024 on gives the 2024 town; every earlier year gives 2015.
    return year >= 2024 ? town2024() : town2015();
}

// Row 0 is the northern strip: its sheets span y 900–1200, and column col starts at x = col × 400.
std::vector<Sheet> mapSheets() {
    std::vector<Sheet> sheets;
    for (int row = 0; row < kSheetRows; ++row) {
        for (int col = 0; col < kSheetColumns; ++col) {
            const double x0 = col * kSheetWidth;
            const double y1 = kTownHeight - row * kSheetHeight;
            Sheet s;
            s.ring = rectRing(x0, y1 - kSheetHeight, x0 + kSheetWidth, y1);
            // Public-survey numbering of 1:500 sheets: the 1:5000 sheet
            // 09KD98, then the row digit and the column letter inside it.
            char number[16];
            // Row 0, column 0 gives "09KD986C", and the last sheet gives "09KD989F".
            std::snprintf(number, sizeof number, "09KD98%d%c", 6 + row, 'C' + col);
            s.number = number;
            sheets.push_back(s);
        }
    }
    return sheets;
}

} // namespace samples
