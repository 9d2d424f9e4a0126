#pragma once

// The print area as a shapefile: one closed rectangle in a layer named
// "印刷範囲", from the four coordinate texts of the print form.

#include <QString>

// The name of the layer the print area is written as.
inline QString PrintAreaLayerName() {
    return QStringLiteral("印刷範囲");
}

// Writes a shapefile at path (.shp, .shx, .dbf, .cpg; an existing one is
// replaced) holding one polygon with Z of five vertices: (xMin, yMin),
// (xMin, yMax), (xMax, yMax), (xMax, yMin), (xMin, yMin), Z 0. The texts are
// numbers in the user's locale, taken as they stand (a minimum above its
// maximum reverses the ring). Raises platform::Error for a text that is not
// a number (nothing is written then) and EGIS_Exception when the file cannot
// be written.
void SavePrintAreaAsShapefile(const QString& path, const QString& xMin, const QString& yMin,
                              const QString& xMax, const QString& yMax);

// SavePrintAreaAsShapefile with the coordinate boxes of frmPrint; nothing
// without a print form.
void SavePrintAreaAsShapefile(const QString& path);

// The name of the first layer of map window 1, then of map window 2, whose
// shapefile a print area written at path would replace (the same folder and
// base name, in any letter case); empty when the path belongs to no open layer.
QString OpenLayerWrittenOver(const QString& path);

// True when a shapefile written at path would replace files that exist (any
// file of its set, in any letter case: the save replaces such a set whole).
bool ShapefileExists(const QString& path);
