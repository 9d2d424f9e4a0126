#pragma once

// Geometry of the map sheets: which sheets of the map-sheet layer meet a
// viewer's visible extent, and which sheet holds a map point. A sheet is a
// polygon of one or more rings (parts); a map point is inside it when it lies
// inside an odd number of its rings, so that islands count and holes do not.
// Rings of any length are handled.

#include "gis/types.h"

#include <QHash>
#include <QString>
#include <QStringList>

class TGIS_ViewerWnd;

// 1 when x is positive, 0 when x is zero, -1 when x is negative (NaN gives -1).
double SignOf(double x);

// -1 when point lies inside the ring of the first count points of ring, 0
// when outside; by the sum of the angles under which the ring's edges are
// seen. The ring is closed by the routine (a repeated first point changes
// nothing) and its orientation does not matter. count <= 0 or a null ring: 0.
int PointInPolygon(const TGIS_Point* ring, int count, const TGIS_Point& point);

// Order of the sheet-number list: text comparison in the user's locale with
// letter case ignored (so "10" comes before "9"). Returns <0, 0 or >0; 0 also
// tells that a number is already listed.
int CompareSheetNumbers(const QString& a, const QString& b);

// Adds number to list, kept sorted by CompareSheetNumbers, unless a number
// comparing equal is already there. Returns true when it was added.
bool AddSheetNumber(QStringList& list, const QString& number);

// Adds to list (sorted, each once; see AddSheetNumber) the number (field
// fieldName as text) of every sheet of layer layerName of viewer that meets
// the visible extent: a vertex inside the view, an edge crossing a side of
// the view, or a corner of the view inside the sheet. Sheets without vertices
// are never listed. Returns 0 when the layer was walked or the viewer holds no
// layer of that name; -1 with list unchanged when the layer cannot be walked
// (a raster layer of that name, a null viewer). Errors of the layer's data
// pass to the caller.
int ListSheetNumbersInView(QStringList& list, const TGIS_ViewerWnd* viewer,
                           const QString& layerName, const QString& fieldName);

// The number (field fieldName as text) of the sheet of layer layerName that
// holds point (map units), among the sheets meeting the visible extent; when
// sheets overlap there, the one walked last (highest GIS_UID). Empty when no
// sheet holds it, when layerName is empty, when the viewer is null or holds no
// vector layer of that name.
QString GetSheetNumberAtPoint(const TGIS_ViewerWnd* viewer, const QString& layerName,
                              const QString& fieldName, const TGIS_Point& point);

// The extent of each sheet of layer layerName meeting the visible extent, by
// its number (field fieldName as text); sheets sharing a number give the
// extent of them all. Empty under the same conditions as
// GetSheetNumberAtPoint.
QHash<QString, TGIS_Extent> SheetExtentsInView(const TGIS_ViewerWnd* viewer,
                                               const QString& layerName, const QString& fieldName);
