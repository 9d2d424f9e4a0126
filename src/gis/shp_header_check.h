#pragma once

// Why a shapefile cannot be opened, told from its headers; not part of the public API.

#include <QString>

namespace shp {

// What is wrong with the .shp at shpPath or its index (.shx), in words for the user ("the file
// is empty", "the index is shorter than its records", ...); empty when their headers look
// sound. Reads the two headers and the index entries.
QString headerProblem(const QString& shpPath);

} // namespace shp
