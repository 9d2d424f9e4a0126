#pragma once

// The printer setup: which installed printer the process's printer object
// (GisPrinter()) prints on, on which paper and in which orientation.

#include <QDialog>
#include <QPageLayout>
#include <QPageSize>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

class TGIS_PrinterSetupDialog : public QDialog {
    Q_OBJECT
public:
    // Shows GisPrinter()'s printer (the system's default when none is chosen
    // yet) with its current paper and orientation: the ones the next job
    // uses. With no printer installed it shows pdfPaper when given (the
    // template's paper, which a PDF file then gets) and offers no choice.
    // Changes nothing until applied.
    TGIS_PrinterSetupDialog(QWidget* parent, const std::optional<QPageLayout>& pdfPaper = {});

    // The printer, paper and orientation shown, as they would be applied.
    QString PrinterName() const;
    QPageSize PageSize() const;
    QPageLayout::Orientation Orientation() const;

    // Installed printers ("(プリンターがありません)" and disabled when none).
    QComboBox* cmbPrinter = nullptr;
    // Paper sizes the chosen printer offers (a standard list without printer).
    QComboBox* cmbPaper = nullptr;
    QRadioButton* radioPortrait = nullptr;
    QRadioButton* radioLandscape = nullptr;
    // "設定": applies the choice to GisPrinter() and closes (with no printer
    // installed it only closes).
    QPushButton* bbtnApply = nullptr;
    QPushButton* bbtnCancel = nullptr;

    void accept() override;

private:
    void fillPapers(const QPageSize& wanted);

    std::vector<QPageSize> m_papers;
};

// Runs the printer setup modally over parent; true when the user applied it.
bool GisPrinterSetup(QWidget* parent, const std::optional<QPageLayout>& pdfPaper = {});
