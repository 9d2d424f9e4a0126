/*
 * Builds a table view over a vector layer's shapes. Open runs the layer's loop once over the
 * extent and query, keeps only shape uids up to the limit, and lays out five system fields
 * followed by the layer's own fields with mapped types. Value rebuilds a shape from its uid on
 * each call and reads the named field, so it needs the layer still open. Close clears the layer
 * pointer, which Active and Value take as closed.
 */
#include "gis/dataset.h"

#include "gis/errors.h"
#include "gis/shape_geometry.h"

namespace {

TFieldType dataTypeOf(const TGIS_FieldInfo& f) {
    switch (f.FieldType) {
    case TGIS_FieldType::String:
        return TFieldType::ftWideString;
    case TGIS_FieldType::Number:
        if (f.Decimal > 0)
            return TFieldType::ftFloat;
        // A Number without decimals is ftInteger only for widths 1 to 9; width 0 or 10 and above
        // gives ftLargeint, e.g. width 12 gives ftLargeint.
        return f.Width > 0 && f.Width < 10 ? TFieldType::ftInteger : TFieldType::ftLargeint;
    case TGIS_FieldType::Float:
        return TFieldType::ftFloat;
    case TGIS_FieldType::Boolean:
        return TFieldType::ftBoolean;
    case TGIS_FieldType::Date:
        return TFieldType::ftDate;
    }
    return TFieldType::ftWideString;
}

} // namespace

void TGIS_DataSet::Open(TGIS_LayerVector* layer, const TGIS_Extent& extent, int limit,
                        const QString& query) {
    // Closing first and storing the layer last leaves the set closed when the layer is null or the
    // query throws.
    Close();
    if (!layer)
        return;
    std::vector<qint64> uids;
    for (const TGIS_Shape& s : layer->Loop(extent, query)) {
        // A limit of 0 keeps no records; any negative limit keeps them all.
        if (limit >= 0 && static_cast<int>(uids.size()) >= limit)
            break;
        uids.push_back(s.GIS_UID());
    }
    m_fields = {{QStringLiteral("GIS_UID"), TFieldType::ftLargeint},
                {QStringLiteral("GIS_LENGTH"), TFieldType::ftFloat},
                {QStringLiteral("GIS_AREA"), TFieldType::ftFloat},
                {QStringLiteral("GIS_SELECTED"), TFieldType::ftBoolean},
                {QStringLiteral("GIS_HIDDEN"), TFieldType::ftBoolean}};
    for (const TGIS_FieldInfo& f : layer->Fields())
        m_fields.push_back({f.Name, dataTypeOf(f)});
    m_uids = std::move(uids);
    m_layer = layer;
}

void TGIS_DataSet::Close() {
    m_layer = nullptr;
    m_fields.clear();
    m_uids.clear();
}

const TGIS_DataField& TGIS_DataSet::Field(int i) const {
    if (i < 0 || i >= FieldCount())
        throw EGIS_Exception(QStringLiteral("フィールド番号 %1 は範囲外です").arg(i));
    return m_fields[static_cast<size_t>(i)];
}

const TGIS_DataField& TGIS_DataSet::FieldByName(const QString& name) const {
    for (const TGIS_DataField& f : m_fields) {
        if (gisgeom::sameNameAscii(f.FieldName, name))
            return f;
    }
    throw EGIS_Exception(QStringLiteral("フィールド '%1' が見つかりません").arg(name));
}

qint64 TGIS_DataSet::RecordUid(int i) const {
    // Uid 0 also marks a bad index, which Value answers with a null QVariant.
    return i >= 0 && i < RecordCount() ? m_uids[static_cast<size_t>(i)] : 0;
}

QVariant TGIS_DataSet::Value(int record, int field) const {
    const qint64 uid = RecordUid(record);
    if (!m_layer || uid == 0 || field < 0 || field >= FieldCount())
        return {};
    return TGIS_Shape(m_layer, uid).GetField(m_fields[static_cast<size_t>(field)].FieldName);
}
