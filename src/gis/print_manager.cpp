/*
 * Turns the held template print into output: a white raster page for a preview, or pages drawn
 * through one QPainter onto a printer or a PDF writer. The base class owns the template and
 * answers the page count, the layout and the fit factor. TGIS_PrintManager adds the device paths,
 * which both end in printOn. Each path reads the template before any output starts, so an
 * unreadable template raises before a job begins. The free functions keep one process-wide
 * QPrinter, decide which installed printer it should name, and format a paper for messages.
 */
#include "gis/print_manager.h"

#include "gis/errors.h"
#include "gis/template_print.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <algorithm>
#include <cmath>

TGIS_PrintManagerAbstract::TGIS_PrintManagerAbstract() = default;
// Defined here, where template_print.h is included, so that the unique_ptr member deletes a
// complete TGIS_TemplatePrint type.
TGIS_PrintManagerAbstract::~TGIS_PrintManagerAbstract() = default;

void TGIS_PrintManagerAbstract::SetTemplate(std::unique_ptr<TGIS_TemplatePrint> templatePrint) {
    m_template = std::move(templatePrint);
}

int TGIS_PrintManagerAbstract::PageCount() const {
    // A job has at most one page. RenderPage and printOn both check or loop against this virtual
    // count, so an override changes both.
    return m_template ? 1 : 0;
}

QPageLayout TGIS_PrintManagerAbstract::PageLayout() const {
    if (!m_template)
        return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF());
    return m_template->Template().Layout();
}

QImage TGIS_PrintManagerAbstract::RenderPage(int pageNo, double dpi) const {
    return RenderPage(pageNo, dpi, PageLayout());
}

QImage TGIS_PrintManagerAbstract::RenderPage(int pageNo, double dpi,
                                             const QPageLayout& paper) const {
    // This check comes before any use of m_template. Without a template PageCount() is 0, so every
    // page number is rejected here and the null pointer is never dereferenced.
    if (pageNo < 1 || pageNo > PageCount())
        return {};
    // For example, a request at 2000 dpi renders at 600, and one at 0 renders at 10.
    dpi = std::clamp(dpi, 10.0, 600.0);
    // Read first: a template that cannot be read raises before anything is made.
    m_template->Template();
    const QSizeF mm = paper.fullRect(QPageLayout::Millimeter).size();
    // Converts the paper from millimetres to pixels. A4 portrait, 210 x 297 mm at 110 dpi, gives
    // lround(909.45) = 909 by lround(1286.2) = 1286 pixels. The max(1, ...) keeps a tiny paper
    // from giving an empty image.
    const QSize size(std::max(1, int(std::lround(mm.width() / 25.4 * dpi))),
                     std::max(1, int(std::lround(mm.height() / 25.4 * dpi))));
    QImage page(size, QImage::Format_ARGB32_Premultiplied);
    // Stores the resolution in the image as dots per metre: 110 dpi gives lround(4330.7) = 4331.
    page.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
    page.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
    // The page is filled white before the template draws, so areas the template leaves untouched
    // show as paper.
    page.fill(Qt::white);
    QPainter painter(&page);
    // The template gets the pixel rectangle together with the dpi and the paper size in mm, so it
    // can lay out in paper units.
    m_template->DrawPage(painter, QRectF(QPointF(0, 0), QSizeF(size)), dpi, mm);
    return page;
}

double TGIS_PrintManagerAbstract::FitOnto(const QPageLayout& paper) const {
    if (!m_template)
        return 1;
    return m_template->Template().FitOnto(paper.fullRect(QPageLayout::Millimeter).size());
}

void TGIS_PrintManager::printOn(QPagedPaintDevice& device, double dpi, const QSizeF& paperMm,
                                const QString& target) const {
    if (PageCount() == 0)
        return;
    // Read the template before the device starts, so a bad template leaves
    // no half-written job behind.
    Template()->Template();
    QPainter painter;
    // If begin() fails, nothing has been drawn yet, and the message names the file or printer in
    // target.
    if (!painter.begin(&device))
        throw EGIS_Exception(QStringLiteral("%1 に印刷できません").arg(target));
    // Device coordinates cover the whole sheet. Print asks for a full page; a PDF writer's layout
    // has no margins.
    const QRectF paper(0, 0, device.width(), device.height());
    for (int page = 1; page <= PageCount(); ++page) {
        // The device already holds the first page, so newPage() is called only between pages.
        if (page > 1)
            device.newPage();
        Template()->DrawPage(painter, paper, dpi, paperMm);
    }
    // A false result from end() reports output that could not be finished, for example a spool or
    // file write that failed.
    if (!painter.end())
        throw EGIS_Exception(QStringLiteral("%1 に印刷できません").arg(target));
}

void TGIS_PrintManager::Print(QPrinter& printer) const {
    // With setFullPage(true), painter coordinates start at the paper's corner rather than at the
    // printable area, which matches the margin-free template layout.
    printer.setFullPage(true);
    const QString target = printer.outputFormat() == QPrinter::PdfFormat
                               ? QDir::toNativeSeparators(printer.outputFileName())
                               : printer.printerName();
    printOn(printer, printer.resolution(),
            printer.pageLayout().fullRect(QPageLayout::Millimeter).size(), target);
}

void TGIS_PrintManager::PrintToPdf(const QString& path, int dpi) const {
    if (PageCount() == 0)
        return;
    // The layout is read before the probe file is touched, so an unreadable template raises
    // without a file being created.
    const QPageLayout layout = PageLayout();
    // QPdfWriter reports nothing when the file cannot be made; find out first.
    {
        // Opening the file for writing creates or truncates it; QPdfWriter then writes over it.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly))
            throw EGIS_Exception(
                QStringLiteral("%1 に書き込めません").arg(QDir::toNativeSeparators(path)));
    }
    QPdfWriter writer(path);
    // A dpi of 0 or below, or anything under 72, is raised to 72.
    writer.setResolution(std::max(72, dpi));
    writer.setPageLayout(layout);
    writer.setCreator(QStringLiteral("GIS Quenlow Synchronize"));
    printOn(writer, writer.resolution(), layout.fullRect(QPageLayout::Millimeter).size(),
            QDir::toNativeSeparators(path));
}

QPrinter& GisPrinter() {
    // A function-local static is created on the first call and lives until exit. HighResolution
    // mode gives the printer's own resolution.
    static QPrinter printer(QPrinter::HighResolution);
    return printer;
}

QString GisDefaultPrinterName() {
    const QStringList printers = QPrinterInfo::availablePrinterNames();
    // The system default is used only when it is actually installed. An empty or stale default
    // falls through to the first printer, and value(0) on an empty list gives an empty string.
    if (const QString fallback = QPrinterInfo::defaultPrinterName(); printers.contains(fallback))
        return fallback;
    return printers.value(0);
}

QString GisCurrentPrinterName() {
    // A chosen printer that has since been removed is dropped in favour of the default.
    const QString chosen = GisPrinter().printerName();
    if (!chosen.isEmpty() && QPrinterInfo::availablePrinterNames().contains(chosen))
        return chosen;
    return GisDefaultPrinterName();
}

QPrinter& GisCurrentPrinter() {
    QPrinter& printer = GisPrinter();
    // An empty name is never set, because an empty printer name switches a QPrinter to PDF output.
    // The name is only set when it differs from the current one.
    if (const QString current = GisCurrentPrinterName();
        !current.isEmpty() && current != printer.printerName())
        printer.setPrinterName(current);
    return printer;
}

QString GisPaperText(const QPageLayout& paper) {
    const QPageSize size = paper.pageSize();
    const QString orientation =
        paper.orientation() == QPageLayout::Landscape ? QStringLiteral("横") : QStringLiteral("縦");
    // Invalid and custom sizes show their millimetres rounded to one decimal: 215.94 x 279.4
    // becomes "215.9 x 279.4 mm".
    if (size.isValid() && size.id() != QPageSize::Custom)
        return size.name() + QLatin1Char(' ') + orientation;
    const QSizeF mm = paper.fullRect(QPageLayout::Millimeter).size();
    return QStringLiteral("%1 x %2 mm %3")
        .arg(std::round(mm.width() * 10) / 10)
        .arg(std::round(mm.height() * 10) / 10)
        .arg(orientation);
}
