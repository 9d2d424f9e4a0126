#pragma once

// Reading a plain shapefile's geometry straight from its files into the layer's store; not
// part of the public API.

#include "gis/dbf_table.h"
#include "gis/layer_vector.h"

#include <ogr_api.h>

#include <QString>

namespace shp {

// Reads the records of a plain two-dimensional shapefile straight from the .shp, as GDAL would
// hand them on: shape i is record i (found through the .shx), the records the table marks
// deleted are empty and none is added after the last record GDAL yields; records GDAL would
// reorganise (polygons of several rings) are taken from GDAL. The .shp is read front to back
// whatever order its records lie in, so an edited or shuffled file reads as fast as one in
// order. Records past the end of a table cut short keep their geometry. Returns false, with
// the store left empty, for anything else, damaged records included: readWithGdal reads
// those files.
bool readDirect(TGIS_GeometryStore& store, const QString& shpPath, OGRLayerH layer,
                const DbfTable& table);

} // namespace shp
