#pragma once

// One run of the element search over a vector layer and the result grid it
// fills (a map window's StringGrid2: row 0 the header, then one hit per row).

#include <QString>
#include <vector>

class QTableWidget;
class TGIS_LayerVector;

// One found shape, as the result grid lists it.
struct TSearchHit {
    QString LayerName;  // name of the searched layer
    QString UidText;    // the shape's GIS_UID in decimal digits
    QString FieldValue; // the shape's value of the chosen field as text; empty when the
                        // layer has no such field or the value is null
};

// The hits of one run, in the order the layer's loop yields the shapes (GIS_UID order).
// It exists only inside RunAttributeSearch; the grid keeps copies of the texts.
using SearchHits = std::vector<TSearchHit>;

// Searches layer for the shapes within its whole extent that match query (the
// condition language of gis/query.h; empty matches every shape) and, when
// there is at least one hit, rewrites grid: ResetSearchResultGrid, then
// FillSearchResultGrid. Each hit's third column is the shape's value of
// fieldName (any letter case; system fields such as GIS_UID work; unknown or
// empty: empty text). Returns the number of hits; without hits the grid is
// left as it was.
// The progress form shows "<layer name> の属性を検索中" from the first hit to
// the end, its bar at the hit's GIS_UID of the layer's last GIS_UID, and the
// event queue is pumped while hits are gathered (at most every few tens of
// milliseconds), so the program stays live during a long run.
// Throws EGIS_Exception for a query the layer cannot read, and platform::Error
// when the layer leaves its viewer while the run pumps events; the grid is
// then left as it was and the progress form is hidden on every path. A null
// grid or layer throws platform::Error.
int RunAttributeSearch(QTableWidget* grid, TGIS_LayerVector* layer, const QString& fieldName,
                       const QString& query);

// Header "レイヤー", "要素ID", "情報" in row 0, every row below emptied, three rows
// left. A null grid: nothing.
void ResetSearchResultGrid(QTableWidget* grid);

// hits into grid: row count := hits + 2, hit i in row i + 1 (layer name, uid,
// value); the last row stays empty. Rows 1.. must be empty before (as
// ResetSearchResultGrid leaves them). A null grid: nothing.
void FillSearchResultGrid(QTableWidget* grid, const SearchHits& hits);
