/*
 * Builds the printer setup dialog: a printer list, a paper list filled from what the selected
 * printer reports, and portrait/landscape buttons, all preset from the shared printer object.
 * GisPrinter() is left untouched until accept() copies the shown choice onto it, so cancelling
 * changes nothing. With no printer installed, every choice is disabled and the dialog shows the
 * paper a PDF file will get; accepting then only closes it. GisPrinterSetup runs the dialog
 * modally and reports whether it was applied.
 */
#include "gis/printer_setup.h"

#include "gis/print_manager.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// What a dialog offers when no printer tells its papers.
std::vector<QPageSize> standardPapers() {
    // This is the fixed fallback list, offered in this order whenever a printer reports no sizes.
    std::vector<QPageSize> papers;
    for (QPageSize::PageSizeId id : {QPageSize::A3, QPageSize::A4, QPageSize::A5, QPageSize::JisB4,
                                     QPageSize::JisB5, QPageSize::Letter, QPageSize::Legal})
        papers.emplace_back(id);
    return papers;
}

} // namespace

TGIS_PrinterSetupDialog::TGIS_PrinterSetupDialog(QWidget* parent,
                                                 const std::optional<QPageLayout>& pdfPaper)
    : QDialog(parent) {
    setObjectName(QStringLiteral("GIS_PrinterSetupDialog"));
    setWindowTitle(QStringLiteral("プリンタの設定"));
    auto* column = new QVBoxLayout(this);

    auto* printerGroup = new QGroupBox(QStringLiteral("プリンター"), this);
    auto* printerForm = new QFormLayout(printerGroup);
    cmbPrinter = new QComboBox(printerGroup);
    cmbPrinter->setObjectName(QStringLiteral("cmbPrinter"));
    printerForm->addRow(QStringLiteral("プリンター名(&N):"), cmbPrinter);
    column->addWidget(printerGroup);

    auto* paperRow = new QHBoxLayout;
    auto* paperGroup = new QGroupBox(QStringLiteral("用紙"), this);
    auto* paperForm = new QFormLayout(paperGroup);
    cmbPaper = new QComboBox(paperGroup);
    cmbPaper->setObjectName(QStringLiteral("cmbPaper"));
    paperForm->addRow(QStringLiteral("サイズ(&Z):"), cmbPaper);
    auto* orientationGroup = new QGroupBox(QStringLiteral("印刷の向き"), this);
    auto* orientationColumn = new QVBoxLayout(orientationGroup);
    radioPortrait = new QRadioButton(QStringLiteral("縦(&O)"), orientationGroup);
    radioPortrait->setObjectName(QStringLiteral("radioPortrait"));
    radioLandscape = new QRadioButton(QStringLiteral("横(&A)"), orientationGroup);
    radioLandscape->setObjectName(QStringLiteral("radioLandscape"));
    orientationColumn->addWidget(radioPortrait);
    orientationColumn->addWidget(radioLandscape);
    paperRow->addWidget(paperGroup, 1);
    paperRow->addWidget(orientationGroup);
    column->addLayout(paperRow);

    auto* buttons = new QDialogButtonBox(this);
    bbtnApply = buttons->addButton(QStringLiteral("設定"), QDialogButtonBox::AcceptRole);
    bbtnApply->setObjectName(QStringLiteral("bbtnApply"));
    bbtnApply->setDefault(true);
    bbtnCancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    bbtnCancel->setObjectName(QStringLiteral("bbtnCancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);

    const QStringList printers = QPrinterInfo::availablePrinterNames();
    QPageLayout shown;
    if (printers.isEmpty()) {
        cmbPrinter->addItem(QStringLiteral("(プリンターがありません)"));
        // Nothing to set: a PDF file gets the template's paper.
        for (QWidget* choice : {static_cast<QWidget*>(cmbPrinter), static_cast<QWidget*>(cmbPaper),
                                static_cast<QWidget*>(orientationGroup)})
            choice->setEnabled(false);
        // A given pdfPaper takes precedence; otherwise the shared printer's own layout is shown.
        shown = pdfPaper.value_or(GisPrinter().pageLayout());
    } else {
        cmbPrinter->addItems(printers);
        const QPrinter& printer = GisCurrentPrinter();
        // indexOf gives -1 when the printer's name is not in the list; that case falls back to the
        // first entry.
        cmbPrinter->setCurrentIndex(
            int(std::max<qsizetype>(0, printers.indexOf(printer.printerName()))));
        shown = printer.pageLayout();
    }
    // fillPapers is called only after the printer index is set, because it reads PrinterName() to
    // query that printer's papers.
    fillPapers(shown.pageSize());
    (shown.orientation() == QPageLayout::Landscape ? radioLandscape : radioPortrait)
        ->setChecked(true);
    // This is connected after the initial fill, so the setCurrentIndex above triggers no refill.
    // On a later printer change, the paper currently shown is passed as wanted and stays selected
    // if the new printer offers an equivalent size.
    connect(cmbPrinter, &QComboBox::currentIndexChanged, this, [this] { fillPapers(PageSize()); });
}

void TGIS_PrinterSetupDialog::fillPapers(const QPageSize& wanted) {
    // When a printer reports no sizes, including the disabled case with an empty name, the list is
    // empty and the standard list below is used.
    const QList<QPageSize> offered = QPrinterInfo::printerInfo(PrinterName()).supportedPageSizes();
    m_papers.assign(offered.begin(), offered.end());
    if (m_papers.empty())
        m_papers = standardPapers();
    qsizetype chosen = -1;
    // isEquivalentTo compares dimensions, so a printer's A4 listed under its own name still
    // matches. The first match wins.
    for (size_t i = 0; i < m_papers.size() && chosen < 0; ++i)
        if (wanted.isValid() && m_papers[i].isEquivalentTo(wanted))
            chosen = qsizetype(i);
    // The paper shown stays on offer even where the printer does not list it.
    if (chosen < 0 && wanted.isValid()) {
        // Appended at the end, so it stays selectable and the current paper is not silently
        // replaced.
        m_papers.push_back(wanted);
        chosen = qsizetype(m_papers.size()) - 1;
    }
    // While the list is rebuilt, the blocker keeps the combo from emitting index changes.
    const QSignalBlocker quiet(cmbPaper);
    cmbPaper->clear();
    for (const QPageSize& size : m_papers)
        cmbPaper->addItem(size.name());
    // If wanted is invalid and nothing matched, chosen stays -1 and the first paper is selected.
    cmbPaper->setCurrentIndex(int(std::max<qsizetype>(0, chosen)));
}

QString TGIS_PrinterSetupDialog::PrinterName() const {
    // The combo is disabled only when no printer is installed, so the name is then empty.
    return cmbPrinter->isEnabled() ? cmbPrinter->currentText() : QString();
}

QPageSize TGIS_PrinterSetupDialog::PageSize() const {
    const int index = cmbPaper->currentIndex();
    // A negative or out-of-range index gives an invalid QPageSize, which accept() skips.
    return index >= 0 && size_t(index) < m_papers.size() ? m_papers[size_t(index)] : QPageSize();
}

QPageLayout::Orientation TGIS_PrinterSetupDialog::Orientation() const {
    return radioLandscape->isChecked() ? QPageLayout::Landscape : QPageLayout::Portrait;
}

void TGIS_PrinterSetupDialog::accept() {
    // Without a printer there is nothing to apply; the dialog only closes.
    if (!cmbPrinter->isEnabled()) {
        QDialog::accept();
        return;
    }
    QPrinter& printer = GisPrinter();
    // Naming no printer would turn the printer object into a PDF writer.
    if (const QString name = PrinterName(); !name.isEmpty() && name != printer.printerName())
        printer.setPrinterName(name);
    // An invalid size is not applied, so the printer keeps its current paper.
    if (const QPageSize size = PageSize(); size.isValid())
        printer.setPageSize(size);
    // The orientation is always applied, even when the printer and paper are left unchanged.
    printer.setPageOrientation(Orientation());
    QDialog::accept();
}

bool GisPrinterSetup(QWidget* parent, const std::optional<QPageLayout>& pdfPaper) {
    TGIS_PrinterSetupDialog dialog(parent, pdfPaper);
    return dialog.exec() == QDialog::Accepted;
}
