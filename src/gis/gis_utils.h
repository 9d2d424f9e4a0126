#pragma once

#include "gis/types.h"

// A straight segment between two map points, in map units.
struct TGIS_Line {
    TGIS_Point A; // start
    TGIS_Point B; // end
};

namespace TGIS_Utils {

// True when the two segments share a point, end points included (a touch at
// an end point or a T-junction counts). Parallel segments never count, also
// when collinear and overlapping, and neither does a segment of zero length.
// On true, crossPoint is the meeting point (exactly the end point for a touch
// at an end point); on false it is left unchanged. NaN coordinates give false.
bool GisGetLinesCrossing(const TGIS_Line& segment1, const TGIS_Line& segment2,
                         TGIS_Point& crossPoint);

} // namespace TGIS_Utils
