#pragma once

// Reading a shapefile's geometry through GDAL (its Arrow stream, or record by record) into the
// layer's store; not part of the public API.

#include "gis/dbf_table.h"
#include "gis/layer_vector.h"

#include <ogr_api.h>

#include <QString>
#include <cstdint>
#include <vector>

namespace shp {

// Appends the parts of an OGR geometry to shape i, the store's last one, and gives the shape
// the geometry's kind. `buffer` is scratch space kept between calls. False on a geometry
// that cannot be read (the shape is then left with what was appended: discard it).
bool appendOgrGeometry(TGIS_GeometryStore& store, uint32_t i, OGRGeometryH geometry,
                       std::vector<uint8_t>& buffer);

// What reading through GDAL gave.
struct GdalRead {
    int damaged = 0; // records kept without geometry because it could not be read; -1 when
                     // reading stopped at a failure
    QString failure; // when reading stopped: why, for the user
};

// Reads every record's geometry into the empty store: shape i is record i; records GDAL
// leaves out (marked deleted in the table) are empty, and none is added after the last
// record GDAL yields. The Arrow stream reads first; when GDAL reports a failure the records
// are read again one at a time, which tells damaged records apart and keeps the others.
// A table cut short (table.cut()) stops GDAL's reading at its end: the records from there
// on are fetched one by one, the table's failure for each expected, and keep their geometry.
// How many failures GDAL reports for the table itself when it fetches a record past the end
// of a table cut short (none when it has left the table aside); 0 for a table not cut.
int tableFailuresPastCut(OGRLayerH layer, const DbfTable& table);

GdalRead readWithGdal(TGIS_GeometryStore& store, const QString& shpPath, OGRLayerH layer,
                      const DbfTable& table);

} // namespace shp
