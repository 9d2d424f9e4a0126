#pragma once

// The operator list of the element search, shared by the search form and the
// settings form (which keeps a default operator per window by index), kept
// apart from the condition builder so that the settings form needs nothing
// else of the search.

#include <QString>
#include <QStringList>

namespace search {

// The eight operator texts of the search form's cmbJoken (and of the settings
// form's cmbJoken1/cmbJoken2), by index: 0 "=", 1 ">", 2 ">=", 3 "<", 4 "<=",
// 5 contains, 6 does not contain, 7 starts with.
inline const QStringList& conditionOperatorItems() {
    static const QStringList items{QStringLiteral("= (等しい)"), QStringLiteral("> (より大きい)"),
                                   QStringLiteral(">= (以上）"), QStringLiteral("< （より小さい)"),
                                   QStringLiteral("<= (以下)"),  QStringLiteral("(含む)"),
                                   QStringLiteral("(含まない)"), QStringLiteral("(xxxで始まる)")};
    return items;
}

} // namespace search
