#pragma once

// Print managers: they own a template print and put its page on a paged
// device (a printer or a PDF file) or into a picture for a preview.

#include <QImage>
#include <QPageLayout>
#include <QString>
#include <memory>

class QPagedPaintDevice;
class QSizeF;
class QPrinter;
class TGIS_TemplatePrint;

// What every print manager has: the template print it owns.
class TGIS_PrintManagerAbstract {
public:
    TGIS_PrintManagerAbstract();
    virtual ~TGIS_PrintManagerAbstract();
    TGIS_PrintManagerAbstract(const TGIS_PrintManagerAbstract&) = delete;
    TGIS_PrintManagerAbstract& operator=(const TGIS_PrintManagerAbstract&) = delete;

    // The template print; nullptr until one is set.
    TGIS_TemplatePrint* Template() const { return m_template.get(); }
    // Takes over the template print (it is freed with the manager or when
    // replaced); nullptr releases the one held.
    void SetTemplate(std::unique_ptr<TGIS_TemplatePrint> templatePrint);

    // Number of pages of the job (0 without a template).
    virtual int PageCount() const;

    // The page layout the template asks for (its paper, no margins); A4
    // portrait without a template. Raises EGIS_Exception when the template
    // file cannot be read.
    QPageLayout PageLayout() const;

    // Page pageNo (1-based) as a picture of the template's paper at dpi dots
    // per inch (clamped to 10..600), white paper. A null picture for a page
    // number outside the job. Raises EGIS_Exception as PageLayout.
    QImage RenderPage(int pageNo, double dpi) const;
    // The same on `paper` (its size and orientation; margins are ignored, as
    // a print uses the whole sheet): the page laid on it as a print on that
    // paper lays it, centred, scaled down when the paper is smaller.
    QImage RenderPage(int pageNo, double dpi, const QPageLayout& paper) const;

    // The factor the template's page is printed at on `paper`: 1 when it
    // fits (TGIS_Template::FitOnto), else below 1. 1 without a template.
    // Raises EGIS_Exception as PageLayout.
    double FitOnto(const QPageLayout& paper) const;

private:
    std::unique_ptr<TGIS_TemplatePrint> m_template;
};

// Prints template pages on paged devices.
class TGIS_PrintManager : public TGIS_PrintManagerAbstract {
public:
    TGIS_PrintManager() = default;

    // Prints every page on printer with its current paper and orientation:
    // the template's page is centred at its true size, scaled down only when
    // the paper is smaller (its scale bars and scale texts then state the
    // maps' scale on that paper). Raises EGIS_Exception when the template
    // cannot be read or the printer does not start.
    void Print(QPrinter& printer) const;

    // Writes every page to a PDF file at path on the template's own paper at
    // dpi (at least 72). Raises EGIS_Exception when the template cannot be
    // read or the file cannot be written.
    void PrintToPdf(const QString& path, int dpi = 300) const;

private:
    void printOn(QPagedPaintDevice& device, double dpi, const QSizeF& paperMm,
                 const QString& target) const;
};

// The process's one printer object, shared by the printer setup, the preview's
// print command and the stored paper settings. Made at the first call.
QPrinter& GisPrinter();

// The system's default printer, else the first installed one; empty when no
// printer is installed.
QString GisDefaultPrinterName();

// The installed printer GisPrinter() stands for: the one chosen on it when it
// is installed, else GisDefaultPrinterName().
QString GisCurrentPrinterName();

// GisPrinter() made to name GisCurrentPrinterName(), so that its paper is the
// paper the next job uses; as it is when no printer is installed.
QPrinter& GisCurrentPrinter();

// A paper for messages: its name and orientation, "A3 横", "A4 縦"; a paper
// without a name as its size, "300 x 200 mm 横".
QString GisPaperText(const QPageLayout& paper);
