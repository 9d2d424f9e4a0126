#pragma once

#include "gis/layer_vector.h"

#include <QString>
#include <QStringList>

#include <memory>

// The names of the files in path's folder that belong to the shapefile set named by path
// (.shp .shx .dbf .prj .cpg .qix .sbn .sbx) in any letter case: the files a set written at
// path replaces.
QStringList ShapefileSetFiles(const QString& path);

// A shapefile layer read through OGR. Geometry is held in the compact store at Open();
// attributes are read from the .dbf on demand (by FID, with a small cache). GIS_UID = FID + 1.
class TGIS_LayerSHP : public TGIS_LayerVector {
public:
    TGIS_LayerSHP();
    ~TGIS_LayerSHP() override;

    QString ClassName() const override { return QStringLiteral("TGIS_LayerSHP"); }
    QString UnitName() const override { return QStringLiteral("GisLayerSHP"); }
    // Reads Path(): geometry, fields, coordinate system. Encoding: CodePage() when set,
    // else .cpg or DBF language id, else UTF-8 when the text of every record is valid
    // UTF-8, else CP932.
    // Records whose geometry cannot be read are kept without geometry (their attributes
    // read as usual) and counted in OpenWarning(), whichever way the file is read and
    // whatever state its table is in. A .dbf that ends before the last record its header
    // counts leaves the records past its end without attributes, their shapes kept; one that
    // is empty or ends inside its header leaves every record without attributes; both are
    // named in OpenWarning() too. A layer that gives no shape at all (no records, only null
    // shapes, every record deleted or damaged) says so there. Records may lie in the .shp in
    // any order (an edited file); beyond what an open in order takes, its memory and time
    // grow with the records out of place, not with the file. Raises EGIS_Exception naming the file
    // and, in Japanese, what is wrong (an empty or cut .shp, a missing, empty or cut index, ...)
    // when the file as a whole cannot be read, also when a file becomes shorter while it is read
    // (another program writing it); the layer stays closed then. Works on one thread when no
    // other can be started.
    void Open() override;
    // Attribute value read from the .dbf (or the in-memory edit of it); null QVariant for
    // null values, bad arguments and records that cannot be read.
    QVariant FieldValue(qint64 uid, int field) const override;
    // Keeps a value in memory over the file's (the file is not written).
    void SetFieldValue(qint64 uid, int field, const QVariant& value) override;
    // The attribute encoding in use after Open() ("UTF-8", "CP932", ...).
    QString Encoding() const;

protected:
    // Writes source's shapes and fields as a shapefile at Path() (.shp/.shx/.dbf/.prj/.cpg,
    // UTF-8 attributes) and then holds them. Raises EGIS_Exception on failure.
    void ImportLayer(const TGIS_LayerVector& source) override;
    std::vector<qint64> filterByQuery(const GisQuery& query, const std::vector<qint64>& candidates,
                                      bool allShapes) override;

private:
    // Open() but for turning a failure of the library into the layer's refusal.
    void openFiles();
    // Lets the files go (the layer keeps its shapes).
    void closeFiles();
    std::vector<qint64> filterWithOgr(const GisQuery& query, const QByteArray& filter,
                                      const std::vector<qint64>& candidates, bool allShapes);
    std::vector<qint64> filterWithMatches(const GisQuery& query,
                                          const std::vector<qint64>& candidates, bool allShapes);
    struct Private;
    std::unique_ptr<Private> d;
};
