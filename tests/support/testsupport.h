#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <vector>

namespace testsupport {

// The repository's root folder.
QString sourceDir();
// ../shared/testdata/real beside the repository: real public GIS files.
QString realDataDir();
// A file under realDataDir(); fails the calling test when it is missing.
QString realData(const QString& relativePath);
// The bundled sample projects.
QString sampleDir();

// A temporary folder that stands in for the program folder while it lives.
class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    // The folder with a trailing '/'.
    QString path() const;
    // Full path of a file inside the folder.
    QString filePath(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

// A field of a fixture shapefile.
struct FixtureField {
    enum class Type { Text, Integer, Real };
    QString name;
    Type type = Type::Text;
    int width = 0; // 0: the driver's default
};

// A feature of a fixture shapefile: geometry as WKT (a coordinate may be nan,
// inf or -inf, written as such) and one value per field (an invalid QVariant
// writes a null).
struct FixtureFeature {
    QString wkt;
    QVariantList values;
};

// Writes a shapefile through GDAL's ESRI Shapefile driver. geometryType is an
// OGRwkbGeometryType value (e.g. wkbPolygon); epsg 0 writes no .prj. encoding
// is the DBF encoding ("UTF-8", "CP932", or empty for raw bytes without a
// .cpg). Returns the .shp path; fails the test (QFAIL-style, via qFatal) on
// any GDAL error.
QString writeShapefile(const QString& path, int geometryType,
                       const std::vector<FixtureField>& fields,
                       const std::vector<FixtureFeature>& features, int epsg = 6677,
                       const QString& encoding = QStringLiteral("UTF-8"));

// Overwrites the little-endian 32-bit word at byte `at` of the contents of record
// `record` (0-based, found through the .shx) of a shapefile, as a damaged file has it:
// at 36 the part count, at 40 the vertex count of a polygon or line. Fails the test
// (via qFatal) when the files cannot be read or written.
void damageShapefileRecord(const QString& shpPath, int record, int at, qint32 value);

// Whether a layer's refusal says why in Japanese: what follows the file's name and a colon is
// not empty and not GDAL's English alone (a message without such a colon is a sentence of its
// own).
bool saysWhyInJapanese(const QString& message);

// How copyShapefileReordered lays the records out.
enum class RecordOrder {
    InOrder,       // as in the index
    Edited,        // every third record (from the second on) written again at the end, in reverse,
                   // as an editor leaves a file whose records grew
    Shuffled,      // every record at a place of its own, the same for every run
    Swapped,       // records 1 and 2 exchanged, the rest in order
    RepeatedPlace, // record 2's index entry points at record 1's place (both read the same
                   // shape; record 2's own bytes stay in the file, unused)
};

// Copies a shapefile (.shp, .shx and whatever side files share its name) under the name
// `toShp` with the same records, each keeping its number, stored in the .shp in another
// order; the .shx points at the new places. Returns toShp; fails the test (via qFatal) when
// the files cannot be read or written.
QString copyShapefileReordered(const QString& fromShp, const QString& toShp, RecordOrder order);

} // namespace testsupport
