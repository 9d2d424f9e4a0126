#pragma once

#include "gis/layer_vector.h"

#include <QString>
#include <vector>

// Data types of data set fields, as the database layer names them.
enum class TFieldType {
    ftWideString,
    ftInteger,
    ftLargeint,
    ftFloat,
    ftBoolean,
    ftDate,
    ftDateTime
};

// A field of a data set.
struct TGIS_DataField {
    QString FieldName;                              // name as the layer spells it
    TFieldType DataType = TFieldType::ftWideString; // value type
};

// Table view over the shapes of a vector layer: the field list, and the uids of the records.
class TGIS_DataSet {
public:
    TGIS_DataSet() = default;
    // Opens on `layer` (nullptr closes): records are the shapes meeting `extent` that match
    // `query`, at most `limit` of them (-1 = no limit). A bad query raises EGIS_Exception.
    void Open(TGIS_LayerVector* layer, const TGIS_Extent& extent, int limit = -1,
              const QString& query = {});
    // Forgets the layer and the records.
    void Close();
    // True while open.
    bool Active() const { return m_layer != nullptr; }
    // Number of fields: the five system fields then the layer's own.
    int FieldCount() const { return static_cast<int>(m_fields.size()); }
    // Field i (0-based); raises EGIS_Exception for a bad index.
    const TGIS_DataField& Field(int i) const;
    // Field by name (ASCII case ignored); raises EGIS_Exception naming the field when absent.
    const TGIS_DataField& FieldByName(const QString& name) const;
    // Number of records.
    int RecordCount() const { return static_cast<int>(m_uids.size()); }
    // Uid of record i (0-based); 0 for a bad index.
    qint64 RecordUid(int i) const;
    // Value of a field of record i; null QVariant for bad indexes.
    QVariant Value(int record, int field) const;

private:
    TGIS_LayerVector* m_layer = nullptr;
    std::vector<TGIS_DataField> m_fields;
    std::vector<qint64> m_uids;
};
