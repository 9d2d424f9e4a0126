#pragma once

#include "gis/types.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One record as a condition sees it.
struct GisQueryRecord {
    virtual ~GisQueryRecord();
    // The value of the field the layer numbered fieldId; an invalid or null
    // QVariant is NULL. Numbers should come as numeric variants (int, qlonglong,
    // double, bool as 0/1) and texts as QString, so that they compare by kind.
    virtual QVariant value(int fieldId) const = 0;
};

// An attribute condition in the SQL subset the application writes and users type:
//   comparisons  =  <>  !=  <  >  <=  >=   between fields, numbers and 'text'
//   a [NOT] LIKE 'pattern'    % any run of characters, _ exactly one character
//   a IS [NOT] NULL,  NOT,  AND,  OR,  parentheses
// Keywords and field names ignore ASCII letter case; a field name may be written
// bare (letters of any script, digits, _) or quoted as "name" or [name].
// 'text' literals double a quote inside (''); a number may carry a sign.
//
// Meaning, decided once for the whole layer:
// - NULL makes every comparison and LIKE false (NOT LIKE too); only IS NULL and
//   IS NOT NULL see it. NOT simply inverts, so NOT (f = 1) holds for a NULL f.
// - number with number: numerically (integers exactly, else as doubles).
// - text with text: = and <> exact (letter case counts); <, >, <=, >= by
//   UTF-16 character codes, letter case counting.
// - text with number: numerically when the text reads as a decimal number
//   (surrounding blanks allowed, e.g. " 12", "-3.5", "1e3"); otherwise the
//   comparison is false whatever the operator, <> included.
// - A date value is text in ISO form (2024-03-31), so it compares with '2024-03-31'.
// - LIKE ignores the case of ASCII letters only (a/A, not ａ/Ａ); _ takes one
//   character, a surrogate pair counting as one. A number tested with LIKE is
//   matched in its shortest decimal text ("3.5", "12").
// - An empty or blank condition matches every record.
//
// A parsed condition is immutable and may be shared between threads.
class GisQuery {
public:
    ~GisQuery();
    GisQuery(const GisQuery&) = delete;
    GisQuery& operator=(const GisQuery&) = delete;

    // Reads text into a condition. resolveField maps a field name as written
    // (quotes removed) to the layer's id (>= 0), or -1 for an unknown name; it
    // should compare names ignoring ASCII case. Raises EGIS_Exception with a
    // Japanese message naming the problem and its character position (from 1)
    // for text that cannot be read, names an unknown field, or nests
    // parentheses and NOT more than 200 deep.
    static std::shared_ptr<const GisQuery>
    parse(const QString& text, const std::function<int(const QString& fieldName)>& resolveField);

    // True when the record meets the condition. Reads only the fields listed by
    // fieldIds(); allocates nothing for numeric and text values.
    bool matches(const GisQueryRecord& record) const;

    // The ids of the fields the condition reads, each once, in order of appearance.
    QList<int> fieldIds() const;

    // The condition as given to parse().
    QString text() const;
    // True for an empty or blank condition (it matches everything).
    bool isEmpty() const;

    // The condition as an OGR SQL attribute filter (OGRLayer::SetAttributeFilter)
    // selecting exactly the records matches() would accept, or nullopt when some
    // part cannot be said with the same meaning in OGR SQL: then evaluate with
    // matches(). An empty array means "no filter". ogrFieldExpr gives the OGR
    // expression of a field (a quoted field name, "(FID+1)") or nullopt when OGR
    // cannot see it; ogrFieldType gives the kind of value OGR holds for it
    // (String, Number, Float; others and nullopt are not translated). Without
    // ogrFieldType only IS [NOT] NULL tests (and NOT/AND/OR of them) translate.
    // Text literals are written in UTF-8, so the filter fits only layers whose
    // OGR strings are UTF-8 (a .cpg or recoded DBF, or plain ASCII data).
    // Not translated because OGR SQL differs: LIKE patterns with _ (OGR counts
    // bytes), text ordering (OGR ignores case), text against number (OGR
    // refuses), literals holding a backslash, comparisons without a field.
    std::optional<QByteArray> toOgrFilter(
        const std::function<std::optional<QByteArray>(int fieldId)>& ogrFieldExpr,
        const std::function<std::optional<TGIS_FieldType>(int fieldId)>& ogrFieldType = {}) const;

    struct Node; // one step of the compiled condition, private to query.cpp

private:
    GisQuery();

    QString m_text;
    std::vector<Node> m_nodes; // m_nodes[m_root] is the whole condition
    int m_root = -1;           // -1: empty condition
    QList<int> m_fieldIds;

    friend class GisQueryParser;
};
