#pragma once

#include "geometry.h"

#include <string>
#include <vector>

namespace samples {

// The town covers 4 x 4 map sheets of 400 m x 300 m; local metres are turned
// into JGD2011 zone IX (EPSG:6677) coordinates by these offsets.
constexpr double kTownWidth = 1600;
constexpr double kTownHeight = 1200;
constexpr double kOriginEasting = -7200;
constexpr double kOriginNorthing = -30000;
constexpr double kSheetWidth = 400;
constexpr double kSheetHeight = 300;
constexpr int kSheetColumns = 4;
constexpr int kSheetRows = 4;

enum class RoofStyle { Gable, Flat, Metal };

struct Building {
    Ring ring;
    std::string kind; // 種別
    int floors = 1;
    std::string name; // empty for most buildings
    RoofStyle roof = RoofStyle::Gable;
    int palette = 0; // roof colour choice
};

struct Road {
    Line line;
    std::string name;
    std::string kind;
    double width = 6; // metres
};

struct Water {
    Line line;
    std::string name;
    std::string kind;
    double width = 3;
};

struct Hydrant {
    Pt at;
    std::string id;
    std::string kind;
    int bore = 75; // millimetres
};

enum class Cover { Forest, Paddy, Field, Park, Playground, Parking };

struct Area {
    Ring ring;
    Cover cover = Cover::Park;
};

struct Sheet {
    Ring ring;
    std::string number;
};

struct Town {
    int year = 0;
    std::vector<Building> buildings;
    std::vector<Road> roads;
    std::vector<Water> waters;
    std::vector<Hydrant> hydrants;
    std::vector<Area> areas;
};

// The town as surveyed in 2015 or 2024 (any other year gives the 2015 state).
Town buildTown(int year);

// The 16 map sheets, north-west first, row by row.
std::vector<Sheet> mapSheets();

} // namespace samples
