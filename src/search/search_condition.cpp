/*
 * Builds the text of a basic-mode search condition. BuildSearchCondition reads the field's type
 * from the data set and writes the field through conditionFieldName. A text field gets its keyword
 * as a quoted literal from quotedTextLiteral, with % added for the LIKE operators. Any other type
 * takes the keyword only when isComparableLiteral accepts it. An empty result tells the caller
 * that field type, operator and keyword do not fit.
 */
#include "search/search_condition.h"

#include "gis/dataset.h"

#include <QRegularExpression>

namespace search {

QString quotedTextLiteral(const QString& keyword) {
    QString inner = keyword;
    // O'Neil becomes 'O''Neil'.
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

bool isComparableLiteral(const QString& keyword) {
    // The same blanks the condition reader skips: space, tab and line breaks.
    static const QRegularExpression literal(
        QStringLiteral("^[ \\t\\r\\n]*(?:[+-]?(?:[0-9]+(?:\\.[0-9]*)?|\\.[0-9]+)"
                       "(?:[eE][+-]?[0-9]+)?|'(?:[^']|'')*')[ \\t\\r\\n]*$"));
    // Accepts "1.", ".5" and "+2e-3"; rejects "0x10", "1,000" and 'a'b', whose inner quote is not
    // doubled.
    return literal.match(keyword).hasMatch();
}

QString conditionFieldName(const QString& fieldName) {
    static const char* const keywords[] = {"AND", "OR", "NOT", "LIKE", "IS", "NULL"};
    bool bare = !fieldName.isEmpty() && !(fieldName.front() >= u'0' && fieldName.front() <= u'9');
    for (const QChar c : fieldName) {
        const char16_t u = c.unicode();
        const bool ascii = u < 0x80;
        // ASCII characters must be letters, digits or _, while other characters must only not be
        // blanks: "面積" stays bare, but "a-b" and a name with a full-width space are quoted.
        if (ascii ? !(c.isLetterOrNumber() || u == u'_') : c.isSpace()) {
            bare = false;
            break;
        }
    }
    for (const char* word : keywords) {
        // Whole-word match only: "not" is quoted, "NOTE" stays bare.
        if (fieldName.compare(QLatin1String(word), Qt::CaseInsensitive) == 0)
            bare = false;
    }
    if (bare)
        return fieldName;
    QString inner = fieldName;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

} // namespace search

QString BuildSearchCondition(const TGIS_DataSet& dataSet, const QString& fieldName,
                             int operatorIndex, const QString& keyword) {
    const bool textField = dataSet.FieldByName(fieldName).DataType == TFieldType::ftWideString;
    const QString field = search::conditionFieldName(fieldName);
    if (textField) {
        switch (operatorIndex) {
        case 0:
            return field + QLatin1Char('=') + search::quotedTextLiteral(keyword);
        case 5:
            return field + QStringLiteral(" Like ") +
                   search::quotedTextLiteral(QLatin1Char('%') + keyword + QLatin1Char('%'));
        case 6:
            return field + QStringLiteral(" not Like ") +
                   search::quotedTextLiteral(QLatin1Char('%') + keyword + QLatin1Char('%'));
        case 7:
            return field + QStringLiteral(" Like ") +
                   search::quotedTextLiteral(keyword + QLatin1Char('%'));
        default:
            return {};
        }
    }
    static const char* const comparisons[] = {"=", ">", ">=", "<", "<="};
    // The index is checked before it selects from comparisons, so operators 5 to 7 on a non-text
    // field give an empty condition.
    if (operatorIndex < 0 || operatorIndex > 4 || !search::isComparableLiteral(keyword))
        return {};
    // The keyword is appended untrimmed: field AREA, operator 1 and keyword " 12 " give "AREA> 12
    // ".
    return field + QLatin1String(comparisons[operatorIndex]) + keyword;
}
