#include "print/printer_paper.h"

#include "gis/print_manager.h"

#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

// The form-name field of the printer's settings holds 31 characters and its end mark.
constexpr int FormNameLength = 31;

QPageSize pageSizeNamed(const QString& name) {
    for (int id = 0; id < QPageSize::LastPageSize; ++id) {
        const QPageSize size(static_cast<QPageSize::PageSizeId>(id));
        if (size.name().compare(name, Qt::CaseInsensitive) == 0 ||
            size.key().compare(name, Qt::CaseInsensitive) == 0)
            return size;
    }
    return {};
}

} // namespace

QStringList InstalledPrinterNames() {
    return QPrinterInfo::availablePrinterNames();
}

void GetPrinterPaper(QString& formName, int& paperSize, int& orientation, int& printerIndex) {
    const QStringList printers = InstalledPrinterNames();
    if (printers.isEmpty())
        return;
    // No printer chosen yet: the default one becomes the current one.
    const QPrinter& printer = GisCurrentPrinter();
    printerIndex = int(std::max<qsizetype>(0, printers.indexOf(printer.printerName())));
    const QPageLayout layout = printer.pageLayout();
    if (!layout.pageSize().isValid())
        return;
    formName = layout.pageSize().name().left(FormNameLength + 1);
    paperSize = layout.pageSize().windowsId();
    orientation = layout.orientation() == QPageLayout::Landscape ? 2 : 1;
}

void SetPrinterPaper(const QString& formName, int paperSize, int orientation, int printerIndex) {
    const QStringList printers = InstalledPrinterNames();
    if (printers.isEmpty())
        return;
    QPrinter& printer = GisPrinter();
    // An index left from a printer that has been removed since selects the
    // default printer instead of stopping the print form's start.
    const bool listed = printerIndex >= 0 && printerIndex < printers.size();
    printer.setPrinterName(listed ? printers[printerIndex] : GisDefaultPrinterName());
    QPageSize size;
    if (paperSize > 0)
        size = QPageSize(QPageSize::id(paperSize));
    if (!size.isValid() || size.id() == QPageSize::Custom)
        size = pageSizeNamed(formName.left(FormNameLength));
    if (size.isValid())
        printer.setPageSize(size);
    if (orientation == 1)
        printer.setPageOrientation(QPageLayout::Portrait);
    else if (orientation == 2)
        printer.setPageOrientation(QPageLayout::Landscape);
}
