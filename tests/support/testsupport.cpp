/*
 * Helpers that find the source, sample and real data folders, swap in a temporary program folder,
 * write fixture shapefiles through GDAL's ESRI Shapefile driver, and damage or reorder existing
 * shapefiles byte by byte through their .shx index. writeShapefile hands non-finite coordinates to
 * GDAL as large finite constants and swaps their bytes back in the .shp after the dataset is
 * closed, so that patch must come after the close. Every failure ends the process through qFatal
 * instead of returning an error.
 */
#include "testsupport.h"

#include "platform/program_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace testsupport {

QString sourceDir() {
    return QStringLiteral(QUENLOW_SOURCE_DIR);
}

QString realDataDir() {
    return QDir::cleanPath(sourceDir() + QStringLiteral("/../shared/testdata/real"));
}

QString realData(const QString& relativePath) {
    const QString path = realDataDir() + QLatin1Char('/') + relativePath;
    if (!QFileInfo::exists(path))
        qFatal("missing real test data: %s", qPrintable(path));
    return path;
}

QString sampleDir() {
    return sourceDir() + QStringLiteral("/sample");
}

TempProgramFolder::TempProgramFolder() {
    if (!m_dir.isValid())
        qFatal("cannot create a temporary program folder");
    // The directory is passed without a trailing slash; path() is what adds the '/'.
    platform::setProgramFolder(m_dir.path());
}

TempProgramFolder::~TempProgramFolder() {
    // Resets the program folder to an empty string instead of restoring an earlier value.
    platform::setProgramFolder(QString());
}

QString TempProgramFolder::path() const {
    return m_dir.path() + QLatin1Char('/');
}

QString TempProgramFolder::filePath(const QString& name) const {
    return path() + name;
}

namespace {

struct DatasetCloser {
    void operator()(GDALDataset* ds) const { GDALClose(ds); }
};

// Text and any value outside the switch both fall through to OFTString.
OGRFieldType ogrType(FixtureField::Type type) {
    switch (type) {
    case FixtureField::Type::Integer:
        return OFTInteger;
    case FixtureField::Type::Real:
        return OFTReal;
    case FixtureField::Type::Text:
        break;
    }
    return OFTString;
}

// Neither GDAL's WKT reader nor its shapefile writer takes a NaN or infinite
// coordinate, though its reader reads them from files other programs wrote:
// such coordinates are written as stand-in numbers and replaced in the .shp.
constexpr double NanStandIn = 7.25e300;
// Distinct from NanStandIn and finite, so GDAL accepts it; -InfStandIn differs from it only in the
// sign bit, so the three 8-byte patterns never match each other.
constexpr double InfStandIn = 7.5e300;

// The case-sensitive matches bounded by \b leave words such as "nano" or "NaN" alone. Seventeen
// significant digits let the text parse back to exactly the same double, so the bytes GDAL writes
// match bytesOf() of the constant.
QByteArray withStandIns(QString wkt) {
    static const QRegularExpression minusInf(QStringLiteral("-inf\\b"));
    static const QRegularExpression inf(QStringLiteral("\\binf\\b"));
    static const QRegularExpression nan(QStringLiteral("\\bnan\\b"));
    wkt.replace(minusInf, QString::number(-InfStandIn, 'g', 17));
    wkt.replace(inf, QString::number(InfStandIn, 'g', 17));
    wkt.replace(nan, QString::number(NanStandIn, 'g', 17));
    return wkt.toUtf8();
}

QByteArray bytesOf(double v) {
    return QByteArray(reinterpret_cast<const char*>(&v), sizeof v); // little endian, as in .shp
}

// Patches every 8-byte occurrence, which covers both vertex coordinates and the header and record
// bounding boxes that GDAL computed from these values. Each replacement has the same length, so
// writing from offset 0 rewrites the file without changing its size.
void putBackNonFinite(const QString& shpPath) {
    QFile file(shpPath);
    if (!file.open(QIODevice::ReadWrite))
        qFatal("cannot reopen %s", qPrintable(shpPath));
    QByteArray bytes = file.readAll();
    const double inf = std::numeric_limits<double>::infinity();
    const QByteArray nanBytes = bytesOf(std::numeric_limits<double>::quiet_NaN());
    bytes.replace(bytesOf(NanStandIn), nanBytes);
    bytes.replace(bytesOf(InfStandIn), bytesOf(inf));
    bytes.replace(bytesOf(-InfStandIn), bytesOf(-inf));
    file.seek(0);
    file.write(bytes);
}

} // namespace

QString writeShapefile(const QString& path, int geometryType,
                       const std::vector<FixtureField>& fields,
                       const std::vector<FixtureFeature>& features, int epsg,
                       const QString& encoding) {
    GDALAllRegister();
    GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("ESRI Shapefile");
    if (!driver)
        qFatal("no ESRI Shapefile driver");
    QFile::remove(path);
    std::unique_ptr<GDALDataset, DatasetCloser> ds(
        driver->Create(path.toUtf8().constData(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!ds)
        qFatal("cannot create %s", qPrintable(path));

    std::unique_ptr<OGRSpatialReference> srs;
    if (epsg != 0) {
        srs = std::make_unique<OGRSpatialReference>();
        srs->importFromEPSG(epsg);
    }
    CPLStringList options;
    options.SetNameValue("ENCODING", encoding.toUtf8().constData());
    // An empty encoding is still passed as the ENCODING option; it also switches text values to
    // CP932 recoding below.
    const bool rawShiftJis = encoding.isEmpty();
    OGRLayer* layer =
        ds->CreateLayer(QFileInfo(path).completeBaseName().toUtf8().constData(), srs.get(),
                        static_cast<OGRwkbGeometryType>(geometryType), options.List());
    if (!layer)
        qFatal("cannot create layer in %s", qPrintable(path));
    for (const FixtureField& field : fields) {
        OGRFieldDefn defn(field.name.toUtf8().constData(), ogrType(field.type));
        if (field.width > 0)
            defn.SetWidth(field.width);
        if (layer->CreateField(&defn) != OGRERR_NONE)
            qFatal("cannot create field %s", qPrintable(field.name));
    }
    // A feature whose wkt is empty gets no geometry. Values beyond the field count are ignored,
    // and fields with no value are left unset.
    for (const FixtureFeature& f : features) {
        OGRFeature feature(layer->GetLayerDefn());
        OGRGeometry* geometry = nullptr;
        const QByteArray wkt = withStandIns(f.wkt);
        if (!wkt.isEmpty() &&
            OGRGeometryFactory::createFromWkt(wkt.constData(), nullptr, &geometry) != OGRERR_NONE)
            qFatal("bad WKT %s", wkt.constData());
        if (geometry)
            feature.SetGeometryDirectly(geometry);
        for (int i = 0; i < f.values.size() && i < int(fields.size()); ++i) {
            const QVariant& v = f.values[i];
            if (!v.isValid() || v.isNull()) {
                feature.SetFieldNull(i);
                continue;
            }
            switch (fields[i].type) {
            case FixtureField::Type::Integer:
                feature.SetField(i, v.toInt());
                break;
            case FixtureField::Type::Real:
                feature.SetField(i, v.toDouble());
                break;
            case FixtureField::Type::Text: {
                // Without an encoding the bytes go to the file as they are:
                // write Shift_JIS to imitate old files that carry no .cpg.
                const QByteArray utf8 = v.toString().toUtf8();
                if (rawShiftJis) {
                    char* sjis = CPLRecode(utf8.constData(), CPL_ENC_UTF8, "CP932");
                    feature.SetField(i, sjis);
                    CPLFree(sjis);
                } else {
                    feature.SetField(i, utf8.constData());
                }
                break;
            }
            }
        }
        if (layer->CreateFeature(&feature) != OGRERR_NONE)
            qFatal("cannot write a feature to %s", qPrintable(path));
    }
    // Closing the dataset here flushes the .shp before putBackNonFinite rereads it; patching an
    // open dataset would miss the unwritten bytes.
    ds.reset();
    putBackNonFinite(path);
    return path;
}

void damageShapefileRecord(const QString& shpPath, int record, int at, qint32 value) {
    QFile shx(shpPath.chopped(4) + QStringLiteral(".shx"));
    QFile shp(shpPath);
    if (!shx.open(QIODevice::ReadOnly) || !shp.open(QIODevice::ReadWrite))
        qFatal("cannot open %s for damaging", qPrintable(shpPath));
    // The .shx header is 100 bytes, and each 8-byte entry starts with the record's offset. Only
    // these 4 bytes are read.
    shx.seek(100 + 8 * record); // index entries: offset and length in 16-bit words, big endian
    const QByteArray entry = shx.read(4);
    if (entry.size() != 4)
        qFatal("no record %d in %s", record, qPrintable(shpPath));
    // The offset in words times 2 gives the record header's byte position, and the extra 8 skip
    // that header (record number and content length). For example, the first record's offset of 50
    // words puts its contents at byte 108, so at = 36 writes at byte 144.
    const qint64 contents = qint64(qFromBigEndian<qint32>(entry.constData())) * 2 + 8;
    const qint32 word = qToLittleEndian(value);
    if (!shp.seek(contents + at) ||
        shp.write(reinterpret_cast<const char*>(&word), sizeof word) != sizeof word)
        qFatal("cannot damage record %d of %s", record, qPrintable(shpPath));
}

// The search for ": " starts at the closing bracket, so a colon inside the quoted file name is not
// taken as the separator. After the colon, the trimmed rest counts as Japanese when any character
// is above 0x7F; an empty rest returns false.
bool saysWhyInJapanese(const QString& message) {
    const qsizetype name = message.indexOf(QStringLiteral("」"));
    const qsizetype colon = message.indexOf(QLatin1String(": "), name);
    if (colon < 0)
        return true;
    const QString why = message.mid(colon + 2).trimmed();
    return std::any_of(why.begin(), why.end(), [](QChar c) { return c.unicode() > 0x7F; });
}

QString copyShapefileReordered(const QString& fromShp, const QString& toShp, RecordOrder order) {
    const QFileInfo from(fromShp), to(toShp);
    QFile shp(fromShp), shx(fromShp.chopped(4) + QStringLiteral(".shx"));
    if (!shp.open(QIODevice::ReadOnly) || !shx.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(fromShp));
    const QByteArray shpBytes = shp.readAll(), shxBytes = shx.readAll();
    // A .shx shorter than its 100-byte header gives a negative count, which is clamped to zero
    // records for the vector size and skips every loop.
    const int records = int((shxBytes.size() - 100) / 8);
    std::vector<QByteArray> contents(size_t(std::max(records, 0)));
    for (int r = 0; r < records; ++r) {
        const qint64 offset =
            qint64(qFromBigEndian<qint32>(shxBytes.constData() + 100 + 8 * r)) * 2;
        const qint64 length =
            qint64(qFromBigEndian<qint32>(shxBytes.constData() + 104 + 8 * r)) * 2;
        // Each piece keeps its 8-byte record header, so the record number travels with the shape
        // wherever it is placed.
        contents[size_t(r)] = shpBytes.mid(offset, 8 + length);
    }
    std::vector<int> layout;
    for (int r = 0; r < records; ++r)
        layout.push_back(r);
    if (order == RecordOrder::Edited) {
        std::vector<int> kept, moved;
        for (int r : layout)
            (r % 3 == 1 ? moved : kept).push_back(r);
        kept.insert(kept.end(), moved.rbegin(), moved.rend());
        layout = kept;
    } else if (order == RecordOrder::Shuffled) {
        // A fixed permutation that does not depend on the standard library's shuffle.
        for (int k = records - 1; k > 0; --k)
            std::swap(layout[size_t(k)], layout[size_t((k * 7919 + 13) % (k + 1))]);
    } else if (order == RecordOrder::Swapped && records > 2) {
        std::swap(layout[1], layout[2]);
    }
    QByteArray newShp = shpBytes.left(100), newShx = shxBytes.left(100);
    std::vector<qint32> offsets(contents.size());
    for (int r : layout) {
        // Offsets are counted in 16-bit words from the start of the file, and the first record
        // lands at word 50 right after the copied header.
        offsets[size_t(r)] = qint32(newShp.size() / 2);
        newShp += contents[size_t(r)];
    }
    std::vector<int> entryOf(contents.size()); // the record whose place entry r names
    for (int r = 0; r < records; ++r)
        entryOf[size_t(r)] = order == RecordOrder::RepeatedPlace && r == 2 ? 1 : r;
    for (int r = 0; r < records; ++r) {
        const size_t e = size_t(entryOf[size_t(r)]);
        const qint32 entry[2] = {qToBigEndian(offsets[e]),
                                 qToBigEndian(qint32((contents[e].size() - 8) / 2))};
        newShx.append(reinterpret_cast<const char*>(entry), sizeof entry);
    }
    const qint32 words = qToBigEndian(qint32(newShp.size() / 2));
    // Bytes 24 to 27 hold the file length in words, big endian, and must match the rebuilt .shp.
    // The header's bounding box is copied unchanged, because the shapes are the same.
    newShp.replace(24, 4, reinterpret_cast<const char*>(&words), 4);
    const QString toBase = to.path() + QLatin1Char('/') + to.completeBaseName();
    for (const QFileInfo& side :
         from.dir().entryInfoList({from.completeBaseName() + QStringLiteral(".*")}, QDir::Files)) {
        const QString ext = side.suffix().toLower();
        if (ext == QLatin1String("shp") || ext == QLatin1String("shx"))
            continue;
        const QString target = toBase + QLatin1Char('.') + side.suffix();
        // QFile::copy does not overwrite an existing file, so any earlier copy is removed first.
        QFile::remove(target);
        if (!QFile::copy(side.filePath(), target))
            qFatal("cannot copy %s", qPrintable(side.filePath()));
    }
    for (const auto& [ext, bytes] :
         {std::pair{QStringLiteral(".shp"), newShp}, std::pair{QStringLiteral(".shx"), newShx}}) {
        QFile out(toBase + ext);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            out.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(out.fileName()));
    }
    return toShp;
}

} // namespace testsupport
