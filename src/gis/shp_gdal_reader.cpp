#include "gis/shp_gdal_reader.h"

#include "gis/shp_gdal_support.h"

#include <cpl_string.h>
#include <ogr_recordbatch.h>

#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace shp {

namespace {

// WKB reading straight into the store.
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

// Reads WKB into shape i, the store's last one, and gives it the geometry's kind.
bool readWkb(TGIS_GeometryStore& g, uint32_t i, const uint8_t* p, size_t n) {
    WkbReader wkb(g, g.HasZ(), g.HasM());
    TGIS_ShapeType type;
    if (!wkb.read(p, n, type))
        return false;
    if (type != TGIS_ShapeType::Unknown)
        g.SetType(i, type);
    return true;
}

} // namespace

bool appendOgrGeometry(TGIS_GeometryStore& g, uint32_t i, OGRGeometryH geometry,
                       std::vector<uint8_t>& buffer) {
    buffer.resize(static_cast<size_t>(OGR_G_WkbSize(geometry)));
    OGR_G_ExportToIsoWkb(geometry, wkbNDR, buffer.data());
    return readWkb(g, i, buffer.data(), buffer.size());
}

namespace {

// Builds the store from GDAL's records, shape i from record i.
class GdalRecordReader {
public:
    GdalRecordReader(TGIS_GeometryStore& store, const QString& shpPath, OGRLayerH layer)
        : m_g(store), m_shpPath(shpPath), m_layer(layer), m_layerType(OGR_L_GetGeomType(layer)),
          m_defaultType(shapeTypeOf(m_layerType)) {}

    // Empties the store and sets room aside for every record.
    void start() {
        m_g.Clear();
        if (wkbHasZ(m_layerType))
            m_g.EnableZ();
        if (wkbHasM(m_layerType))
            m_g.EnableM();
        const GIntBig count = OGR_L_GetFeatureCount(m_layer, FALSE);
        if (count <= 0)
            return;
        // Vertices estimated from the .shp size as if every record had one part: exact for
        // the common single-ring polygons, an upper bound otherwise.
        const qint64 shpBytes = QFileInfo(m_shpPath).size();
        const qint64 perRecord = wkbFlatten(m_layerType) == wkbPoint ? 28 : 56;
        const qint64 perPoint =
            16 + (wkbHasZ(m_layerType) ? 8 : 0) + (wkbHasM(m_layerType) ? 8 : 0);
        const qint64 points = std::max<qint64>(0, (shpBytes - 100 - count * perRecord) / perPoint);
        m_g.Reserve(static_cast<size_t>(count), static_cast<size_t>(count),
                    static_cast<size_t>(std::min<qint64>(points, qint64(1) << 31)));
    }

    // Reads the Arrow stream; false when GDAL offers none for the layer.
    bool readArrow();
    // Reads record by record up to the last one GDAL yields; the count of damaged records,
    // -1 when GDAL stopped at a failure.
    int readRecords();
    // Reads record by record, each fetched by number, the table cut short after
    // table.held records; the count of damaged records, -1 when the table could not be read.
    int readRecordsOfCutTable(const DbfTable& table, int tableFailures);
    // Records read so far.
    size_t recordsRead() const { return m_g.ShapeCount(); }

private:
    void appendEmptyUpTo(GIntBig fid) {
        while (static_cast<GIntBig>(m_g.ShapeCount()) < fid)
            m_g.AppendShape(m_defaultType);
    }
    // Appends a shape from WKB (none: a shape without geometry). False when the record's
    // geometry could not be read; the shape is then left empty.
    bool addShape(const uint8_t* p, size_t n) {
        const uint32_t i = m_g.AppendShape(m_defaultType);
        if (p && n > 0 && !readWkb(m_g, i, p, n))
            return discard(i);
        m_g.FinishShapeFast(i);
        return true;
    }
    // Appends the feature's geometry as a shape, none when `failed`; false when it was
    // damaged (failed, or not readable).
    bool addFeature(OGRFeatureH f, bool failed) {
        OGRGeometryH geom = failed ? nullptr : OGR_F_GetGeometryRef(f);
        const uint32_t i = m_g.AppendShape(m_defaultType);
        if (geom && !appendOgrGeometry(m_g, i, geom, m_buffer))
            return discard(i);
        m_g.FinishShapeFast(i);
        return !failed;
    }
    bool discard(uint32_t i) {
        m_g.DiscardShapeFast(i);
        CPLError(CE_Failure, CPLE_AppDefined, "壊れた図形 (FID %u)", i);
        return false;
    }

    TGIS_GeometryStore& m_g;
    const QString m_shpPath;
    const OGRLayerH m_layer;
    const OGRwkbGeometryType m_layerType;
    const TGIS_ShapeType m_defaultType;
    std::vector<uint8_t> m_buffer;
};

bool GdalRecordReader::readArrow() {
    ArrowArrayStream stream{};
    CPLStringList options;
    options.SetNameValue("INCLUDE_FID", "YES");
    options.SetNameValue("GEOMETRY_ENCODING", "WKB");
    // Small batches stay in the cache and spare the allocator the work of huge frees.
    options.SetNameValue("MAX_FEATURES_IN_BATCH", "1024");
    OGR_L_ResetReading(m_layer);
    if (!OGR_L_GetArrowStream(m_layer, &stream, options.List()))
        return false;
    ArrowSchema schema{};
    int fidColumn = -1, geomColumn = -1;
    if (stream.get_schema(&stream, &schema) == 0) {
        for (int64_t c = 0; c < schema.n_children; ++c) {
            const char* fmt = schema.children[c]->format;
            if (fidColumn < 0 && std::strcmp(fmt, "l") == 0)
                fidColumn = static_cast<int>(c);
            else if (geomColumn < 0 && (std::strcmp(fmt, "z") == 0 || std::strcmp(fmt, "Z") == 0))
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
                    if (fid < static_cast<GIntBig>(m_g.ShapeCount())) {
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
    return true;
}

int GdalRecordReader::readRecords() {
    // GDAL hands out a record whose geometry it cannot read without one, after reporting the
    // failure: the error state around each fetch tells such records apart from those that
    // simply have no geometry.
    int damaged = 0;
    OGR_L_ResetReading(m_layer);
    while (true) {
        CPLErrorReset();
        FeaturePtr f{OGR_L_GetNextFeature(m_layer)};
        const bool failed = CPLGetLastErrorType() >= CE_Failure;
        if (!f)
            return failed ? -1 : damaged;
        appendEmptyUpTo(OGR_F_GetFID(f.get()));
        if (!addFeature(f.get(), failed))
            ++damaged;
    }
}

int GdalRecordReader::readRecordsOfCutTable(const DbfTable& table, int tableFailures) {
    // GDAL's reading in turn stops at the first record the table does not hold; fetched by
    // number, such a record comes with its geometry after one failure for the table.
    const GIntBig count = OGR_L_GetFeatureCount(m_layer, FALSE);
    const std::optional<std::vector<bool>> deleted = readDeletedFlags(table, count);
    if (!deleted)
        return -1;
    int damaged = 0;
    for (GIntBig fid = 0; fid < count; ++fid) {
        if ((*deleted)[size_t(fid)])
            continue;
        GdalErrorCollector fetch;
        FeaturePtr f{OGR_L_GetFeature(m_layer, fid)};
        const bool failed = !f || fetch.failures() > (fid >= table.held ? tableFailures : 0);
        appendEmptyUpTo(fid);
        if (!f) {
            addShape(nullptr, 0);
            ++damaged;
        } else if (!addFeature(f.get(), failed)) {
            ++damaged;
        }
    }
    return damaged;
}

} // namespace

int tableFailuresPastCut(OGRLayerH layer, const DbfTable& table) {
    if (!table.cut())
        return 0;
    IgnoredFieldsScope nothing(layer, {}, true);
    GdalErrorCollector fetch;
    FeaturePtr f{OGR_L_GetFeature(layer, table.held)};
    return fetch.failures();
}

GdalRead readWithGdal(TGIS_GeometryStore& g, const QString& shpPath, OGRLayerH layer,
                      const DbfTable& table) {
    const int tableFailures = tableFailuresPastCut(layer, table);
    IgnoredFieldsScope onlyGeometry(layer, {}, false);
    GdalRecordReader reader(g, shpPath, layer);
    if (!table.cut()) {
        GdalErrorCollector errors;
        reader.start();
        if (reader.readArrow() && errors.failures() == 0)
            return {};
    }
    // Some record could not be read (or the table is cut short): once more record by
    // record, so that one bad record costs only its own geometry.
    GdalErrorCollector errors;
    reader.start();
    GdalRead read;
    if (table.cut()) {
        read.damaged = reader.readRecordsOfCutTable(table, tableFailures);
        if (read.damaged < 0)
            read.failure = QStringLiteral("属性ファイル「%1」を最後まで読み込めません")
                               .arg(fileLabel(table.path));
    } else {
        read.damaged = reader.readRecords();
        if (read.damaged < 0)
            read.failure = QStringLiteral("%1 件目のレコードから先を読み込めません (GDAL: %2)")
                               .arg(reader.recordsRead() + 1)
                               .arg(errors.firstFailure());
    }
    return read;
}

} // namespace shp
