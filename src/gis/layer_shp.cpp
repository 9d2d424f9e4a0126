/*
 * Opens a shapefile layer into the geometry store and then serves its attributes and queries
 * through an OGR layer that stays open. Open wraps openFiles so that any library exception becomes
 * the layer's EGIS_Exception. openFiles picks the encoding and either reuses an earlier read of
 * the same files or reads the geometry itself. It names in the open warning whatever could not be
 * read, and it may reopen the dataset as CP932 once a side-thread check of the table text rules
 * out UTF-8. FieldValue reads whole records on demand through a 64-slot round-robin cache, and
 * in-memory edits take precedence over it; filterByQuery picks between an OGR attribute filter, a
 * record-by-record match and the base layer's per-shape match.
 */
#include "gis/layer_shp.h"

#include "gis/dbf_encoding_check.h"
#include "gis/dbf_table.h"
#include "gis/errors.h"
#include "gis/query.h"
#include "gis/shape_geometry.h"
#include "gis/shp_direct_reader.h"
#include "gis/shp_gdal_reader.h"
#include "gis/shp_gdal_support.h"
#include "gis/shp_header_check.h"
#include "gis/shp_store_registry.h"
#include "gis/side_task.h"

#include <ogr_spatialref.h>

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <future>
#include <new>
#include <optional>
#include <unordered_map>

// The shapefile layer: opening (the readers are in shp_direct_reader and shp_gdal_reader,
// the shared stores in shp_store_registry), attributes and queries. Writing is in shp_export.

using namespace shp;

namespace {

// Converts field k of feature f to the QVariant its layer field type calls for. An unset or null
// field gives a null QVariant, and so does a date that OGR cannot split or that QDate rejects (a
// day outside its month). String and any unlisted type come out through OGR's string form, decoded
// as UTF-8.
QVariant fieldVariant(OGRFeatureH f, int k, const TGIS_FieldInfo& info) {
    if (!OGR_F_IsFieldSetAndNotNull(f, k))
        return {};
    switch (info.FieldType) {
    case TGIS_FieldType::Number:
        // Integers widen to qlonglong so that OFTInteger64 values keep every digit.
        return QVariant(static_cast<qlonglong>(OGR_F_GetFieldAsInteger64(f, k)));
    case TGIS_FieldType::Float:
        return QVariant(OGR_F_GetFieldAsDouble(f, k));
    case TGIS_FieldType::Boolean:
        // Any nonzero stored value reads as true.
        return QVariant(OGR_F_GetFieldAsInteger(f, k) != 0);
    case TGIS_FieldType::Date: {
        int y = 0, m = 0, d = 0, hh = 0, mm = 0, tz = 0;
        float ss = 0;
        if (!OGR_F_GetFieldAsDateTimeEx(f, k, &y, &m, &d, &hh, &mm, &ss, &tz))
            return {};
        const QDate date(y, m, d);
        return date.isValid() ? QVariant(date) : QVariant();
    }
    case TGIS_FieldType::String:
    default:
        return QString::fromUtf8(OGR_F_GetFieldAsString(f, k));
    }
}

// Maps an OGR field definition to the layer's field description, carrying OGR's width and
// precision over as Width and Decimal. An integer field with the boolean subtype becomes Boolean,
// both date kinds become Date, and every other OGR type falls back to String.
TGIS_FieldInfo fieldInfoOf(OGRFieldDefnH fd) {
    TGIS_FieldInfo info;
    info.Name = QString::fromUtf8(OGR_Fld_GetNameRef(fd));
    info.Width = OGR_Fld_GetWidth(fd);
    info.Decimal = OGR_Fld_GetPrecision(fd);
    switch (OGR_Fld_GetType(fd)) {
    case OFTInteger:
        info.FieldType = OGR_Fld_GetSubType(fd) == OFSTBoolean ? TGIS_FieldType::Boolean
                                                               : TGIS_FieldType::Number;
        break;
    case OFTInteger64:
        info.FieldType = TGIS_FieldType::Number;
        break;
    case OFTReal:
        info.FieldType = TGIS_FieldType::Float;
        break;
    case OFTDate:
    case OFTDateTime:
        info.FieldType = TGIS_FieldType::Date;
        break;
    default:
        info.FieldType = TGIS_FieldType::String;
        break;
    }
    return info;
}

// The layer's refusal of a shapefile GDAL would not open: what its headers show to be wrong,
// else GDAL's own words after ours.
EGIS_Exception notOpened(const QString& path, const QString& gdalMessage) {
    // A defect that headerProblem finds in the file headers is named in preference to GDAL's
    // message. GDAL's collected text is added in parentheses only when no such defect was found
    // and GDAL did say something.
    QString reason = headerProblem(path);
    if (reason.isEmpty())
        reason = gdalMessage.isEmpty()
                     ? QStringLiteral("シェープファイルとして読み込めない内容です")
                     : QStringLiteral("シェープファイルとして読み込めない内容です (GDAL: %1)")
                           .arg(gdalMessage);
    return EGIS_Exception(
        QStringLiteral("シェープファイル「%1」を開けません: %2").arg(fileLabel(path), reason));
}

// What the open warning says of a .dbf that gives no attributes at all.
QString unusableTableWarning(const DbfTable& table, qint64 records) {
    // records is the count the layer reports, so the warning gives how many records came in
    // without attributes. Whole shares the generic "unreadable" wording with Unreadable.
    const QString label = fileLabel(table.path);
    QString why;
    switch (table.header) {
    case DbfHeader::Empty:
        why = QStringLiteral("属性ファイル「%1」は空 (0 バイト) のため").arg(label);
        break;
    case DbfHeader::Cut:
        why = QStringLiteral("属性ファイル「%1」はヘッダーの途中で切れているため").arg(label);
        break;
    case DbfHeader::Unreadable:
    case DbfHeader::Whole:
        why = QStringLiteral("属性ファイル「%1」を読み取れないため").arg(label);
        break;
    }
    return why + QStringLiteral("、%1 件のレコードはすべて属性なしで読み込みました。").arg(records);
}

// Sets an attribute filter for its lifetime.
class AttributeFilterScope {
public:
    // m_ok records whether OGR accepted the filter text, and callers fall back to another search
    // when it did not. The destructor clears the filter in either case, so an early return never
    // leaves the layer filtered.
    AttributeFilterScope(OGRLayerH layer, const QByteArray& filter) : m_layer(layer) {
        m_ok = OGR_L_SetAttributeFilter(layer, filter.constData()) == OGRERR_NONE;
    }
    ~AttributeFilterScope() { OGR_L_SetAttributeFilter(m_layer, nullptr); }
    // Copying is forbidden so that the filter is cleared exactly once.
    AttributeFilterScope(const AttributeFilterScope&) = delete;
    AttributeFilterScope& operator=(const AttributeFilterScope&) = delete;
    bool ok() const { return m_ok; }

private:
    OGRLayerH m_layer;
    bool m_ok = false;
};

} // namespace

// State tied to the open dataset. layer is a handle owned by dataset, so it is valid only while
// dataset is held.
struct TGIS_LayerSHP::Private {
    DatasetPtr dataset;
    OGRLayerH layer = nullptr;
    QString encoding;
    // Read by filterByQuery: the OGR attribute filter is used only when OGR's strings are UTF-8.
    bool utf8Strings = true; // OGR hands out UTF-8 (recoded or plain)
    // Records from this one on have no attributes (the table is cut short); -1: all have.
    qint64 attributesEnd = -1;
    // Attribute cache: a few recently read records, all fields each.
    struct CachedRecord {
        // -1 marks an empty slot. It can never match a lookup, because FieldValue only asks for
        // fid = uid - 1 with uid >= 1.
        qint64 fid = -1;
        std::vector<QVariant> values;
    };
    static constexpr size_t CacheSize = 64;
    // mutable so that the const FieldValue can fill slots. cacheNext is the slot overwritten next.
    mutable std::vector<CachedRecord> cache = std::vector<CachedRecord>(CacheSize);
    mutable size_t cacheNext = 0;
    // Values set in memory over the file's: key uid * 65536 + field.
    std::unordered_map<qint64, QVariant> edits;

    // Clears the layer handle before the dataset that owns it is released. Cached values and edits
    // are dropped too, so neither survives a reopen. Shapes and fields are not touched.
    void close() {
        layer = nullptr;
        attributesEnd = -1;
        dataset.reset();
        for (auto& c : cache)
            c = CachedRecord();
        edits.clear();
    }
};

TGIS_LayerSHP::TGIS_LayerSHP() : d(std::make_unique<Private>()) {}
TGIS_LayerSHP::~TGIS_LayerSHP() = default;

QString TGIS_LayerSHP::Encoding() const {
    return d->encoding;
}

// Lets the files go while the shapes stay in the store, because clearAll is not called here.
void TGIS_LayerSHP::closeFiles() {
    d->close();
}

void TGIS_LayerSHP::Open() {
    // Whatever goes wrong is the layer's refusal, in its words.
    try {
        openFiles();
    } catch (const EGIS_Exception&) {
        throw;
    } catch (const std::exception& e) {
        // Any other exception, such as bad_alloc or one from a reader, may arrive partway through
        // a read. The files, shapes and fields are therefore dropped and the layer marked closed
        // before the refusal is raised.
        d->close();
        clearAll();
        setOpened(false);
        // An out-of-memory failure gets its own wording. Any other failure carries its what()
        // text, decoded in the local 8-bit encoding.
        const QString why =
            dynamic_cast<const std::bad_alloc*>(&e)
                ? QStringLiteral("メモリが足りません")
                : QStringLiteral("予期しないエラーです (%1)").arg(QString::fromLocal8Bit(e.what()));
        throw EGIS_Exception(
            QStringLiteral("シェープファイル「%1」を開けません: %2").arg(fileLabel(Path()), why));
    }
}

void TGIS_LayerSHP::openFiles() {
    // Every open starts from a closed, empty layer, so a failed reopen never leaves stale shapes
    // behind.
    d->close();
    clearAll();
    setOpened(false);
    const QString path = Path();
    if (path.isEmpty())
        throw EGIS_Exception(QStringLiteral("シェープファイルのパスが指定されていません"));
    // isFile also rejects a directory, or a path that names nothing.
    if (!QFileInfo(path).isFile())
        throw EGIS_Exception(
            QStringLiteral("シェープファイル「%1」が見つかりません").arg(fileLabel(path)));

    gisgeom::ensureGdal();
    // Collects the GDAL errors raised while this scope lives. Its first failure becomes the detail
    // of the refusals further down.
    GdalErrorCollector errors;
    // Which encoding to ask GDAL for: the project's code page, a .cpg spelling GDAL does
    // not know, or (when the file says nothing) a guess from the bytes themselves.
    QString chosen;
    bool haveChoice = false;
    // A code page set on the project takes precedence over anything the files say.
    if (CodePage() > 0) {
        chosen = encodingForCodePage(CodePage());
        haveChoice = true;
    } else if (const QString cpg = sideFile(path, QStringLiteral(".cpg")); !cpg.isEmpty()) {
        QFile f(cpg);
        if (f.open(QIODevice::ReadOnly)) {
            const QString label = QString::fromLatin1(f.read(64)).trimmed();
            chosen = normalisedEncoding(label);
            haveChoice = !chosen.isEmpty();
        }
    }
    DatasetPtr ds = openShapefile(path, haveChoice ? &chosen : nullptr);
    if (!ds)
        throw notOpened(path, cplMessage(errors.firstFailure()));
    // A shapefile dataset is read through its first layer only.
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
    if (!layer)
        throw EGIS_Exception(
            QStringLiteral("シェープファイル「%1」にレイヤーがありません").arg(fileLabel(path)));
    QString encoding = haveChoice ? chosen : QString();
    // The table's header state is read once. It feeds the geometry readers, the warnings, the
    // side-thread check and attributesEnd.
    const DbfTable table = readDbfTable(sideFile(path, QStringLiteral(".dbf")));
    // Files another layer has read and that are unchanged since are not read again.
    const QByteArray key = fileSetKey(path);
    std::optional<FileRead> earlier =
        key.isEmpty() ? std::nullopt : FileReads::instance().find(key);
    // A table that does not say its encoding is read through on another thread while the
    // geometry is read here (the geometry does not depend on it).
    std::future<TableText> tableText;
    // The verdict on the table text: -1 unknown, 0 not UTF-8, 1 UTF-8. It is stored with the file
    // read so that a later open of the same files skips the check.
    int tableUtf8 = -1;
    if (!haveChoice) {
        // The encoding GDAL reports in the SHAPEFILE metadata domain for the file it opened. When
        // this is non-empty it is kept and no check runs.
        const char* source = GDALGetMetadataItem(layer, "SOURCE_ENCODING", "SHAPEFILE");
        encoding = QString::fromUtf8(source ? source : "");
        // The cases are tried in order. An earlier verdict is reused; otherwise an existing table
        // is checked on another thread; otherwise there is no table text at all and UTF-8 is
        // taken.
        if (encoding.isEmpty() && earlier && earlier->tableUtf8 >= 0)
            tableUtf8 = earlier->tableUtf8;
        else if (encoding.isEmpty() && table.exists())
            tableText = gistask::startAside([table] { return checkTableText(table); });
        else if (encoding.isEmpty())
            encoding = QStringLiteral("UTF-8");
    }

    const GIntBig records = OGR_L_GetFeatureCount(layer, FALSE);
    QString warning;
    // Files read before and unchanged since share that read's geometry core. Its warning is
    // repeated, so every layer opened on the files shows it.
    if (earlier) {
        store().AdoptCore(earlier->core);
        warning = earlier->warning;
    } else {
        GdalRead read;
        // readWithGdal runs only when readDirect declines the file.
        if (!readDirect(store(), path, layer, table))
            read = readWithGdal(store(), path, layer, table);
        // damaged < 0 means the file as a whole cannot be read; a positive value counts the
        // records kept without geometry.
        if (read.damaged < 0) {
            clearAll();
            throw EGIS_Exception(QStringLiteral("シェープファイル「%1」が壊れています: %2")
                                     .arg(fileLabel(path), read.failure));
        }
        // One bad record, or a table cut short, is not a bad layer: what could not be read
        // is named, and the rest shows.
        QStringList passedOver;
        if (read.damaged > 0)
            passedOver << QStringLiteral("シェープファイル「%1」の %2 件のレコードは図形が壊れて"
                                         "いるため、図形なしで読み込みました。")
                              .arg(fileLabel(path))
                              .arg(read.damaged);
        // For example, if the layer counts 1000 records and the cut table held 940, the warning
        // says 60 records were read without attributes.
        if (table.cut() && records > table.held)
            passedOver << QStringLiteral("属性ファイル「%1」は途中で切れているため、%2 件のレコー"
                                         "ドは属性なしで読み込みました。")
                              .arg(fileLabel(table.path))
                              .arg(records - table.held);
        if (table.unusable())
            passedOver << unusableTableWarning(table, records);
        // A layer never opens empty without a word, whatever left it so.
        if (records <= 0)
            passedOver << QStringLiteral("シェープファイル「%1」にはレコードが 1 件もありません。")
                              .arg(fileLabel(path));
        else if (store().PointCount() == 0)
            passedOver << QStringLiteral("シェープファイル「%1」の %2 件のレコードから図形を 1 件"
                                         "も読み込めませんでした。")
                              .arg(fileLabel(path))
                              .arg(records);
        // Each problem found becomes one line of the open warning.
        warning = passedOver.join(QLatin1Char('\n'));
    }
    if (!warning.isEmpty())
        setOpenWarning(warning);

    // get() waits for the side thread. The check therefore overlaps the geometry reading above and
    // costs little more than that reading alone.
    if (tableText.valid()) {
        const TableText text = tableText.get();
        // Shrunk means the .dbf got shorter while it was being checked. The shapes already read
        // are dropped, because the files are changing underneath them.
        if (text == TableText::Shrunk) {
            clearAll();
            throw EGIS_Exception(
                QStringLiteral("シェープファイル「%1」が壊れています: 属性ファイル「%2」が読み込み"
                               "中に短くなりました")
                    .arg(fileLabel(path), fileLabel(table.path)));
        }
        tableUtf8 = text == TableText::Utf8 ? 1 : 0;
    }
    if (tableUtf8 >= 0) {
        // The dataset already opened is kept, and only the encoding reported by Encoding() is set.
        if (tableUtf8 == 1) {
            encoding = QStringLiteral("UTF-8");
        } else {
            encoding = QStringLiteral("CP932");
            // Reopens with CP932 so that strings and field names decode in it. Replacing ds
            // releases the first dataset, and the layer handle is taken afresh from the new one.
            ds = openShapefile(path, &encoding);
            layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
            if (!layer) {
                clearAll();
                throw notOpened(path, cplMessage(errors.firstFailure()));
            }
        }
    }

    // Fields (named in the encoding chosen), coordinate system.
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    // Fields are appended in OGR's order, so field index k is OGR field k. fieldVariant and
    // FeatureRecord rely on this. The fields are read after any reopen, so their names are in the
    // final encoding.
    for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k)
        fields().append(fieldInfoOf(OGR_FD_GetFieldDefn(defn, k)));
    // A coordinate system already set on the layer is kept; the file's own is used only when none
    // is valid.
    if (!CS().IsValid()) {
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
            char* wkt = nullptr;
            // The WKT buffer comes from OSRExportToWkt and is released with CPLFree whether or not
            // the export succeeded.
            if (OSRExportToWkt(srs, &wkt) == OGRERR_NONE && wkt)
                SetCS(TGIS_CSCoordinateSystem::FromText(QString::fromUtf8(wkt)));
            CPLFree(wkt);
        }
    }
    if (!key.isEmpty())
        FileReads::instance().keep(key, {store().ShareCore(), warning, tableUtf8});
    d->dataset = std::move(ds);
    d->layer = layer;
    d->encoding = encoding;
    d->utf8Strings = true;
    // held is the number of records the cut table still holds. Records from that index on read no
    // attributes through OGR, and filtering avoids sequential scans of such a table.
    d->attributesEnd = table.cut() ? table.held : -1;
    // Opened is set only after every piece of state is in place.
    setOpened(true);
}

QVariant TGIS_LayerSHP::FieldValue(qint64 uid, int field) const {
    // uid must lie in 1..GetLastUid and field in 0..Fields().size() - 1; anything else reads as
    // null.
    if (field < 0 || field >= Fields().size() || uid <= 0 || uid > GetLastUid())
        return {};
    if (!d->edits.empty()) {
        // Edits are keyed by uid * 65536 + field; for example, uid 3 with field 2 gives key
        // 196610. The lookup is skipped while there are no edits.
        const auto it = d->edits.find(uid * 65536 + field);
        if (it != d->edits.end())
            return it->second;
    }
    // Without an OGR layer (closed, or shapes imported from memory), values come from the base
    // class's columns.
    if (!d->layer)
        return TGIS_LayerVector::FieldValue(uid, field);
    const qint64 fid = uid - 1;
    // A linear scan over the 64 slots, cheaper than a read through OGR.
    for (const auto& c : d->cache)
        if (c.fid == fid)
            return c.values[static_cast<size_t>(field)];
    // Failures to read a record stay quiet. A record that cannot be read is cached as all nulls,
    // so asking again does not retry it until its slot is reused.
    GdalErrorCollector quiet;
    FeaturePtr f{OGR_L_GetFeature(d->layer, fid)};
    Private::CachedRecord& slot = d->cache[d->cacheNext];
    // Slots are reused round-robin. For example, after 64 cache misses the 65th overwrites slot 0,
    // which holds the oldest record read.
    d->cacheNext = (d->cacheNext + 1) % Private::CacheSize;
    slot.fid = fid;
    // Every field of the record is decoded at once, so the next lookups of other fields of the
    // same record hit the cache.
    slot.values.assign(static_cast<size_t>(Fields().size()), QVariant());
    if (f) {
        for (int k = 0; k < Fields().size(); ++k)
            slot.values[static_cast<size_t>(k)] = fieldVariant(f.get(), k, Fields()[k]);
    }
    return slot.values[static_cast<size_t>(field)];
}

void TGIS_LayerSHP::SetFieldValue(qint64 uid, int field, const QVariant& value) {
    // Without an OGR layer, the value goes to the base class's columns. Otherwise it becomes an
    // edit that FieldValue checks before the cache, so cached file values need no update.
    if (!d->layer) {
        TGIS_LayerVector::SetFieldValue(uid, field, value);
        return;
    }
    if (field < 0 || field >= Fields().size() || uid <= 0 || uid > GetLastUid())
        return;
    d->edits[uid * 65536 + field] = value;
}

namespace {

// The record as the query reads it: own fields from the current OGR feature (only the
// fields the query needs were read), system fields from the layer.
class FeatureRecord final : public GisQueryRecord {
public:
    // m_fields is held by reference, so the layer's field list must outlive the record. set() must
    // be called before value().
    FeatureRecord(const QList<TGIS_FieldInfo>& fields,
                  std::function<QVariant(qint64, int)> systemValue)
        : m_fields(fields), m_systemValue(std::move(systemValue)) {}
    void set(OGRFeatureH f, qint64 uid) {
        m_feature = f;
        m_uid = uid;
    }
    // Own fields are normalised as queryValue does: booleans become 1 or 0 and dates become ISO
    // text. This way a query compares the same values on this path as on the base layer's. Any
    // other id is answered by the system-field callback for the current uid.
    QVariant value(int id) const override {
        if (id >= 0 && id < m_fields.size()) {
            QVariant v = fieldVariant(m_feature, id, m_fields[id]);
            if (v.typeId() == QMetaType::Bool)
                return v.toBool() ? 1 : 0;
            if (v.typeId() == QMetaType::QDate)
                return v.toDate().toString(Qt::ISODate);
            return v;
        }
        return m_systemValue(m_uid, id);
    }

private:
    const QList<TGIS_FieldInfo>& m_fields;
    std::function<QVariant(qint64, int)> m_systemValue;
    OGRFeatureH m_feature = nullptr;
    qint64 m_uid = 0;
};

// Both inputs must be sorted ascending. The result holds the uids present in both, in ascending
// order.
std::vector<qint64> intersectSorted(const std::vector<qint64>& a, const std::vector<qint64>& b) {
    std::vector<qint64> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

std::vector<qint64> TGIS_LayerSHP::filterByQuery(const GisQuery& query,
                                                 const std::vector<qint64>& candidates,
                                                 bool allShapes) {
    // Once a value has been edited, the file no longer holds every value, so matching goes through
    // FieldValue in the base class, which sees the edits.
    if (!d->layer || !d->edits.empty())
        return TGIS_LayerVector::filterByQuery(query, candidates, allShapes);
    // Few candidates: reading just those records beats a scan of the whole table.
    const bool fewCandidates =
        !allShapes && candidates.size() * 8 < static_cast<size_t>(GetLastUid());
    // GDAL's reading in turn stops where a table cut short ends: such a table is read record
    // by record.
    const bool wholeTable = d->attributesEnd < 0;
    if (!fewCandidates && d->utf8Strings && wholeTable) {
        const int ownFields = static_cast<int>(Fields().size());
        // Own fields are named as double-quoted identifiers, with embedded quotes
        // backslash-escaped, and GIS_UID is written as (FID+1) because uid = FID + 1. The other
        // system fields get no name, so a query using them produces no filter and is matched
        // record by record.
        const auto filter = query.toOgrFilter(
            [&](int id) -> std::optional<QByteArray> {
                if (id >= 0 && id < ownFields) {
                    QByteArray name = Fields()[id].Name.toUtf8();
                    name.replace('"', "\\\"");
                    return '"' + name + '"';
                }
                if (id == ownFields) // GIS_UID
                    return QByteArray("(FID+1)");
                return std::nullopt;
            },
            [&](int id) -> std::optional<TGIS_FieldType> {
                if (id >= 0 && id < ownFields)
                    return Fields()[id].FieldType;
                if (id == ownFields)
                    return TGIS_FieldType::Number;
                return std::nullopt;
            });
        if (filter)
            return filterWithOgr(query, *filter, candidates, allShapes);
    }
    return filterWithMatches(query, candidates, allShapes);
}

std::vector<qint64> TGIS_LayerSHP::filterWithOgr(const GisQuery& query, const QByteArray& filter,
                                                 const std::vector<qint64>& candidates,
                                                 bool allShapes) {
    // An empty filter restricts nothing, so the candidates come back as they are.
    if (filter.isEmpty())
        return candidates;
    QList<int> keep;
    for (int id : query.fieldIds())
        if (id >= 0 && id < Fields().size())
            keep.append(id);
    GdalErrorCollector errors;
    std::vector<qint64> hits;
    {
        // Only the fields the query uses are read. The braces end the filter and the field
        // restriction before the result is checked or returned.
        IgnoredFieldsScope onlyNeeded(d->layer, keep, true);
        AttributeFilterScope filterScope(d->layer, filter);
        if (!filterScope.ok())
            return filterWithMatches(query, candidates, allShapes);
        // The sequential cursor is reset before the scan, so it starts at the first record, and
        // again after it, so the next reader also starts fresh.
        OGR_L_ResetReading(d->layer);
        while (FeaturePtr f{OGR_L_GetNextFeature(d->layer)})
            hits.push_back(OGR_F_GetFID(f.get()) + 1);
        OGR_L_ResetReading(d->layer);
    }
    // A failure during the scan would leave the hits incomplete, so it is raised rather than
    // returned as an answer.
    if (errors.failures() > 0)
        throw EGIS_Exception(QStringLiteral("レイヤー「%1」の検索に失敗しました: %2")
                                 .arg(Name(), errors.firstFailure()));
    // OGR also yields records without geometry, which no extent holds.
    std::sort(hits.begin(), hits.end());
    // Keeps only the hits that are among the candidates (the extent's shapes). The hits are sorted
    // first, and the candidates already arrive sorted from Loop.
    return intersectSorted(hits, candidates);
}

std::vector<qint64> TGIS_LayerSHP::filterWithMatches(const GisQuery& query,
                                                     const std::vector<qint64>& candidates,
                                                     bool allShapes) {
    QList<int> keep;
    bool needsOwn = false;
    for (int id : query.fieldIds()) {
        if (id >= 0 && id < Fields().size()) {
            keep.append(id);
            needsOwn = true;
        }
    }
    // A query that uses only system fields needs nothing from the file, so the base class matches
    // it.
    if (!needsOwn)
        return TGIS_LayerVector::filterByQuery(query, candidates, allShapes);
    // System fields are answered through queryValue on the layer.
    FeatureRecord record(Fields(), [this](qint64 uid, int id) { return queryValue(uid, id); });
    std::vector<qint64> out;
    GdalErrorCollector quiet;
    IgnoredFieldsScope onlyNeeded(d->layer, keep, true);
    // A sequential scan is used only on a whole table, and only when all shapes or at least an
    // eighth of them are wanted; otherwise each candidate is fetched by FID.
    const bool scan = d->attributesEnd < 0 &&
                      (allShapes || candidates.size() * 8 >= static_cast<size_t>(GetLastUid()));
    if (scan) {
        // A bitmap indexed by uid marks the candidates, with one extra entry so that GetLastUid
        // itself is a valid index.
        std::vector<bool> wanted(static_cast<size_t>(GetLastUid()) + 1, false);
        for (qint64 uid : candidates)
            wanted[static_cast<size_t>(uid)] = true;
        OGR_L_ResetReading(d->layer);
        while (FeaturePtr f{OGR_L_GetNextFeature(d->layer)}) {
            const qint64 uid = OGR_F_GetFID(f.get()) + 1;
            // FIDs outside the layer's uid range are skipped along with records that are not
            // candidates.
            if (uid <= 0 || uid >= static_cast<qint64>(wanted.size()) || !wanted[uid])
                continue;
            record.set(f.get(), uid);
            if (query.matches(record))
                out.push_back(uid);
        }
        OGR_L_ResetReading(d->layer);
        // Sorted, because OGR's reading order need not be uid order.
        std::sort(out.begin(), out.end());
    } else {
        for (qint64 uid : candidates) {
            FeaturePtr f{OGR_L_GetFeature(d->layer, uid - 1)};
            // A record that cannot be read counts as not matching.
            if (!f)
                continue;
            record.set(f.get(), uid);
            if (query.matches(record))
                out.push_back(uid);
        }
    }
    return out;
}
