// A real printer: the sample template printed through the print form to the
// CUPS queue that scripts/test.sh sets up (cups-pdf, writing PDF files into a
// folder), and the printer paper kept in the ini file between two starts.
// Without that queue the test says why and is skipped.

#include "../app/forms_fixture.h"
#include "dialog_answerer.h"
#include "sample_page.h"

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
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Mean of red minus blue over a rectangle of a picture: above 0 for warm colours.
double warmth(const QImage& image, const QRect& r) {
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
    return sum / (double(r.width()) * r.height());
}

} // namespace

class TestPrintCups : public QObject {
    Q_OBJECT
private slots:
    void printSampleOnQueue() {
        const QString queue = queueName();
        if (!InstalledPrinterNames().contains(queue))
            QSKIP(qPrintable(QStringLiteral("no CUPS queue \"%1\": scripts/test.sh sets it up "
                                            "when it runs as root with CUPS installed")
                                 .arg(queue)));
        if (!QFileInfo(queueOutput()).isDir())
            QSKIP(qPrintable(
                QStringLiteral("the queue's output folder %1 does not exist").arg(queueOutput())));
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        const QString pdfinfo = QStandardPaths::findExecutable(QStringLiteral("pdfinfo"));
        if (pdftoppm.isEmpty() || pdfinfo.isEmpty())
            QSKIP("poppler-utils is not installed: the printed page cannot be looked at");

        fixture::Forms f;
        f.start({sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                 sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
        frmChildGIS2->bbtnPrint->click();
        fillSamplePage();

        // The printer setup: the queue chosen, the template's paper shown and kept.
        QString shown;
        DialogAnswerer answerer([&](QDialog* dialog) {
            auto* setup = qobject_cast<TGIS_PrinterSetupDialog*>(dialog);
            if (!setup)
                return true;
            setup->cmbPrinter->setCurrentIndex(setup->cmbPrinter->findText(queue));
            shown = QStringLiteral("%1 %2 %3")
                        .arg(setup->cmbPaper->currentText(),
                             setup->radioLandscape->isChecked() ? "横" : "縦",
                             setup->bbtnApply->text());
            setup->bbtnApply->click();
            return true;
        });
        frmPrint->bbtnSettingPrint->click();
        QCOMPARE(shown, QStringLiteral("A3 横 設定"));
        QCOMPARE(GisPrinter().printerName(), queue);

        // Printed from the preview's print command; the job title finds the file.
        const QString title =
            QStringLiteral("quenlow-test-%1").arg(QCoreApplication::applicationPid());
        GisPrinter().setDocName(title);
        TGIS_ControlPrintPreviewSimple::SetShownHook([](QDialog* preview) {
            preview->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
            preview->accept();
        });
        frmPrint->bbtnStart->click();
        TGIS_ControlPrintPreviewSimple::SetShownHook({});
        const QString pdf = waitForJobFile(title, 120000);
        QVERIFY2(!pdf.isEmpty(), "the queue wrote no PDF file within two minutes");

        const QString info = run(pdfinfo, {pdf});
        QVERIFY2(info.contains(QStringLiteral("(A3)")), qPrintable(info));
        QVERIFY(QFile::copy(pdf, f.folder.filePath(QStringLiteral("printed.pdf"))));
        QFile::remove(pdf);
        run(pdftoppm,
            {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), f.folder.filePath(QStringLiteral("printed.pdf")),
             f.folder.filePath(QStringLiteral("printed"))});
        QImage page(f.folder.filePath(QStringLiteral("printed.png")));
        QVERIFY(!page.isNull());
        // CUPS lays a landscape job on the printer's A3 sheet turned a quarter
        // to the left, as a printer feeds its paper; turned back, the page is
        // the template's 420 x 297 mm.
        if (page.height() > page.width())
            page = page.transformed(QTransform().rotate(90));
        QVERIFY2(std::abs(double(page.width()) / page.height() - 420.0 / 297) < 0.02,
                 qPrintable(QStringLiteral("%1 x %2").arg(page.width()).arg(page.height())));
        // Both maps, the 2015 one (warm) on the left under its heading.
        const double px = page.width() / 420.0;
        const QRect left(int(12 * px), int(32 * px), int(191 * px), int(221 * px));
        const QRect right(int(217 * px), int(32 * px), int(191 * px), int(221 * px));
        QVERIFY(warmth(page, left) > 0);
        QVERIFY(warmth(page, right) < 0);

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
};

QTEST_MAIN(TestPrintCups)
#include "test_print_cups.moc"
