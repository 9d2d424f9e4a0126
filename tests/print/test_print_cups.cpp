// A real printer: the sample template printed through the print form to the
// CUPS queue that scripts/test.sh sets up (cups-pdf, writing PDF files into a
// folder). The printer setup dialogs show the paper the job then uses; a
// template page larger than that paper is told before the job leaves, and a
// page printed smaller states the scale its maps have, measured on the sheet
// grid of the printed page; the printer paper is kept in the ini file
// between two starts. Without that queue the tests say why and are skipped.

#include "../app/forms_fixture.h"
#include "../login/message_box_catcher.h"
#include "dialog_answerer.h"
#include "page_text.h"
#include "sample_page.h"
#include "sheet_grid.h"

#include "gis/print_manager.h"
#include "gis/print_preview.h"
#include "gis/printer_setup.h"
#include "platform/ini_file.h"
#include "print/print_form.h"
#include "print/printer_paper.h"
#include "settings/radio_group.h"

#include <QComboBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QToolButton>
#include <QTransform>

using namespace testsupport;

namespace {

QString setting(const char* name, const char* fallback) {
    const QByteArray value = qgetenv(name);
    return QString::fromLocal8Bit(value.isEmpty() ? QByteArray(fallback) : value);
}

// The queue and the folder cups-pdf writes its files to (scripts/test.sh).
QString queueName() {
    return setting("QUENLOW_TEST_PRINTER", "Quenlow_PDF");
}
QString queueOutput() {
    return setting("QUENLOW_TEST_PRINTER_OUT", "/var/spool/cups-pdf/quenlow");
}

// Why the printing tests cannot run here; empty when they can.
QString missingPrinter() {
    if (!InstalledPrinterNames().contains(queueName()))
        return QStringLiteral("no CUPS queue \"%1\": scripts/test.sh sets it up when it runs as "
                              "root with CUPS installed")
            .arg(queueName());
    if (!QFileInfo(queueOutput()).isDir())
        return QStringLiteral("the queue's output folder %1 does not exist").arg(queueOutput());
    for (const char* tool : {"pdftoppm", "pdfinfo", "lpstat"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty())
            return QStringLiteral("%1 is not installed: the printed page cannot be looked at")
                .arg(QLatin1String(tool));
    return {};
}

// The PDF file of the job titled title, once cups-pdf has finished it; empty
// after timeoutMs.
QString waitForJobFile(const QString& title, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    qint64 lastSize = -1;
    while (clock.elapsed() < timeoutMs) {
        QDirIterator files(queueOutput(), {QStringLiteral("*.pdf")}, QDir::Files);
        while (files.hasNext()) {
            const QFileInfo file(files.next());
            if (!file.fileName().contains(title))
                continue;
            // Finished when its size holds still and it ends like a PDF.
            QFile pdf(file.filePath());
            if (file.size() == lastSize && pdf.open(QIODevice::ReadOnly) &&
                pdf.readAll().trimmed().endsWith("%%EOF"))
                return file.filePath();
            lastSize = file.size();
        }
        QTest::qWait(500);
    }
    return {};
}

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(program), arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Every job the queue has had, finished or not: a job sent shows up here at once.
qsizetype jobCount() {
    return run(QStringLiteral("lpstat"),
               {QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o"), queueName()})
        .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
        .size();
}

// Prints the page the print form's preview shows, from the preview's print
// command, as a job titled title; hook runs first in the open preview.
void printFromPreview(const QString& title, const std::function<void(QDialog*)>& hook = {}) {
    GisPrinter().setDocName(title);
    TGIS_ControlPrintPreviewSimple::SetShownHook([&](QDialog* preview) {
        if (hook)
            hook(preview);
        preview->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
        preview->accept();
    });
    frmPrint->bbtnStart->click();
    TGIS_ControlPrintPreviewSimple::SetShownHook({});
}

// The printed page at dpi, turned to lie as the paper does: CUPS lays a
// landscape job on its sheet turned a quarter to the left, as a printer
// feeds its paper. The PDF file is removed from the queue's folder.
QImage printedPage(const QString& pdf, const QString& folder, int dpi, bool landscape,
                   QString* info = nullptr) {
    const QString copy = QDir(folder).filePath(QStringLiteral("printed.pdf"));
    QFile::remove(copy);
    if (!QFile::copy(pdf, copy))
        return {};
    QFile::remove(pdf);
    if (info)
        *info = run(QStringLiteral("pdfinfo"), {copy});
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
         QStringLiteral("-singlefile"), copy, QDir(folder).filePath(QStringLiteral("printed"))});
    QImage page(QDir(folder).filePath(QStringLiteral("printed.png")));
    if (!page.isNull() && landscape != (page.width() > page.height()))
        page = page.transformed(QTransform().rotate(90));
    return page;
}

// Mean of red minus blue over a rectangle of a picture: above 0 for warm colours.
double warmth(const QImage& image, const QRect& r) {
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
    return sum / (double(r.width()) * r.height());
}

// The sample template's page (A3 landscape, 420 x 297 mm) laid on a paper of
// paperMm at factor fit, centred: template millimetres to paper millimetres.
QRectF onPaper(const QRectF& templateMm, const QSizeF& paperMm, double fit) {
    const QPointF origin((paperMm.width() - 420 * fit) / 2, (paperMm.height() - 297 * fit) / 2);
    return QRectF(origin + templateMm.topLeft() * fit, templateMm.size() * fit);
}

// The font of a page text of `points` printed at factor fit on the printer, in
// pixels of the printer's resolution.
QFont pageFont(double points, double fit) {
    return pagetext::font(points, GisPrinter().resolution() * fit);
}

// The sample page's two maps as scale denominators measured on the grid of
// a page of pxPerMm on a paper of paperMm at factor fit, across and down.
std::vector<double> measuredScales(const QImage& page, double pxPerMm, const QSizeF& paperMm,
                                   double fit) {
    std::vector<double> scales;
    for (const QRectF& frame : {QRectF(10, 30, 195, 225), QRectF(215, 30, 195, 225)})
        for (Qt::Orientation lines : {Qt::Vertical, Qt::Horizontal})
            scales.push_back(sheetgrid::scaleDenominator(
                page, pxPerMm, onPaper(frame.adjusted(1, 1, -1, -1), paperMm, fit), lines));
    return scales;
}

QString scalesText(const std::vector<double>& scales) {
    QStringList texts;
    for (double scale : scales)
        texts << QStringLiteral("1:%1").arg(scale, 0, 'f', 0);
    return texts.join(QStringLiteral(", "));
}

// The printer setup dialog's paper and orientation as shown: "A4 縦".
QString shownPaper(const TGIS_PrinterSetupDialog* setup) {
    return setup->cmbPaper->currentText() +
           (setup->radioLandscape->isChecked() ? QStringLiteral(" 横") : QStringLiteral(" 縦"));
}

// The starter ini of the samples (the template, 1/5000, the texts; no paper keys).
void writeStarterIni(const QString& path) {
    QFile starter(sampleDir() + QStringLiteral("/quenlow_sync.ini"));
    if (!starter.open(QIODevice::ReadOnly))
        qFatal("cannot read the starter ini");
    QByteArray ini = starter.readAll();
    ini.replace("@SAMPLE_DIR@", sampleDir().toUtf8());
    fixture::writeText(path, ini);
}

} // namespace

class TestPrintCups : public QObject {
    Q_OBJECT
private slots:
    // A3 landscape chosen in the print form's setup: the page comes out on A3
    // without a question, the maps at 1:5000; the paper is kept for the next start.
    void printSampleOnQueue() {
        if (const QString missing = missingPrinter(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        const QString queue = queueName();
        fixture::Forms f;
        f.start({sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                 sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
        frmChildGIS2->bbtnPrint->click();
        fillSamplePage();

        // The printer setup: the queue chosen, A3 landscape set.
        QString applied;
        DialogAnswerer answerer([&](QDialog* dialog) {
            auto* setup = qobject_cast<TGIS_PrinterSetupDialog*>(dialog);
            if (!setup)
                return true;
            setup->cmbPrinter->setCurrentIndex(setup->cmbPrinter->findText(queue));
            setup->cmbPaper->setCurrentIndex(setup->cmbPaper->findText(QStringLiteral("A3")));
            setup->radioLandscape->setChecked(true);
            applied = shownPaper(setup);
            setup->bbtnApply->click();
            return true;
        });
        frmPrint->bbtnSettingPrint->click();
        QCOMPARE(applied, QStringLiteral("A3 横"));
        QCOMPARE(GisPrinter().printerName(), queue);

        const platform::ScopedMessageSink realBoxes{{}};
        MessageBoxCatcher boxes;
        const QString title =
            QStringLiteral("quenlow-test-%1").arg(QCoreApplication::applicationPid());
        printFromPreview(title);
        QCOMPARE(boxes.messages().size(), size_t(0)); // the page fits: nothing to ask
        const QString pdf = waitForJobFile(title, 120000);
        QVERIFY2(!pdf.isEmpty(), "the queue wrote no PDF file within two minutes");
        QString info;
        const QImage page = printedPage(pdf, f.folder.path(), 200, true, &info);
        QVERIFY2(info.contains(QStringLiteral("(A3)")), qPrintable(info));
        QVERIFY(!page.isNull());
        QVERIFY2(std::abs(double(page.width()) / page.height() - 420.0 / 297) < 0.02,
                 qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
        // Both maps at 1:5000, the 2015 one (warm) on the left under its heading.
        const double px = page.width() / 420.0;
        for (double scale : measuredScales(page, px, QSizeF(420, 297), 1))
            QVERIFY2(std::abs(scale / 5000 - 1) < 0.01, qPrintable(QString::number(scale)));
        QVERIFY(warmth(page, QRect(int(12 * px), int(32 * px), int(191 * px), int(221 * px))) > 0);
        QVERIFY(warmth(page, QRect(int(217 * px), int(32 * px), int(191 * px), int(221 * px))) < 0);

        // At the end the paper keys go to the ini file, and the next start reads them back.
        const int index = int(InstalledPrinterNames().indexOf(queue));
        f.stop();
        const platform::TIniFile ini(f.iniPath());
        const QString section = QStringLiteral("印刷設定");
        QCOMPARE(ini.ReadString(section, QStringLiteral("紙の種類"), QString()),
                 QStringLiteral("A3"));
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("紙サイズフラグ"), 0), 8);
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("紙の向き"), 0), 2);
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("プリンタインデックス"), -2), index);

        GisPrinter().setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));
        fixture::Forms again;
        QVERIFY(QFile::copy(f.iniPath(), again.iniPath()));
        again.start();
        QCOMPARE(GisPrinter().printerName(), queue);
        QCOMPARE(GisPrinter().pageLayout().pageSize().id(), QPageSize::A3);
        QCOMPARE(GisPrinter().pageLayout().orientation(), QPageLayout::Landscape);
    }

    // The starter ini (no paper keys: the queue's A4 portrait) and the sample
    // template (A3 landscape, 1/5000). Both setup dialogs show the paper the
    // job uses; the preview shows the page on it; printing asks first, and
    // a page printed smaller states the scale its maps are measured at.
    void templateLargerThanPaper_data() {
        QTest::addColumn<QString>("paper");     // chosen in a setup dialog; empty: キャンセル
        QTest::addColumn<bool>("inPreview");    // chosen in the preview's setup, else the form's
        QTest::addColumn<QString>("paperText"); // the job's paper as the dialogs name it
        QTest::addColumn<double>("fit");        // the page's factor on that paper
        QTest::addColumn<QString>("scale");     // the maps' scale the question names
        QTest::addColumn<bool>("goOn");         // the question's answer
        QTest::newRow("A4 portrait, stopped") << QString() << false << QStringLiteral("A4 縦")
                                              << 0.5 << QStringLiteral("1:10,000") << false;
        QTest::newRow("A4 portrait, printed smaller")
            << QString() << false << QStringLiteral("A4 縦") << 0.5 << QStringLiteral("1:10,000")
            << true;
        // JIS B4 landscape (257 x 364 mm) holds the page at 86.5 %.
        QTest::newRow("B4 landscape from the preview, printed smaller")
            << QStringLiteral("B4 (JIS)") << true << QStringLiteral("B4 (JIS) 横") << 257.0 / 297
            << QStringLiteral("1:5,778") << true;
    }
    void templateLargerThanPaper() {
        QFETCH(QString, paper);
        QFETCH(bool, inPreview);
        QFETCH(QString, paperText);
        QFETCH(double, fit);
        QFETCH(QString, scale);
        QFETCH(bool, goOn);
        if (const QString missing = missingPrinter(); !missing.isEmpty())
            QSKIP(qPrintable(missing));
        // As in a new process: the queue's own paper, A4 portrait.
        GisPrinter().setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));
        fixture::Forms f;
        writeStarterIni(f.iniPath());
        f.start({sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                 sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
        frmChildGIS2->bbtnPrint->click();
        QCOMPARE(frmPrint->cmbScale->currentText(), QStringLiteral("1/5000"));
        QCOMPARE(frmPrint->editText4->text(), QStringLiteral("@PRINTSCALE@"));

        // Each setup dialog shows the printer's paper; the row's paper is set
        // in one of them, the other is cancelled.
        QStringList shown;
        DialogAnswerer answerer([&](QDialog* dialog) {
            auto* setup = qobject_cast<TGIS_PrinterSetupDialog*>(dialog);
            if (!setup)
                return true;
            shown << shownPaper(setup);
            const bool choose = !paper.isEmpty() && inPreview == (shown.size() == 2);
            if (!choose) {
                setup->bbtnCancel->click();
                return true;
            }
            setup->cmbPaper->setCurrentIndex(setup->cmbPaper->findText(paper));
            setup->radioLandscape->setChecked(true);
            setup->bbtnApply->click();
            return true;
        });
        frmPrint->bbtnSettingPrint->click();
        QCOMPARE(shown, QStringList(QStringLiteral("A4 縦")));
        QCOMPARE(GisPrinter().printerName(), queueName());

        const platform::ScopedMessageSink realBoxes{{}};
        MessageBoxCatcher boxes(goOn ? QMessageBox::Yes : QMessageBox::No);
        const qsizetype jobsBefore = jobCount();
        // Short: cups-pdf cuts long titles in its file names.
        static int row = 0;
        const QString title =
            QStringLiteral("quenlow-test-%1-%2").arg(QCoreApplication::applicationPid()).arg(++row);
        QImage preview;
        QString previewPaper;
        printFromPreview(title, [&](QDialog* window) {
            window->findChild<QPushButton*>(QStringLiteral("btnPrinterSetup"))->click();
            preview = window->findChild<TGIS_PrintPreviewWidget*>()->Page();
            previewPaper = window->findChild<QLabel*>(QStringLiteral("lblPaper"))->text();
            // Kept to be looked at where asked for (a path without extension).
            if (const QByteArray keep = qgetenv("QUENLOW_PRINT_OUTPUT"); !keep.isEmpty())
                window->grab().save(
                    QStringLiteral("%1-%2-preview.png").arg(QString::fromLocal8Bit(keep)).arg(row));
        });
        QCOMPARE(shown, QStringList({QStringLiteral("A4 縦"), QStringLiteral("A4 縦")}));
        const QPageLayout layout = GisPrinter().pageLayout();
        QCOMPARE(GisPaperText(layout), paperText);
        const QSizeF paperMm = layout.fullRect(QPageLayout::Millimeter).size();

        // The preview shows the page on the job's paper, shrunk as it prints.
        QCOMPARE(previewPaper, QStringLiteral("用紙 %1（テンプレートの A3 横 を %2% に縮小）")
                                   .arg(paperText)
                                   .arg(std::lround(fit * 100)));
        QVERIFY(std::abs(double(preview.width()) / preview.height() -
                         paperMm.width() / paperMm.height()) < 0.01);
        for (double measured :
             measuredScales(preview, preview.width() / paperMm.width(), paperMm, fit))
            QVERIFY2(std::abs(measured * fit / 5000 - 1) < 0.015,
                     qPrintable(QString::number(measured)));

        // Told before the job leaves, with both papers and the scale.
        QCOMPARE(boxes.messages().size(), size_t(1));
        QCOMPARE(boxes.messages()[0].icon, QMessageBox::Question);
        QCOMPARE(boxes.messages()[0].defaultButton, QMessageBox::No);
        QCOMPARE(boxes.messages()[0].text,
                 QStringLiteral("テンプレートの用紙 A3 横 が プリンタの用紙 %1 に入りません。\n"
                                "縮小して印刷すると地図の縮尺は約 %2 になります。\n\n"
                                "縮小して印刷しますか。（用紙は「プリンタの設定」で変えられます）")
                     .arg(paperText, scale));
        if (!goOn) {
            QCOMPARE(jobCount(), jobsBefore);
        } else {
            const QString pdf = waitForJobFile(title, 120000);
            QVERIFY2(!pdf.isEmpty(), "the queue wrote no PDF file within two minutes");
            QString info;
            const QImage page = printedPage(pdf, f.folder.path(), 300,
                                            layout.orientation() == QPageLayout::Landscape, &info);
            QVERIFY(!page.isNull());
            if (const QByteArray keep = qgetenv("QUENLOW_PRINT_OUTPUT"); !keep.isEmpty())
                page.save(
                    QStringLiteral("%1-%2-printed.png").arg(QString::fromLocal8Bit(keep)).arg(row));
            QVERIFY2(std::abs(double(page.width()) / page.height() -
                              paperMm.width() / paperMm.height()) < 0.01,
                     qPrintable(info));
            const double px = page.width() / paperMm.width();
            const std::vector<double> scales = measuredScales(page, px, paperMm, fit);
            qInfo("%s: maps printed at %s", QTest::currentDataTag(),
                  qPrintable(scalesText(scales)));
            for (double measured : scales)
                QVERIFY2(std::abs(measured * fit / 5000 - 1) < 0.005,
                         qPrintable(scalesText(scales)));
            // The page's scale texts state that scale: "@PRINTSCALE@" (text 4)
            // and the two scale bars' captions.
            const qint64 denominator = std::llround(5000 / fit);
            QCOMPARE(pagetext::readsAs(
                         page, px, onPaper(QRectF(150, 260, 60, 7), paperMm, fit),
                         pageFont(10, fit),
                         {QStringLiteral("1/%1").arg(denominator), QStringLiteral("1/5000")}),
                     0);
            const QFont barFont = pageFont(8, fit);
            const double barTextMm =
                QFontMetricsF(barFont).height() / GisPrinter().resolution() * 25.4 / fit;
            for (double left : {10.0, 215.0})
                QCOMPARE(pagetext::readsAs(
                             page, px,
                             onPaper(QRectF(left, 259, 70, barTextMm * 0.9), paperMm, fit), barFont,
                             {QStringLiteral("縮尺 1:%1").arg(denominator),
                              QStringLiteral("縮尺 1:5000")}),
                         0);
        }

        // What the dialogs showed last is what is kept.
        f.stop();
        const platform::TIniFile ini(f.iniPath());
        const QString section = QStringLiteral("印刷設定");
        QCOMPARE(ini.ReadString(section, QStringLiteral("紙の種類"), QString()),
                 layout.pageSize().name());
        QCOMPARE(ini.ReadInteger(section, QStringLiteral("紙の向き"), 0),
                 layout.orientation() == QPageLayout::Landscape ? 2 : 1);
    }
};

QTEST_MAIN(TestPrintCups)
#include "test_print_cups.moc"
