#include "gis/layer_shp.h"

#include "gis/errors.h"
#include "gis/query.h"
#include "gis/shape_geometry.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_recordbatch.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <bit>
#include <cstring>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <type_traits>
#include <unordered_map>

namespace {

// Collects GDAL's failures while it lives instead of printing them.
class GdalErrorCollector {
public:
    GdalErrorCollector() { CPLPushErrorHandlerEx(&GdalErrorCollector::handler, this); }
    ~GdalErrorCollector() { CPLPopErrorHandler(); }
    GdalErrorCollector(const GdalErrorCollector&) = delete;
    GdalErrorCollector& operator=(const GdalErrorCollector&) = delete;
    // The first failure message, empty when there was none.
    QString firstFailure() const { return m_first; }
    int failures() const { return m_failures; }

private:
    static void CPL_STDCALL handler(CPLErr err, CPLErrorNum, const char* msg) {
        auto* self = static_cast<GdalErrorCollector*>(CPLGetErrorHandlerUserData());
        if (self && err >= CE_Failure) {
            if (self->m_failures++ == 0)
                self->m_first = QString::fromUtf8(msg ? msg : "");
        }
    }
    QString m_first;
    int m_failures = 0;
};

struct DatasetCloser {
    void operator()(GDALDatasetH ds) const { GDALClose(ds); }
};
using DatasetPtr = std::unique_ptr<std::remove_pointer_t<GDALDatasetH>, DatasetCloser>;

struct FeatureDeleter {
    void operator()(OGRFeatureH f) const { OGR_F_Destroy(f); }
};
using FeaturePtr = std::unique_ptr<std::remove_pointer_t<OGRFeatureH>, FeatureDeleter>;

// A side file of the shapefile (".dbf", ".cpg") whatever the case of its extension.
QString sideFile(const QString& shpPath, const QString& ext) {
    const QFileInfo fi(shpPath);
    const QString base = fi.dir().filePath(fi.completeBaseName());
    for (const QString& candidate : {base + ext.toLower(), base + ext.toUpper()})
        if (QFileInfo::exists(candidate))
            return candidate;
    return {};
}

// GDAL spelling of the code page a .cpg or a project names; empty when not recognised
// as one of the spellings GDAL misses.
QString normalisedEncoding(const QString& label) {
    const QString t = label.trimmed().toUpper().remove(QLatin1Char(' '));
    if (t.isEmpty())
        return {};
    static const char* const sjis[] = {"SHIFTJIS",    "SHIFT_JIS",  "SHIFT-JIS",   "SJIS",
                                       "S-JIS",       "X-SJIS",     "MS932",       "MS_KANJI",
                                       "CP932",       "932",        "WINDOWS-31J", "ANSI932",
                                       "WINDOWS-932", "CSSHIFTJIS", "IBM-943",     "SHIFTJIS2004"};
    for (const char* s : sjis)
        if (t == QLatin1String(s))
            return QStringLiteral("CP932");
    if (t == QLatin1String("UTF-8") || t == QLatin1String("UTF8") || t == QLatin1String("65001") ||
        t == QLatin1String("CP65001"))
        return QStringLiteral("UTF-8");
    return {};
}

QString encodingForCodePage(int codePage) {
    switch (codePage) {
    case 932:
        return QStringLiteral("CP932");
    case 65001:
        return QStringLiteral("UTF-8");
    case 20932:
    case 51932:
        return QStringLiteral("EUC-JP");
    default:
        return QStringLiteral("CP%1").arg(codePage);
    }
}

// Strict UTF-8 check of a byte run (no overlong forms, no surrogates, nothing past
// U+10FFFF). ASCII, nearly all of a table's text, goes a word at a time.
bool validUtf8(const unsigned char* p, size_t n) {
    const unsigned char* const end = p + n;
    while (p < end) {
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            if (word & 0x8080808080808080ull)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const unsigned char c = *p;
        auto follows = [&](int k) { return (p[k] & 0xC0) == 0x80; };
        if (c < 0x80) {
            ++p;
        } else if (c < 0xC2) { // a continuation byte, or the lead of an overlong form
            return false;
        } else if (c < 0xE0) {
            if (end - p < 2 || !follows(1))
                return false;
            p += 2;
        } else if (c < 0xF0) {
            if (end - p < 3 || !follows(1) || !follows(2))
                return false;
            const unsigned high = (unsigned(c & 0x0F) << 6) | (p[1] & 0x3F); // code point >> 6
            if (high < 0x20 || (high >= 0x360 && high < 0x380))              // overlong; surrogate
                return false;
            p += 3;
        } else if (c < 0xF5) {
            if (end - p < 4 || !follows(1) || !follows(2) || !follows(3))
                return false;
            const unsigned high = (unsigned(c & 0x07) << 6) | (p[1] & 0x3F); // code point >> 12
            if (high < 0x10 || high > 0x10F)
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

// Length of the run without a multi-byte sequence cut short at its end: a writer that cut
// a value at the field width is no proof of CP932.
size_t withoutCutSequence(const unsigned char* p, size_t n) {
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const unsigned char c = p[n - back];
        if ((c & 0xC0) == 0x80)
            continue; // continuation byte: look further back for the lead
        const size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return length > back ? n - back : n;
    }
    return n;
}

// Reads the DBF's field names and every record's text fields and tells whether every
// non-ASCII byte run there is valid UTF-8: one Shift_JIS name anywhere decides. Field
// widths are taken as GDAL takes them, from the low byte of the descriptor's length for
// every type (a character field declared 300 wide reads as 44 bytes there), within the
// header's record length. Files without text or without a .dbf count as UTF-8 (nothing
// needs decoding).
bool dbfLooksUtf8(const QString& dbfPath) {
    QFile f(dbfPath);
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray header = f.read(32);
    if (header.size() < 32)
        return true;
    const auto u8 = reinterpret_cast<const unsigned char*>(header.constData());
    const uint32_t records = u8[4] | (u8[5] << 8) | (u8[6] << 16) | (uint32_t(u8[7]) << 24);
    const int headerLen = u8[8] | (u8[9] << 8);
    const int recordLen = u8[10] | (u8[11] << 8);
    if (headerLen < 33 || recordLen < 1)
        return true;
    const QByteArray desc = f.read(headerLen - 32);
    struct TextField {
        int offset, length;
    };
    std::vector<TextField> texts;
    int offset = 1; // deletion flag
    for (int d = 0; d + 32 <= desc.size() && desc[d] != '\x0D'; d += 32) {
        const auto* fd = reinterpret_cast<const unsigned char*>(desc.constData() + d);
        size_t nameLen = 0;
        while (nameLen < 11 && fd[nameLen])
            ++nameLen;
        if (!validUtf8(fd, nameLen))
            return false;
        const int len = fd[16];
        if ((fd[11] == 'C' || fd[11] == 'M') && offset + len <= recordLen)
            texts.push_back({offset, len});
        offset += len;
    }
    if (texts.empty())
        return true;
    const qint64 stored = std::min<qint64>(qint64(records), (f.size() - headerLen) / recordLen);
    if (stored <= 0)
        return true;
    const uchar* body = f.map(headerLen, stored * recordLen);
    if (!body)
        return true;
    auto textValid = [&](const unsigned char* record) {
        for (const TextField& t : texts) {
            const unsigned char* p = record + t.offset;
            size_t n = static_cast<size_t>(t.length);
            if (validUtf8(p, n))
                continue;
            // A value cut at the field width may end in part of a character.
            while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == 0))
                --n;
            if (!validUtf8(p, withoutCutSequence(p, n)))
                return false;
        }
        return true;
    };
    // A block of records that is valid UTF-8 as a whole holds valid text fields (the other
    // fields are ASCII): one pass clears it. A block that is not is read field by field.
    constexpr qint64 BlockRecords = 1024;
    for (qint64 first = 0; first < stored; first += BlockRecords) {
        const qint64 count = std::min(BlockRecords, stored - first);
        const unsigned char* block = body + first * recordLen;
        if (validUtf8(block, static_cast<size_t>(count * recordLen)))
            continue;
        for (qint64 r = 0; r < count; ++r)
            if (!textValid(block + r * recordLen))
                return false;
    }
    return true;
}

QString cplMessage(const QString& collected) {
    const QString last = QString::fromUtf8(CPLGetLastErrorMsg());
    return collected.isEmpty() ? last : collected;
}

// ---------------------------------------------------------------------------------------------
// WKB reading straight into the store

class WkbReader {
public:
    WkbReader(TGIS_GeometryStore& store, bool withZ, bool withM)
        : m_store(store), m_withZ(withZ), m_withM(withM) {}

    // Appends the geometry's parts to the last shape; false on malformed input.
    bool read(const uint8_t* p, size_t n, TGIS_ShapeType& type) {
        m_p = p;
        m_end = p + n;
        m_type = TGIS_ShapeType::Unknown;
        m_pointsPart = false;
        const bool ok = geometry(0);
        type = m_type;
        return ok;
    }

private:
    bool u8(uint8_t& v) {
        if (m_p + 1 > m_end)
            return false;
        v = *m_p++;
        return true;
    }
    static uint32_t swapped(uint32_t v) { return __builtin_bswap32(v); }
    static uint64_t swapped(uint64_t v) { return __builtin_bswap64(v); }
    // A word in the geometry's byte order; the caller has checked that it is there.
    template <typename Word> Word word() {
        Word v;
        std::memcpy(&v, m_p, sizeof v);
        m_p += sizeof v;
        return m_swap ? swapped(v) : v;
    }
    bool u32(uint32_t& v) {
        if (m_p + 4 > m_end)
            return false;
        v = word<uint32_t>();
        return true;
    }
    double f64() { return std::bit_cast<double>(word<uint64_t>()); }
    bool points(uint32_t count, int dims, bool hasZ, bool hasM) {
        if (static_cast<size_t>(m_end - m_p) / (8 * dims) < count)
            return false;
        for (uint32_t k = 0; k < count; ++k) {
            const double x = f64(), y = f64();
            const double z = hasZ ? f64() : 0.0;
            const double m = hasM ? f64() : 0.0;
            m_store.PushPointFast(x, y);
            if (m_withZ)
                m_store.PushZFast(z);
            if (m_withM)
                m_store.PushMFast(m);
        }
        return true;
    }
    void setType(TGIS_ShapeType t) {
        if (m_type == TGIS_ShapeType::Unknown)
            m_type = t;
    }
    bool geometry(int depth) {
        if (depth > 8)
            return false;
        uint8_t order;
        if (!u8(order) || order > 1)
            return false;
        m_swap = (order == 0); // 0 = big endian; hosts here are little endian
        uint32_t code;
        if (!u32(code))
            return false;
        bool hasZ = code & 0x80000000u, hasM = code & 0x40000000u;
        code &= 0x0FFFFFFF;
        if (code >= 3000) {
            hasZ = hasM = true;
            code -= 3000;
        } else if (code >= 2000) {
            hasM = true;
            code -= 2000;
        } else if (code >= 1000) {
            hasZ = true;
            code -= 1000;
        }
        const int dims = 2 + (hasZ ? 1 : 0) + (hasM ? 1 : 0);
        uint32_t count = 0;
        switch (code) {
        case 1: // point
            setType(depth == 0 ? TGIS_ShapeType::Point : TGIS_ShapeType::MultiPoint);
            if (static_cast<size_t>(m_end - m_p) < size_t(8 * dims))
                return false;
            {
                const uint8_t* save = m_p;
                const double x = f64(), y = f64();
                m_p = save;
                if (std::isnan(x) && std::isnan(y)) { // empty point
                    m_p += 8 * dims;
                    return true;
                }
            }
            if (depth == 0 || !m_pointsPart) {
                m_store.PushPartFast();
                m_pointsPart = depth > 0;
            }
            return points(1, dims, hasZ, hasM);
        case 2: // line string
            setType(TGIS_ShapeType::Arc);
            if (!u32(count))
                return false;
            m_store.PushPartFast();
            return points(count, dims, hasZ, hasM);
        case 3: { // polygon
            setType(TGIS_ShapeType::Polygon);
            uint32_t rings;
            if (!u32(rings))
                return false;
            for (uint32_t r = 0; r < rings; ++r) {
                if (!u32(count))
                    return false;
                m_store.PushPartFast();
                if (!points(count, dims, hasZ, hasM))
                    return false;
            }
            return true;
        }
        case 4:
        case 5:
        case 6:
        case 7: {
            if (code == 4)
                setType(TGIS_ShapeType::MultiPoint);
            uint32_t parts;
            if (!u32(parts))
                return false;
            for (uint32_t k = 0; k < parts; ++k) {
                if (!geometry(depth + 1))
                    return false;
            }
            return true;
        }
        default:
            return false;
        }
    }

    TGIS_GeometryStore& m_store;
    bool m_withZ, m_withM;
    const uint8_t* m_p = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_swap = false;
    bool m_pointsPart = false; // the points of a multipoint share one part
    TGIS_ShapeType m_type = TGIS_ShapeType::Unknown;
};

TGIS_ShapeType shapeTypeOf(OGRwkbGeometryType t) {
    switch (wkbFlatten(t)) {
    case wkbPoint:
        return TGIS_ShapeType::Point;
    case wkbMultiPoint:
        return TGIS_ShapeType::MultiPoint;
    case wkbLineString:
    case wkbMultiLineString:
        return TGIS_ShapeType::Arc;
    case wkbPolygon:
    case wkbMultiPolygon:
        return TGIS_ShapeType::Polygon;
    default:
        return TGIS_ShapeType::Unknown;
    }
}

QVariant fieldVariant(OGRFeatureH f, int k, const TGIS_FieldInfo& info) {
    if (!OGR_F_IsFieldSetAndNotNull(f, k))
        return {};
    switch (info.FieldType) {
    case TGIS_FieldType::Number:
        return QVariant(static_cast<qlonglong>(OGR_F_GetFieldAsInteger64(f, k)));
    case TGIS_FieldType::Float:
        return QVariant(OGR_F_GetFieldAsDouble(f, k));
    case TGIS_FieldType::Boolean:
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

// Ignores every attribute field except `keep` (OGR field indexes), and the geometry when
// asked, on the layer while it lives; restores all fields afterwards.
class IgnoredFieldsScope {
public:
    IgnoredFieldsScope(OGRLayerH layer, const QList<int>& keep, bool ignoreGeometry)
        : m_layer(layer) {
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        CPLStringList names;
        for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k)
            if (!keep.contains(k))
                names.AddString(OGR_Fld_GetNameRef(OGR_FD_GetFieldDefn(defn, k)));
        if (ignoreGeometry)
            names.AddString("OGR_GEOMETRY");
        names.AddString("OGR_STYLE");
        OGR_L_SetIgnoredFields(layer, const_cast<const char**>(names.List()));
    }
    ~IgnoredFieldsScope() { OGR_L_SetIgnoredFields(m_layer, nullptr); }
    IgnoredFieldsScope(const IgnoredFieldsScope&) = delete;
    IgnoredFieldsScope& operator=(const IgnoredFieldsScope&) = delete;

private:
    OGRLayerH m_layer;
};

// Sets an attribute filter for its lifetime.
class AttributeFilterScope {
public:
    AttributeFilterScope(OGRLayerH layer, const QByteArray& filter) : m_layer(layer) {
        m_ok = OGR_L_SetAttributeFilter(layer, filter.constData()) == OGRERR_NONE;
    }
    ~AttributeFilterScope() { OGR_L_SetAttributeFilter(m_layer, nullptr); }
    AttributeFilterScope(const AttributeFilterScope&) = delete;
    AttributeFilterScope& operator=(const AttributeFilterScope&) = delete;
    bool ok() const { return m_ok; }

private:
    OGRLayerH m_layer;
    bool m_ok = false;
};

} // namespace

// ---------------------------------------------------------------------------------------------

struct TGIS_LayerSHP::Private {
    DatasetPtr dataset;
    OGRLayerH layer = nullptr;
    QString encoding;
    bool utf8Strings = true; // OGR hands out UTF-8 (recoded or plain)
    // Attribute cache: a few recently read records, all fields each.
    struct CachedRecord {
        qint64 fid = -1;
        std::vector<QVariant> values;
    };
    static constexpr size_t CacheSize = 64;
    mutable std::vector<CachedRecord> cache = std::vector<CachedRecord>(CacheSize);
    mutable size_t cacheNext = 0;
    // Values set in memory over the file's: key uid * 65536 + field.
    std::unordered_map<qint64, QVariant> edits;

    void close() {
        layer = nullptr;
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

namespace {

QString fileLabel(const QString& path) {
    return QDir::toNativeSeparators(path);
}

DatasetPtr openShapefile(const QString& path, const QString* encoding) {
    CPLStringList options;
    if (encoding)
        options.SetNameValue("ENCODING", encoding->toUtf8().constData());
    const char* const drivers[] = {"ESRI Shapefile", nullptr};
    return DatasetPtr(GDALOpenEx(QFile::encodeName(path).constData(),
                                 GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options.List(),
                                 nullptr));
}

} // namespace

namespace {

// What reading a shapefile's geometry gave, kept for other layers that open the same files
// while they are unchanged: a second window on a file shows the first one's store.
struct FileRead {
    std::shared_ptr<const TGIS_GeometryStore::Core> core;
    QString warning;    // the open warning the reading gave
    int tableUtf8 = -1; // the table's text reads as UTF-8 (1) or not (0); -1 not checked
};

// Identity of the file set as it is on disk now: device, inode, size and modification time
// (nanoseconds) of the .shp, .shx and .dbf; empty when the .shp cannot be looked at. A file
// rewritten or replaced gets another key.
QByteArray fileSetKey(const QString& shpPath) {
    QByteArray key = QFileInfo(shpPath).canonicalFilePath().toUtf8();
    if (key.isEmpty())
        return {};
    for (const QString& file : {shpPath, sideFile(shpPath, QStringLiteral(".shx")),
                                sideFile(shpPath, QStringLiteral(".dbf"))}) {
        struct stat st {};
        if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) {
            if (file == shpPath)
                return {};
            key += "|-";
            continue;
        }
        key += '|' + QByteArray::number(qulonglong(st.st_dev)) + ':' +
               QByteArray::number(qulonglong(st.st_ino)) + ':' +
               QByteArray::number(qlonglong(st.st_size)) + ':' +
               QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.' +
               QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    }
    return key;
}

// The reads of files some layer still shows. The stores are held by the layers only: an
// entry lapses with the last layer using it.
class FileReads {
public:
    static FileReads& instance() {
        static FileReads reads;
        return reads;
    }
    std::optional<FileRead> find(const QByteArray& key) {
        std::lock_guard lock(m_mutex);
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return std::nullopt;
        auto core = it->second.core.lock();
        if (!core) {
            m_entries.erase(it);
            return std::nullopt;
        }
        return FileRead{std::move(core), it->second.warning, it->second.tableUtf8};
    }
    void keep(const QByteArray& key, const FileRead& read) {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_entries, [](const auto& e) { return e.second.core.expired(); });
        m_entries[key] = Entry{read.core, read.warning, read.tableUtf8};
    }

private:
    struct Entry {
        std::weak_ptr<const TGIS_GeometryStore::Core> core;
        QString warning;
        int tableUtf8 = -1;
    };
    std::mutex m_mutex;
    std::map<QByteArray, Entry> m_entries;
};

} // namespace

void TGIS_LayerSHP::Open() {
    d->close();
    clearAll();
    setOpened(false);
    const QString path = Path();
    if (path.isEmpty())
        throw EGIS_Exception(QStringLiteral("シェープファイルのパスが指定されていません"));
    if (!QFileInfo(path).isFile())
        throw EGIS_Exception(
            QStringLiteral("シェープファイル「%1」が見つかりません").arg(fileLabel(path)));

    gisgeom::ensureGdal();
    GdalErrorCollector errors;
    // Which encoding to ask GDAL for: the project's code page, a .cpg spelling GDAL does
    // not know, or (when the file says nothing) a guess from the bytes themselves.
    QString chosen;
    bool haveChoice = false;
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
        throw EGIS_Exception(QStringLiteral("シェープファイル「%1」を開けません: %2")
                                 .arg(fileLabel(path), cplMessage(errors.firstFailure())));
    OGRLayerH layer = GDALDatasetGetLayer(ds.get(), 0);
    if (!layer)
        throw EGIS_Exception(
            QStringLiteral("シェープファイル「%1」にレイヤーがありません").arg(fileLabel(path)));
    QString encoding = haveChoice ? chosen : QString();
    // Files another layer has read and that are unchanged since are not read again.
    const QByteArray key = fileSetKey(path);
    std::optional<FileRead> earlier =
        key.isEmpty() ? std::nullopt : FileReads::instance().find(key);
    // A table that does not say its encoding is read through on another thread while the
    // geometry is read here (the geometry does not depend on it).
    std::future<bool> tableLooksUtf8;
    int tableUtf8 = -1;
    if (!haveChoice) {
        const char* source = GDALGetMetadataItem(layer, "SOURCE_ENCODING", "SHAPEFILE");
        encoding = QString::fromUtf8(source ? source : "");
        const QString dbf = sideFile(path, QStringLiteral(".dbf"));
        if (encoding.isEmpty() && earlier && earlier->tableUtf8 >= 0)
            tableUtf8 = earlier->tableUtf8;
        else if (encoding.isEmpty() && !dbf.isEmpty())
            tableLooksUtf8 = std::async(std::launch::async, dbfLooksUtf8, dbf);
        else if (encoding.isEmpty())
            encoding = QStringLiteral("UTF-8");
    }

    QString warning;
    if (earlier) {
        store().AdoptCore(earlier->core);
        warning = earlier->warning;
    } else {
        const OGRwkbGeometryType layerType = OGR_L_GetGeomType(layer);
        const int failuresBefore = errors.failures();
        int damaged =
            readGeometryDirect(layer, layerType) ? 0 : readGeometry(layer, layerType, false);
        if (errors.failures() > failuresBefore) {
            // Some record could not be read: once more record by record, so that one bad
            // record costs only its own geometry.
            store().Clear();
            damaged = readGeometry(layer, layerType, true);
        }
        if (damaged < 0) {
            clearAll();
            throw EGIS_Exception(QStringLiteral("シェープファイル「%1」が壊れています: %2")
                                     .arg(fileLabel(path), errors.firstFailure()));
        }
        if (damaged > 0)
            warning =
                QStringLiteral("シェープファイル「%1」の %2 件のレコードは図形が壊れているため、"
                               "図形なしで読み込みました。")
                    .arg(fileLabel(path))
                    .arg(damaged);
    }
    if (!warning.isEmpty())
        setOpenWarning(warning);

    if (tableLooksUtf8.valid())
        tableUtf8 = tableLooksUtf8.get() ? 1 : 0;
    if (tableUtf8 >= 0) {
        if (tableUtf8 == 1) {
            encoding = QStringLiteral("UTF-8");
        } else {
            encoding = QStringLiteral("CP932");
            ds = openShapefile(path, &encoding);
            layer = ds ? GDALDatasetGetLayer(ds.get(), 0) : nullptr;
            if (!layer) {
                clearAll();
                throw EGIS_Exception(QStringLiteral("シェープファイル「%1」を開けません: %2")
                                         .arg(fileLabel(path), cplMessage(errors.firstFailure())));
            }
        }
    }

    // Fields (named in the encoding chosen), coordinate system.
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    for (int k = 0; k < OGR_FD_GetFieldCount(defn); ++k)
        fields().append(fieldInfoOf(OGR_FD_GetFieldDefn(defn, k)));
    if (!CS().IsValid()) {
        if (OGRSpatialReferenceH srs = OGR_L_GetSpatialRef(layer)) {
            char* wkt = nullptr;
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
    setOpened(true);
}

namespace {

// Reads a file through a window of a few megabytes that moves along with the reading: the
// .shp, .shx and .dbf are read front to back, and a window keeps the process from holding
// the whole file (as a mapping would, in its resident size).
class FileWindow {
public:
    explicit FileWindow(const QString& path) : m_file(path) {
        m_ok = m_file.open(QIODevice::ReadOnly);
        m_size = m_ok ? m_file.size() : 0;
    }
    bool ok() const { return m_ok; }
    qint64 size() const { return m_size; }
    // The bytes offset..offset+length-1, or nullptr when the file does not hold them all.
    const uint8_t* at(qint64 offset, qint64 length) {
        if (offset < 0 || length < 0 || offset > m_size - length)
            return nullptr;
        if (offset < m_start || offset + length > m_start + qint64(m_buffer.size())) {
            const qint64 want = std::min(m_size - offset, std::max<qint64>(length, Chunk));
            m_buffer.resize(size_t(want));
            if (!m_file.seek(offset) ||
                m_file.read(reinterpret_cast<char*>(m_buffer.data()), want) != want) {
                m_buffer.clear();
                m_start = 0;
                return nullptr;
            }
            m_start = offset;
        }
        return m_buffer.data() + (offset - m_start);
    }

private:
    static constexpr qint64 Chunk = qint64(4) << 20;
    QFile m_file;
    bool m_ok = false;
    qint64 m_size = 0;
    qint64 m_start = 0;
    std::vector<uint8_t> m_buffer;
};

int32_t bigEndian32(const uint8_t* p) {
    return int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
}

int32_t littleEndian32(const uint8_t* p) {
    return int32_t(uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

double littleEndianDouble(const uint8_t* p) {
    uint64_t v = 0;
    for (int k = 7; k >= 0; --k)
        v = v << 8 | p[k];
    return std::bit_cast<double>(v);
}

// Shapefile record kinds read straight from the file (no Z, no M).
enum ShpKind : int32_t { ShpNull = 0, ShpPoint = 1, ShpArc = 3, ShpPolygon = 5, ShpMultiPoint = 8 };

} // namespace

bool TGIS_LayerSHP::readGeometryDirect(void* layerHandle, int layerTypeValue) {
    static_assert(sizeof(TGIS_Point) == 16 && std::is_standard_layout_v<TGIS_Point>);
    static_assert(std::endian::native == std::endian::little);
    auto layer = static_cast<OGRLayerH>(layerHandle);
    const auto layerType = static_cast<OGRwkbGeometryType>(layerTypeValue);
    int32_t kind;
    switch (layerType) {
    case wkbPoint:
        kind = ShpPoint;
        break;
    case wkbLineString:
    case wkbMultiLineString:
        kind = ShpArc;
        break;
    case wkbPolygon:
    case wkbMultiPolygon:
        kind = ShpPolygon;
        break;
    case wkbMultiPoint:
        kind = ShpMultiPoint;
        break;
    default:
        return false; // Z, M, multipatch: GDAL reads them
    }
    const QString shxPath = sideFile(Path(), QStringLiteral(".shx"));
    if (shxPath.isEmpty())
        return false;
    FileWindow shp(Path()), shx(shxPath);
    if (!shp.ok() || !shx.ok() || shx.size() < 100 || (shx.size() - 100) % 8 != 0)
        return false;
    const uint8_t* header = shp.at(0, 100);
    if (!header || bigEndian32(header) != 9994 || littleEndian32(header + 32) != kind)
        return false;
    const qint64 records = (shx.size() - 100) / 8;
    if (records != OGR_L_GetFeatureCount(layer, FALSE) || records >= (qint64(1) << 31))
        return false;
    // GDAL leaves out the records the table marks deleted.
    std::optional<FileWindow> dbf;
    qint64 dbfHeader = 0, dbfRecord = 0;
    if (const QString dbfPath = sideFile(Path(), QStringLiteral(".dbf")); !dbfPath.isEmpty()) {
        // A table GDAL could not take (it shows no fields then) is one it does not ask.
        if (OGR_FD_GetFieldCount(OGR_L_GetLayerDefn(layer)) == 0)
            return false;
        dbf.emplace(dbfPath);
        const uint8_t* h = dbf->ok() ? dbf->at(0, 32) : nullptr;
        if (!h || littleEndian32(h + 4) != records)
            return false;
        dbfHeader = h[8] | h[9] << 8;
        dbfRecord = h[10] | h[11] << 8;
        if (dbfRecord < 1)
            return false;
    }

    TGIS_GeometryStore& g = store();
    const TGIS_ShapeType defaultType = shapeTypeOf(layerType);
    {
        // As many vertices as the records hold when each has one part.
        const qint64 perRecord = kind == ShpPoint ? 28 : 56;
        const qint64 points = std::max<qint64>(0, (shp.size() - 100 - records * perRecord) / 16);
        g.Reserve(size_t(records), size_t(records),
                  size_t(std::min<qint64>(points, qint64(1) << 31)));
    }
    // New memory is cleared by the kernel page by page as it is first written, which
    // costs more than reading the records: two other threads have it done ahead of them.
    const TGIS_GeometryStore::SpareMemory spare = g.Spare();
    const std::future<void> provided[] = {
        std::async(std::launch::async, [&spare] { spare.Provide(0, 2); }),
        std::async(std::launch::async, [&spare] { spare.Provide(1, 2); })};
    // Records GDAL would organise (polygons of several rings) are taken from GDAL one by one.
    std::optional<IgnoredFieldsScope> onlyGeometry;
    WkbReader wkb(g, false, false);
    std::vector<uint8_t> buffer;
    auto fromGdal = [&](qint64 record, uint32_t i) {
        if (!onlyGeometry)
            onlyGeometry.emplace(layer, QList<int>{}, false);
        CPLErrorReset();
        FeaturePtr f{OGR_L_GetFeature(layer, record)};
        if (!f || CPLGetLastErrorType() >= CE_Failure)
            return false;
        OGRGeometryH geom = OGR_F_GetGeometryRef(f.get());
        if (!geom)
            return true;
        buffer.resize(static_cast<size_t>(OGR_G_WkbSize(geom)));
        OGR_G_ExportToIsoWkb(geom, wkbNDR, buffer.data());
        TGIS_ShapeType type;
        if (!wkb.read(buffer.data(), buffer.size(), type))
            return false;
        if (type != TGIS_ShapeType::Unknown)
            g.SetType(i, type);
        return true;
    };
    // Anything that is not plainly sound leaves the file to GDAL, which reports damage as
    // the layer always has.
    auto giveUp = [&] {
        g.Clear();
        return false;
    };
    for (qint64 r = 0; r < records; ++r) {
        const uint8_t* index = shx.at(100 + 8 * r, 8);
        if (!index)
            return giveUp();
        const qint64 offset = qint64(bigEndian32(index)) * 2;
        const qint64 length = qint64(bigEndian32(index + 4)) * 2;
        if (dbf) {
            // GDAL reads the whole record to see its flag, and fails on a short one.
            const uint8_t* flag = dbf->at(dbfHeader + r * dbfRecord, dbfRecord);
            if (!flag)
                return giveUp();
            if (*flag == '*')
                continue; // the shapes up to a record GDAL yields are filled in below
        }
        const uint8_t* rec = offset >= 100 && length >= 4 ? shp.at(offset, 8 + length) : nullptr;
        if (!rec || qint64(bigEndian32(rec + 4)) * 2 != length)
            return giveUp();
        while (qint64(g.ShapeCount()) < r)
            g.AppendShape(defaultType);
        const uint8_t* p = rec + 8;
        const int32_t type = littleEndian32(p);
        const uint32_t i = g.AppendShape(defaultType);
        if (type == ShpNull) {
            g.FinishShapeFast(i);
            continue;
        }
        if (type != kind)
            return giveUp();
        if (kind == ShpPoint) {
            if (length < 20)
                return giveUp();
            const double x = littleEndianDouble(p + 4), y = littleEndianDouble(p + 12);
            if (!(std::isnan(x) && std::isnan(y))) { // both NaN: an empty point
                g.PushPartFast();
                g.PushPointFast(x, y);
            }
            g.FinishShapeFast(i);
            continue;
        }
        if (kind == ShpMultiPoint) {
            const int32_t n = length >= 40 ? littleEndian32(p + 36) : -1;
            if (n < 0 || qint64(n) * 16 > length - 40)
                return giveUp();
            bool started = false;
            for (int32_t k = 0; k < n; ++k) {
                const double x = littleEndianDouble(p + 40 + 16 * k);
                const double y = littleEndianDouble(p + 48 + 16 * k);
                if (std::isnan(x) && std::isnan(y))
                    continue;
                if (!started)
                    g.PushPartFast();
                started = true;
                g.PushPointFast(x, y);
            }
            g.FinishShapeFast(i);
            continue;
        }
        // Arcs and polygons: part starts from 0, rising, each part long enough to draw.
        const int32_t parts = length >= 44 ? littleEndian32(p + 36) : -1;
        const int32_t points = length >= 44 ? littleEndian32(p + 40) : -1;
        if (parts < 1 || points < 1 || 44 + qint64(parts) * 4 + qint64(points) * 16 > length)
            return giveUp();
        const uint8_t* starts = p + 44;
        const uint8_t* xy = starts + 4 * qint64(parts);
        const int32_t minimum = kind == ShpPolygon ? 4 : 2;
        // Differences taken wide: in 32 bits damaged starts such as 0, 2^31 - 1, -2 wrap
        // round to rising steps and would point far outside the record.
        bool plain = littleEndian32(starts) == 0;
        for (int32_t k = 0; plain && k < parts; ++k) {
            const qint64 b = littleEndian32(starts + 4 * k);
            const qint64 e = k + 1 < parts ? littleEndian32(starts + 4 * (k + 1)) : points;
            plain = e - b >= minimum;
        }
        if (kind == ShpPolygon && plain) {
            // One closed ring GDAL hands on as it is; anything else it may reorder.
            plain = parts == 1 && std::memcmp(xy, xy + 16 * qint64(points - 1), 16) == 0;
        }
        if (!plain) {
            if (!fromGdal(r, i))
                return giveUp();
            g.FinishShapeFast(i);
            continue;
        }
        for (int32_t k = 0; k < parts; ++k) {
            const int32_t b = littleEndian32(starts + 4 * k);
            const int32_t e = k + 1 < parts ? littleEndian32(starts + 4 * (k + 1)) : points;
            g.PushPartFast(xy + 16 * qint64(b), uint32_t(e - b));
        }
        g.FinishShapeFast(i);
    }
    return true;
}

int TGIS_LayerSHP::readGeometry(void* layerHandle, int layerTypeValue, bool perRecord) {
    auto layer = static_cast<OGRLayerH>(layerHandle);
    const auto layerType = static_cast<OGRwkbGeometryType>(layerTypeValue);
    TGIS_GeometryStore& g = store();
    const bool withZ = wkbHasZ(layerType);
    const bool withM = wkbHasM(layerType);
    if (withZ)
        g.EnableZ();
    if (withM)
        g.EnableM();
    const TGIS_ShapeType defaultType = shapeTypeOf(layerType);
    const GIntBig count = OGR_L_GetFeatureCount(layer, FALSE);
    if (count > 0) {
        // Vertices estimated from the .shp size as if every record had one part: exact for
        // the common single-ring polygons, an upper bound otherwise.
        const qint64 shpBytes = QFileInfo(Path()).size();
        const qint64 perRecord = wkbFlatten(layerType) == wkbPoint ? 28 : 56;
        const qint64 perPoint = 16 + (withZ ? 8 : 0) + (withM ? 8 : 0);
        const qint64 points = std::max<qint64>(0, (shpBytes - 100 - count * perRecord) / perPoint);
        g.Reserve(static_cast<size_t>(count), static_cast<size_t>(count),
                  static_cast<size_t>(std::min<qint64>(points, qint64(1) << 31)));
    }
    IgnoredFieldsScope onlyGeometry(layer, {}, false);
    WkbReader wkb(g, withZ, withM);
    auto appendEmptyUpTo = [&](GIntBig fid) {
        while (static_cast<GIntBig>(g.ShapeCount()) < fid)
            g.AppendShape(defaultType);
    };
    // False when the record's geometry could not be read; the shape is then left empty.
    auto addShape = [&](const uint8_t* p, size_t n) {
        const uint32_t i = g.AppendShape(defaultType);
        if (p && n > 0) {
            TGIS_ShapeType type;
            if (!wkb.read(p, n, type)) {
                g.DiscardShapeFast(i);
                CPLError(CE_Failure, CPLE_AppDefined, "壊れた図形 (FID %u)", i);
                return false;
            }
            if (type != TGIS_ShapeType::Unknown)
                g.SetType(i, type);
        }
        g.FinishShapeFast(i);
        return true;
    };

    ArrowArrayStream stream{};
    CPLStringList options;
    options.SetNameValue("INCLUDE_FID", "YES");
    options.SetNameValue("GEOMETRY_ENCODING", "WKB");
    // Small batches stay in the cache and spare the allocator the work of huge frees.
    options.SetNameValue("MAX_FEATURES_IN_BATCH", "1024");
    OGR_L_ResetReading(layer);
    if (!perRecord && OGR_L_GetArrowStream(layer, &stream, options.List())) {
        ArrowSchema schema{};
        int fidColumn = -1, geomColumn = -1;
        if (stream.get_schema(&stream, &schema) == 0) {
            for (int64_t c = 0; c < schema.n_children; ++c) {
                const char* fmt = schema.children[c]->format;
                if (fidColumn < 0 && std::strcmp(fmt, "l") == 0)
                    fidColumn = static_cast<int>(c);
                else if (geomColumn < 0 &&
                         (std::strcmp(fmt, "z") == 0 || std::strcmp(fmt, "Z") == 0))
                    geomColumn = static_cast<int>(c);
            }
            const bool large =
                geomColumn >= 0 && std::strcmp(schema.children[geomColumn]->format, "Z") == 0;
            if (schema.release)
                schema.release(&schema);
            while (true) {
                ArrowArray batch{};
                if (stream.get_next(&stream, &batch) != 0 || !batch.release)
                    break;
                const int64_t rows = batch.length;
                const ArrowArray* fids = fidColumn >= 0 ? batch.children[fidColumn] : nullptr;
                const ArrowArray* geoms = geomColumn >= 0 ? batch.children[geomColumn] : nullptr;
                for (int64_t r = 0; r < rows; ++r) {
                    if (fids) {
                        const int64_t at = batch.offset + fids->offset + r;
                        const GIntBig fid = static_cast<const int64_t*>(fids->buffers[1])[at];
                        if (fid < static_cast<GIntBig>(g.ShapeCount())) {
                            CPLError(CE_Failure, CPLE_AppDefined, "FID の順序が不正です");
                            break;
                        }
                        appendEmptyUpTo(fid);
                    }
                    const uint8_t* p = nullptr;
                    size_t n = 0;
                    if (geoms) {
                        const int64_t at = batch.offset + geoms->offset + r;
                        const auto* validity = static_cast<const uint8_t*>(geoms->buffers[0]);
                        const bool valid = !validity || (validity[at / 8] >> (at % 8)) & 1;
                        if (valid) {
                            int64_t b, e;
                            if (large) {
                                b = static_cast<const int64_t*>(geoms->buffers[1])[at];
                                e = static_cast<const int64_t*>(geoms->buffers[1])[at + 1];
                            } else {
                                b = static_cast<const int32_t*>(geoms->buffers[1])[at];
                                e = static_cast<const int32_t*>(geoms->buffers[1])[at + 1];
                            }
                            p = static_cast<const uint8_t*>(geoms->buffers[2]) + b;
                            n = static_cast<size_t>(e - b);
                        }
                    }
                    addShape(p, n);
                }
                batch.release(&batch);
            }
        }
        if (stream.release)
            stream.release(&stream);
        return 0;
    }

    // One record at a time (also for drivers without Arrow support). GDAL hands out a
    // record whose geometry it cannot read without one, after reporting the failure: the
    // error state around each fetch tells such records apart from those that simply have
    // no geometry.
    int damaged = 0;
    OGR_L_ResetReading(layer);
    std::vector<uint8_t> buffer;
    while (true) {
        CPLErrorReset();
        FeaturePtr f{OGR_L_GetNextFeature(layer)};
        const bool failed = CPLGetLastErrorType() >= CE_Failure;
        if (!f)
            return failed ? -1 : damaged;
        appendEmptyUpTo(OGR_F_GetFID(f.get()));
        OGRGeometryH geom = failed ? nullptr : OGR_F_GetGeometryRef(f.get());
        if (!geom) {
            addShape(nullptr, 0);
            damaged += failed ? 1 : 0;
            continue;
        }
        buffer.resize(static_cast<size_t>(OGR_G_WkbSize(geom)));
        OGR_G_ExportToIsoWkb(geom, wkbNDR, buffer.data());
        if (!addShape(buffer.data(), buffer.size()))
            ++damaged;
    }
}

QVariant TGIS_LayerSHP::FieldValue(qint64 uid, int field) const {
    if (field < 0 || field >= Fields().size() || uid <= 0 || uid > GetLastUid())
        return {};
    if (!d->edits.empty()) {
        const auto it = d->edits.find(uid * 65536 + field);
        if (it != d->edits.end())
            return it->second;
    }
    if (!d->layer)
        return TGIS_LayerVector::FieldValue(uid, field);
    const qint64 fid = uid - 1;
    for (const auto& c : d->cache)
        if (c.fid == fid)
            return c.values[static_cast<size_t>(field)];
    GdalErrorCollector quiet;
    FeaturePtr f{OGR_L_GetFeature(d->layer, fid)};
    Private::CachedRecord& slot = d->cache[d->cacheNext];
    d->cacheNext = (d->cacheNext + 1) % Private::CacheSize;
    slot.fid = fid;
    slot.values.assign(static_cast<size_t>(Fields().size()), QVariant());
    if (f) {
        for (int k = 0; k < Fields().size(); ++k)
            slot.values[static_cast<size_t>(k)] = fieldVariant(f.get(), k, Fields()[k]);
    }
    return slot.values[static_cast<size_t>(field)];
}

void TGIS_LayerSHP::SetFieldValue(qint64 uid, int field, const QVariant& value) {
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
    FeatureRecord(const QList<TGIS_FieldInfo>& fields,
                  std::function<QVariant(qint64, int)> systemValue)
        : m_fields(fields), m_systemValue(std::move(systemValue)) {}
    void set(OGRFeatureH f, qint64 uid) {
        m_feature = f;
        m_uid = uid;
    }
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

std::vector<qint64> intersectSorted(const std::vector<qint64>& a, const std::vector<qint64>& b) {
    std::vector<qint64> out;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out));
    return out;
}

} // namespace

std::vector<qint64> TGIS_LayerSHP::filterByQuery(const GisQuery& query,
                                                 const std::vector<qint64>& candidates,
                                                 bool allShapes) {
    if (!d->layer || !d->edits.empty())
        return TGIS_LayerVector::filterByQuery(query, candidates, allShapes);
    // Few candidates: reading just those records beats a scan of the whole table.
    const bool fewCandidates =
        !allShapes && candidates.size() * 8 < static_cast<size_t>(GetLastUid());
    if (!fewCandidates && d->utf8Strings) {
        const int ownFields = static_cast<int>(Fields().size());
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
    if (filter.isEmpty())
        return candidates;
    QList<int> keep;
    for (int id : query.fieldIds())
        if (id >= 0 && id < Fields().size())
            keep.append(id);
    GdalErrorCollector errors;
    std::vector<qint64> hits;
    {
        IgnoredFieldsScope onlyNeeded(d->layer, keep, true);
        AttributeFilterScope filterScope(d->layer, filter);
        if (!filterScope.ok())
            return filterWithMatches(query, candidates, allShapes);
        OGR_L_ResetReading(d->layer);
        while (FeaturePtr f{OGR_L_GetNextFeature(d->layer)})
            hits.push_back(OGR_F_GetFID(f.get()) + 1);
        OGR_L_ResetReading(d->layer);
    }
    if (errors.failures() > 0)
        throw EGIS_Exception(QStringLiteral("レイヤー「%1」の検索に失敗しました: %2")
                                 .arg(Name(), errors.firstFailure()));
    // OGR also yields records without geometry, which no extent holds.
    std::sort(hits.begin(), hits.end());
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
    if (!needsOwn)
        return TGIS_LayerVector::filterByQuery(query, candidates, allShapes);
    FeatureRecord record(Fields(), [this](qint64 uid, int id) { return queryValue(uid, id); });
    std::vector<qint64> out;
    GdalErrorCollector quiet;
    IgnoredFieldsScope onlyNeeded(d->layer, keep, true);
    const bool scan = allShapes || candidates.size() * 8 >= static_cast<size_t>(GetLastUid());
    if (scan) {
        std::vector<bool> wanted(static_cast<size_t>(GetLastUid()) + 1, false);
        for (qint64 uid : candidates)
            wanted[static_cast<size_t>(uid)] = true;
        OGR_L_ResetReading(d->layer);
        while (FeaturePtr f{OGR_L_GetNextFeature(d->layer)}) {
            const qint64 uid = OGR_F_GetFID(f.get()) + 1;
            if (uid <= 0 || uid >= static_cast<qint64>(wanted.size()) || !wanted[uid])
                continue;
            record.set(f.get(), uid);
            if (query.matches(record))
                out.push_back(uid);
        }
        OGR_L_ResetReading(d->layer);
        std::sort(out.begin(), out.end());
    } else {
        for (qint64 uid : candidates) {
            FeaturePtr f{OGR_L_GetFeature(d->layer, uid - 1)};
            if (!f)
                continue;
            record.set(f.get(), uid);
            if (query.matches(record))
                out.push_back(uid);
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Writing

namespace {

OGRFieldType ogrTypeOf(const TGIS_FieldInfo& f) {
    switch (f.FieldType) {
    case TGIS_FieldType::Number:
        return f.Decimal > 0 ? OFTReal : (f.Width > 0 && f.Width < 10 ? OFTInteger : OFTInteger64);
    case TGIS_FieldType::Float:
        return OFTReal;
    case TGIS_FieldType::Boolean:
        return OFTInteger;
    case TGIS_FieldType::Date:
        return OFTDate;
    case TGIS_FieldType::String:
    default:
        return OFTString;
    }
}

const char* const shapefileExtensions[] = {".shp", ".shx", ".dbf", ".prj",
                                           ".cpg", ".qix", ".sbn", ".sbx"};

} // namespace

void TGIS_LayerSHP::ImportLayer(const TGIS_LayerVector& source) {
    const QString path = Path();
    if (path.isEmpty()) {
        TGIS_LayerVector::ImportLayer(source);
        return;
    }
    const QFileInfo target(path);
    const QString label = fileLabel(path);
    auto fail = [&](const QString& problem) {
        return EGIS_Exception(
            QStringLiteral("シェープファイル「%1」を書き込めません: %2").arg(label, problem));
    };
    // Written beside the target first, so that a failure leaves an existing file whole.
    QTemporaryDir work(target.absoluteDir().filePath(QStringLiteral(".shpwrite-XXXXXX")));
    if (!work.isValid())
        throw fail(QStringLiteral("フォルダーに書き込めません"));
    const QString base = target.completeBaseName();
    const QString tmpShp = work.filePath(base + QStringLiteral(".shp"));

    gisgeom::ensureGdal();
    GdalErrorCollector errors;
    {
        GDALDriverH driver = GDALGetDriverByName("ESRI Shapefile");
        if (!driver)
            throw fail(QStringLiteral("シェープファイルのドライバーがありません"));
        DatasetPtr ds(GDALCreate(driver, QFile::encodeName(tmpShp).constData(), 0, 0, 0,
                                 GDT_Unknown, nullptr));
        if (!ds)
            throw fail(cplMessage(errors.firstFailure()));
        const TGIS_GeometryStore& g = source.Geometry();
        TGIS_ShapeType kind = TGIS_ShapeType::Unknown;
        for (size_t i = 0; i < g.ShapeCount() && kind == TGIS_ShapeType::Unknown; ++i)
            kind = g.Type(i);
        const bool withZ = g.HasZ();
        OGRwkbGeometryType gtype = wkbUnknown;
        switch (kind) {
        case TGIS_ShapeType::Point:
            gtype = wkbPoint;
            break;
        case TGIS_ShapeType::MultiPoint:
            gtype = wkbMultiPoint;
            break;
        case TGIS_ShapeType::Arc:
            gtype = wkbLineString;
            break;
        case TGIS_ShapeType::Polygon:
        default:
            gtype = wkbPolygon;
            break;
        }
        if (withZ)
            gtype = wkbSetZ(gtype);
        OGRSpatialReferenceH srs = nullptr;
        const TGIS_CSCoordinateSystem cs = source.CS().IsValid() ? source.CS() : CS();
        OGRSpatialReference ref;
        if (cs.IsValid()) {
            ref.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            if ((cs.EPSG() > 0 && ref.importFromEPSG(cs.EPSG()) == OGRERR_NONE) ||
                ref.SetFromUserInput(cs.WKT().toUtf8().constData()) == OGRERR_NONE)
                srs = OGRSpatialReference::ToHandle(&ref);
        }
        CPLStringList lco;
        lco.SetNameValue("ENCODING", "UTF-8");
        OGRLayerH layer =
            GDALDatasetCreateLayer(ds.get(), base.toUtf8().constData(), srs, gtype, lco.List());
        if (!layer)
            throw fail(cplMessage(errors.firstFailure()));
        for (const TGIS_FieldInfo& f : source.Fields()) {
            OGRFieldDefnH fd = OGR_Fld_Create(f.Name.toUtf8().constData(), ogrTypeOf(f));
            if (f.Width > 0)
                OGR_Fld_SetWidth(fd, f.Width);
            if (f.Decimal > 0)
                OGR_Fld_SetPrecision(fd, f.Decimal);
            const OGRErr err = OGR_L_CreateField(layer, fd, TRUE);
            OGR_Fld_Destroy(fd);
            if (err != OGRERR_NONE)
                throw fail(cplMessage(errors.firstFailure()));
        }
        OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
        for (size_t i = 0; i < g.ShapeCount(); ++i) {
            FeaturePtr f{OGR_F_Create(defn)};
            if (auto geom = gisgeom::toOgr(g, i, withZ)) {
                // Single polygons of a multi-part set stay polygons in a polygon file.
                OGR_F_SetGeometryDirectly(f.get(), OGRGeometry::ToHandle(geom.release()));
            }
            for (int k = 0; k < source.Fields().size(); ++k) {
                const QVariant v = source.FieldValue(static_cast<qint64>(i) + 1, k);
                if (!v.isValid() || v.isNull()) {
                    OGR_F_SetFieldNull(f.get(), k);
                    continue;
                }
                switch (ogrTypeOf(source.Fields()[k])) {
                case OFTInteger:
                case OFTInteger64:
                    OGR_F_SetFieldInteger64(f.get(), k, v.toLongLong());
                    break;
                case OFTReal:
                    OGR_F_SetFieldDouble(f.get(), k, v.toDouble());
                    break;
                case OFTDate: {
                    const QDate date = v.toDate();
                    OGR_F_SetFieldDateTime(f.get(), k, date.year(), date.month(), date.day(), 0, 0,
                                           0, 0);
                    break;
                }
                default:
                    OGR_F_SetFieldString(f.get(), k, v.toString().toUtf8().constData());
                    break;
                }
            }
            if (OGR_L_CreateFeature(layer, f.get()) != OGRERR_NONE)
                throw fail(cplMessage(errors.firstFailure()));
        }
        if (errors.failures() > 0)
            throw fail(errors.firstFailure());
    } // closing the dataset flushes the files
    if (errors.failures() > 0)
        throw fail(errors.firstFailure());

    // Replace the old file set with the new one.
    d->close();
    const QDir dir = target.absoluteDir();
    for (const char* ext : shapefileExtensions) {
        const QString old = dir.filePath(base + QLatin1String(ext));
        if (QFileInfo::exists(old) && !QFile::remove(old))
            throw fail(
                QStringLiteral("既存のファイル「%1」を置き換えられません").arg(fileLabel(old)));
    }
    const QStringList written = QDir(work.path()).entryList(QDir::Files);
    for (const QString& name : written) {
        const QString suffix = name.mid(base.size());
        if (!QFile::rename(work.filePath(name), dir.filePath(base + suffix)))
            throw fail(QStringLiteral("ファイル「%1」を作成できません").arg(base + suffix));
    }
    // The layer now shows what it wrote.
    const int codePage = CodePage();
    SetCodePage(0);
    Open();
    SetCodePage(codePage);
}
