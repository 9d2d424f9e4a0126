#pragma once

// The condition text of the element search's basic mode: a field, one of the
// eight operators of the search form and a keyword, written in the attribute
// condition language of gis/query.h.

#include "search/condition_operators.h"

#include <QString>
#include <QStringList>

class TGIS_DataSet;

namespace search {

// The keyword as a text literal: enclosed in single quotes, every quote inside
// doubled, nothing else changed (% and _ keep their LIKE meaning).
QString quotedTextLiteral(const QString& keyword);

// True when keyword is one literal value a non-text field can be compared
// with: a decimal number ("12", "-3.5", "1e3", ASCII digits) or a quoted text
// literal with its inner quotes doubled ('2024-03-31'); blanks around it are
// allowed. Anything else (an empty text, a word, a second operand) is false.
bool isComparableLiteral(const QString& keyword);

// fieldName as the condition language reads it: unchanged when it is a bare
// name (letters of any script, digits and _, not starting with a digit, not a
// keyword), else in double quotes with inner double quotes doubled.
QString conditionFieldName(const QString& fieldName);

} // namespace search

// The condition text for fieldName, operator operatorIndex (0 to 7, as
// conditionOperatorItems) and keyword, by the field's data type in dataSet:
//   text field:  0 NAME='kw'  5 NAME Like '%kw%'  6 NAME not Like '%kw%'
//                7 NAME Like 'kw%'
//   other types: 0 AREA=kw  1 AREA>kw  2 AREA>=kw  3 AREA<kw  4 AREA<=kw
// A text keyword is a literal whose single quotes are doubled, so the user's
// text can never end it; % and _ in it stay LIKE wildcards. A keyword for
// another type must be one literal (isComparableLiteral). Empty when the field
// kind and the operator do not fit, when operatorIndex is outside 0 to 7 or
// when the keyword is no literal for a non-text field. A field that dataSet
// does not know throws EGIS_Exception naming it.
QString BuildSearchCondition(const TGIS_DataSet& dataSet, const QString& fieldName,
                             int operatorIndex, const QString& keyword);
