#include "gis/gis_utils.h"

#include <cmath>

namespace TGIS_Utils {

namespace {

// Rounding in the parameters of a touch at an end point or a T-junction is a
// few ulps; this admits it without reaching noticeably beyond the segment.
constexpr double kParamTolerance = 1e-12;
// A cross product this small against the lengths means parallel: sin(angle) below it.
constexpr double kParallelTolerance = 1e-14;

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

bool within(double t) {
    return t >= -kParamTolerance && t <= 1 + kParamTolerance;
}

// Snaps a parameter close to an end to that end, so touches return the exact end point.
bool atEnd(double t, double end) {
    return std::abs(t - end) <= kParamTolerance;
}

} // namespace

bool GisGetLinesCrossing(const TGIS_Line& segment1, const TGIS_Line& segment2,
                         TGIS_Point& crossPoint) {
    const double rx = segment1.B.X - segment1.A.X;
    const double ry = segment1.B.Y - segment1.A.Y;
    const double sx = segment2.B.X - segment2.A.X;
    const double sy = segment2.B.Y - segment2.A.Y;
    const double denom = cross(rx, ry, sx, sy);
    const double lengths = std::hypot(rx, ry) * std::hypot(sx, sy);
    // Also rejects zero-length segments (lengths 0) and NaN input (comparisons false).
    if (!(std::abs(denom) > kParallelTolerance * lengths))
        return false;
    const double qx = segment2.A.X - segment1.A.X;
    const double qy = segment2.A.Y - segment1.A.Y;
    const double t = cross(qx, qy, sx, sy) / denom;
    const double u = cross(qx, qy, rx, ry) / denom;
    if (!within(t) || !within(u))
        return false;
    if (atEnd(u, 0))
        crossPoint = segment2.A;
    else if (atEnd(u, 1))
        crossPoint = segment2.B;
    else if (atEnd(t, 0))
        crossPoint = segment1.A;
    else if (atEnd(t, 1))
        crossPoint = segment1.B;
    else
        crossPoint = {segment1.A.X + t * rx, segment1.A.Y + t * ry};
    return true;
}

} // namespace TGIS_Utils
