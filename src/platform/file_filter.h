#pragma once

#include <QString>
#include <QStringList>

class QFileDialog;

namespace platform {

// Turns a Windows file-dialog filter ("説明|*.a;*.b|説明2|*.*") into Qt name
// filters ("説明 (*.a *.b)", "説明2 (*)"). "*.*" becomes "*", which also
// matches names without a dot. A description without its pattern part is
// dropped; an empty text gives no filters.
QStringList nameFiltersFromWindows(const QString& windowsFilter);

// Gives dialog the filters of a Windows filter text; the list shows only the
// descriptions, which already name their patterns.
void setWindowsFilter(QFileDialog& dialog, const QString& windowsFilter);

} // namespace platform
