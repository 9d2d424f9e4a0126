/*
 * Converts a Windows pipe-separated filter text into Qt name filters and gives them to a file
 * dialog.
 */
#include "platform/file_filter.h"

#include <QFileDialog>

namespace platform {

QStringList nameFiltersFromWindows(const QString& windowsFilter) {
    const QStringList parts = windowsFilter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are taken in description/pattern pairs. With "A|*.a; |B", only "A (*.a)" results,
    // because the blank pattern is skipped and the trailing "B" has no partner.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            if (!trimmed.isEmpty())
                patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
        if (patterns.isEmpty())
            continue;
        filters << parts[i].trimmed() + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                       QLatin1Char(')');
    }
    return filters;
}

void setWindowsFilter(QFileDialog& dialog, const QString& windowsFilter) {
    // The details are hidden because each description already names its patterns.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(nameFiltersFromWindows(windowsFilter));
}

} // namespace platform
