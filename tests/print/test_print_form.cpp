// The print form inside the whole form set: its controls and extent modes,
// the preview of both sample projects through the sample template, the
// print-area shapefile read back with GDAL, the print ini keys and the
// printer paper with no printer installed.

#include "../login/message_box_catcher.h"
#include "dialog_answerer.h"
#include "forms_fixture.h"
#include "sample_page.h"

#include "gis/print_manager.h"
#include "gis/print_preview.h"
#include "gis/printer_setup.h"
#include "gis/template_print.h"
#include "platform/error.h"
#include "platform/ini_file.h"
#include "print/print_area.h"
#include "print/print_form.h"
#include "print/print_ini.h"
#include "print/printer_paper.h"
#include "settings/radio_group.h"

#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTransform>

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <map>

using namespace testsupport;

namespace {

struct PaperCall {
    QString formName;
    int paperSize = 0, orientation = 0, printerIndex = 0;
    bool operator==(const PaperCall&) const = default;
};

// The page the preview window showed, and its caption; the window is closed at once.
struct PreviewCatcher {
    PreviewCatcher() {
        TGIS_ControlPrintPreviewSimple::SetShownHook([this](QDialog* dialog) {
            ++shown;
            caption = dialog->windowTitle();
            if (auto* view = dialog->findChild<TGIS_PrintPreviewWidget*>())
                page = view->Page();
            dialog->accept();
        });
    }
    ~PreviewCatcher() { TGIS_ControlPrintPreviewSimple::SetShownHook({}); }
    int shown = 0;
    QString caption;
    QImage page;
};

// Where a mm of the A3 landscape sample page lies on the preview's picture. The
// preview lays the page on the paper the print will use: the printer's when one is
// installed (centred, scaled down when that paper is smaller), else the page's own.
QTransform samplePageOnPicture(const QImage& picture) {
    const QSizeF page(420, 297);
    QSizeF paper = page;
    if (!GisCurrentPrinterName().isEmpty())
        paper = GisCurrentPrinter().pageLayout().fullRect(QPageLayout::Millimeter).size();
    TGIS_Template sample;
    sample.PageSize = QPageSize(QPageSize::A3);
    sample.Orientation = QPageLayout::Landscape;
    const double fit = sample.FitOnto(paper);
    const double px = picture.width() / paper.width();
    return QTransform()
        .scale(px, px)
        .translate((paper.width() - page.width() * fit) / 2,
                   (paper.height() - page.height() * fit) / 2)
        .scale(fit, fit);
}

// The part of a preview's picture that shows a rectangle of mm of the sample page.
QImage pageArea(const QImage& picture, const QRectF& mm) {
    return picture.copy(samplePageOnPicture(picture).mapRect(mm).toRect());
}

// Share of non-white pixels of a preview's picture in a rectangle of mm of the page.
double inkShare(const QImage& picture, const QRectF& mm) {
    const QImage area = pageArea(picture, mm);
    int ink = 0, all = 0;
    for (int y = 0; y < area.height(); y += 2)
        for (int x = 0; x < area.width(); x += 2, ++all)
            ink += area.pixel(x, y) != qRgb(255, 255, 255);
    return all ? double(ink) / all : 0;
}

QImage frameOf(const QImage& picture, double leftMm) {
    return pageArea(picture, QRectF(leftMm, 32, 191, 221));
}

// Mean of red minus blue over a picture: above 0 for warm colours.
double warmth(const QImage& image) {
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += qRed(image.pixel(x, y)) - qBlue(image.pixel(x, y));
    return sum / (double(image.width()) * image.height());
}

struct Ring {
    OGRwkbGeometryType type = wkbUnknown;
    int features = 0;
    std::vector<QPointF> points;
    std::vector<double> z;
};

Ring readRing(const QString& shp) {
    Ring ring;
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open(shp.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!ds)
        return ring;
    OGRLayer* layer = ds->GetLayer(0);
    ring.type = layer->GetGeomType();
    ring.features = int(layer->GetFeatureCount());
    layer->ResetReading();
    std::unique_ptr<OGRFeature> feature(layer->GetNextFeature());
    if (!feature || !feature->GetGeometryRef())
        return ring;
    const auto* polygon = feature->GetGeometryRef()->toPolygon();
    const OGRLinearRing* exterior = polygon->getExteriorRing();
    for (int i = 0; i < exterior->getNumPoints(); ++i) {
        ring.points.emplace_back(exterior->getX(i), exterior->getY(i));
        ring.z.push_back(exterior->getZ(i));
    }
    return ring;
}

} // namespace

class TestPrintForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { GDALAllRegister(); }

    void formControls() {
        fixture::Forms f;
        f.start();
        QVERIFY(frmPrint && !frmPrint->isVisible());
        QCOMPARE(frmPrint->windowTitle(), QStringLiteral("印刷"));
        QVERIFY(frmPrint->width() >= 650);
        // The frame caption of the eight texts is shown whole.
        frmPrint->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmPrint));
        const QGroupBox* texts = frmPrint->gboxTEXT;
        QVERIFY(texts->title().endsWith(QStringLiteral("が優先されます")));
        QVERIFY(QFontMetrics(texts->font()).horizontalAdvance(texts->title()) + 16 <=
                texts->width());
        frmPrint->hide();
        QCOMPARE(frmPrint->bbtnStart->text(), QStringLiteral("プレビュー"));
        QCOMPARE(frmPrint->cmbScale->count(), 5);
        QCOMPARE(frmPrint->cmbScale->itemText(2), QStringLiteral("1/2500"));
        QCOMPARE(frmPrint->radiogrpPrintCentroid->count(), 3);
        QCOMPARE(frmPrint->GIS_ControlPrintPreviewSimple1->Caption(),
                 QStringLiteral("Print Preview"));
        QCOMPARE(frmPrint->OpenDialogPrintTemplate->windowTitle(),
                 QStringLiteral("印刷テンプレートファイルを指定してください"));
        QCOMPARE(frmPrint->OpenDialogPrintTemplate->nameFilters(),
                 QStringList({QStringLiteral("印刷テンプレート(*.tpl) (*.tpl)"),
                              QStringLiteral("全てのファイル(*.*) (*)")}));
        QVERIFY(frmPrint->OpenDialogPrintTemplate->testOption(QFileDialog::HideNameFilterDetails));
        QCOMPARE(frmPrint->OpenDialogPrintTemplate->defaultSuffix(), QStringLiteral("tpl"));

        // The template choice: confirmed goes to the box, cancelled changes nothing.
        QString answer = QStringLiteral("/data/図面.tpl");
        frmPrint->RunFileDialog = [&](QFileDialog& dialog) {
            return &dialog == frmPrint->OpenDialogPrintTemplate ? answer : QString();
        };
        frmPrint->bbtnSelectPrintTemplateClick();
        QCOMPARE(frmPrint->editTemplateFname->text(), answer);
        answer.clear();
        frmPrint->bbtnSelectPrintTemplateClick();
        QCOMPARE(frmPrint->editTemplateFname->text(), QStringLiteral("/data/図面.tpl"));
    }

    void extentControls_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("layerShown");
        QTest::addColumn<bool>("coordinatesShown");
        QTest::newRow("whole maps") << 0 << false << false;
        QTest::newRow("layer") << 1 << true << false;
        QTest::newRow("coordinates") << 2 << false << true;
        QTest::newRow("no choice") << -1 << false << true;
    }
    void extentControls() {
        QFETCH(int, mode);
        QFETCH(bool, layerShown);
        QFETCH(bool, coordinatesShown);
        fixture::Forms f;
        f.start();
        frmPrint->show();
        frmPrint->radiogrpPrintCentroid->setItemIndex(mode);
        QCOMPARE(frmPrint->grpTargetExtentLayer->isVisible(), layerShown);
        QCOMPARE(frmPrint->grpTargetExtent->isVisible(), coordinatesShown);
        QCOMPARE(frmPrint->bbtnSelectByMouseDrag->isVisible(), coordinatesShown);
        QCOMPARE(frmPrint->bbtnSaveToShapePrintArea->isVisible(), coordinatesShown);
        if (!coordinatesShown)
            return;
        // A coordinate with six digits, sign and decimals is seen whole.
        QVERIFY(QTest::qWaitForWindowExposed(frmPrint));
        for (QLineEdit* edit :
             {frmPrint->editXmin, frmPrint->editYmin, frmPrint->editXmax, frmPrint->editYmax}) {
            const QMargins margins = edit->textMargins();
            QVERIFY2(QFontMetrics(edit->font()).horizontalAdvance(QStringLiteral("-123456.789")) <=
                         edit->contentsRect().width() - margins.left() - margins.right() - 4,
                     qPrintable(edit->objectName()));
        }
    }

    // First start: the defaults, the stored paper asked for as "A4", 0, 0, -1;
    // at the end the 20 keys in order, the paper as "", 0, 0, 0 with no printer.
    void iniFirstStartAndRoundTrip() {
        fixture::Forms f;
        f.start();
        QCOMPARE(frmPrint->cmbScale->currentText(), QString());
        QCOMPARE(frmPrint->editXmin->text(), QStringLiteral("0"));
        QCOMPARE(frmPrint->editYmax->text(), QStringLiteral("100"));
        QCOMPARE(frmPrint->radiogrpPrintCentroid->itemIndex(), 0);
        QVERIFY(!QFile::exists(f.iniPath()));
        std::vector<PaperCall> calls;
        LoadPrintSettings(f.iniPath(),
                          [&](const QString& name, int size, int orientation, int index) {
                              calls.push_back({name, size, orientation, index});
                          });
        QCOMPARE(calls.size(), size_t(1));
        QVERIFY(calls[0] == (PaperCall{QStringLiteral("A4"), 0, 0, -1}));

        frmPrint->editTemplateFname->setText(QStringLiteral("C:\\テンプレート\\図面 1.tpl"));
        frmPrint->cmbScale->setEditText(QStringLiteral("1:2500"));
        frmPrint->cmbPrintCentroidLayer->setEditText(QStringLiteral("建物"));
        for (int n = 1; n <= 8; ++n)
            frmPrint->editText(n)->setText(QStringLiteral("テキスト=%1 ; \"値\"").arg(n));
        frmPrint->editXmin->setText(QStringLiteral("-12345.678"));
        frmPrint->radiogrpPrintCentroid->setItemIndex(-1);
        const bool noPrinter = InstalledPrinterNames().isEmpty();
        f.stop();

        QFile file(f.iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString contents = QString::fromUtf8(file.readAll());
        QVERIFY(contents.startsWith(QStringLiteral("[印刷設定]")));
        const QStringList keys = {"テンプレートファイル名",
                                  "縮尺",
                                  "印刷の中心基準レイヤー",
                                  "テキスト１",
                                  "テキスト２",
                                  "テキスト３",
                                  "テキスト４",
                                  "テキスト５",
                                  "テキスト６",
                                  "テキスト７",
                                  "テキスト８",
                                  "範囲最小Ｘ",
                                  "範囲最小Ｙ",
                                  "範囲最大Ｘ",
                                  "範囲最大Ｙ",
                                  "印刷の中心基準",
                                  "紙の種類",
                                  "紙サイズフラグ",
                                  "紙の向き",
                                  "プリンタインデックス"};
        qsizetype at = 0;
        for (const QString& key : keys) {
            const qsizetype next = contents.indexOf(QLatin1Char('\n') + key + QLatin1Char('='), at);
            QVERIFY2(next > at || (at == 0 && next >= 0), qPrintable(key));
            at = next;
        }
        const platform::TIniFile ini(f.iniPath());
        const QString section = QStringLiteral("印刷設定");
        if (noPrinter) {
            QCOMPARE(ini.ReadString(section, QStringLiteral("紙の種類"), QStringLiteral("x")),
                     QString());
            QCOMPARE(ini.ReadInteger(section, QStringLiteral("プリンタインデックス"), 9), 0);
        }

        // Read back by a new form set: every control as it was left.
        fixture::Forms again;
        QVERIFY(QFile::copy(f.iniPath(), again.iniPath()));
        again.start();
        QCOMPARE(frmPrint->editTemplateFname->text(),
                 QStringLiteral("C:\\テンプレート\\図面 1.tpl"));
        QCOMPARE(frmPrint->cmbScale->currentText(), QStringLiteral("1:2500"));
        QCOMPARE(frmPrint->cmbPrintCentroidLayer->currentText(), QStringLiteral("建物"));
        QCOMPARE(frmPrint->editText(8)->text(), QStringLiteral("テキスト=8 ; \"値\""));
        QCOMPARE(frmPrint->editXmin->text(), QStringLiteral("-12345.678"));
        QCOMPARE(frmPrint->radiogrpPrintCentroid->itemIndex(), -1);
        frmPrint->show();
        QVERIFY(frmPrint->grpTargetExtent->isVisible());

        // The paper keys go through the reader and the setter unchanged.
        SavePrintSettings(again.iniPath(),
                          [](QString& name, int& size, int& orientation, int& index) {
                              name = QStringLiteral("A3");
                              size = 8;
                              orientation = 2;
                              index = 1;
                          });
        std::vector<PaperCall> back;
        LoadPrintSettings(again.iniPath(),
                          [&](const QString& name, int size, int orientation, int index) {
                              back.push_back({name, size, orientation, index});
                          });
        QVERIFY(back.size() == 1 && back[0] == (PaperCall{QStringLiteral("A3"), 8, 2, 1}));
    }

    void noPrinterInstalled() {
        if (!InstalledPrinterNames().isEmpty())
            QSKIP("a printer is installed here");
        QString name = QStringLiteral("keep");
        int size = 7, orientation = 8, index = 9;
        GetPrinterPaper(name, size, orientation, index);
        QCOMPARE(name, QStringLiteral("keep"));
        QVERIFY(size == 7 && orientation == 8 && index == 9);
        const QPageLayout before = GisPrinter().pageLayout();
        SetPrinterPaper(QStringLiteral("A3"), 8, 2, 5);
        SetPrinterPaper(QStringLiteral("A3"), 8, 2, -7);
        QVERIFY(GisPrinter().pageLayout().isEquivalentTo(before));
    }

    // The stored paper outlives a run without a reachable printer (the tests
    // point CUPS at no server), with or without a print to PDF in between:
    // the four paper lines of the ini file stay byte for byte.
    void storedPaperKeptWithoutPrinter_data() {
        QTest::addColumn<QByteArray>("paperLines");
        QTest::addColumn<bool>("printed");
        QTest::newRow("A3 landscape, printed to PDF")
            << QByteArray("紙の種類=A3\r\n紙サイズフラグ=8\r\n紙の向き=2\r\n"
                          "プリンタインデックス=1\r\n")
            << true;
        QTest::newRow("B4 portrait, nothing printed")
            << QByteArray("紙の種類=B4 (JIS)\r\n紙サイズフラグ=12\r\n紙の向き=1\r\n"
                          "プリンタインデックス=0\r\n")
            << false;
    }
    void storedPaperKeptWithoutPrinter() {
        QFETCH(QByteArray, paperLines);
        QFETCH(bool, printed);
        if (!InstalledPrinterNames().isEmpty())
            QSKIP("a printer is installed here");
        fixture::Forms f;
        const QByteArray stored = "[印刷設定]\r\nテンプレートファイル名=\r\n" + paperLines;
        fixture::writeText(f.iniPath(), stored);
        f.start({sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                 sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
        fillSamplePage();
        if (printed) {
            const QString pdf = f.folder.filePath(QStringLiteral("印刷.pdf"));
            DialogAnswerer answerer([&](QDialog* dialog) {
                auto* files = qobject_cast<QFileDialog*>(dialog);
                if (!files)
                    return false;
                files->setDirectory(f.folder.path());
                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QFileInfo(pdf).fileName());
                if (files->selectedFiles().value(0) != pdf)
                    return false;
                dialog->accept();
                return true;
            });
            const platform::ScopedMessageSink realBoxes{{}};
            MessageBoxCatcher boxes;
            TGIS_ControlPrintPreviewSimple::SetShownHook([](QDialog* preview) {
                preview->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
                preview->accept();
            });
            frmPrint->bbtnStart->click();
            TGIS_ControlPrintPreviewSimple::SetShownHook({});
            QFile file(pdf);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(file.read(5) == "%PDF-");
        }
        f.stop();

        QFile file(f.iniPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY2(bytes.contains(paperLines), bytes.constData());
        // The form's own keys were written as usual.
        QVERIFY(bytes.contains("縮尺=1/5000"));
    }

    // No printer here (the tests point CUPS at no server): the printer setup
    // of the print form and of the preview shows the template's paper, which
    // the PDF file gets, and offers no other; the preview shows the page on
    // it, and its print command writes a PDF, adding ".pdf" to a name typed
    // without it and telling where the file went.
    void printerSetupAndPdfWithoutPrinter() {
        if (!InstalledPrinterNames().isEmpty())
            QSKIP("a printer is installed here");
        fixture::Forms f;
        f.start({sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                 sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
        frmPrint->editTemplateFname->setText(sampleDir() + QStringLiteral("/print/town_a3.tpl"));
        frmPrint->cmbScale->setEditText(QStringLiteral("1/5000"));
        GisPrinter().setPageLayout(
            QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, {}));

        QStringList shown;
        const QString pdf = f.folder.filePath(QStringLiteral("みどり町"));
        DialogAnswerer answerer([&](QDialog* dialog) {
            if (auto* setup = qobject_cast<TGIS_PrinterSetupDialog*>(dialog)) {
                shown << QStringLiteral("%1 %2 %3%4")
                             .arg(setup->cmbPaper->currentText(),
                                  setup->radioLandscape->isChecked() ? "横" : "縦",
                                  setup->bbtnApply->text(),
                                  setup->cmbPaper->isEnabled() || setup->radioPortrait->isEnabled()
                                      ? ""
                                      : " (選択なし)");
                setup->bbtnApply->click();
            } else if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
                // Typed into the name box, as a user does (selectFile leaves
                // a box that has the focus alone).
                files->setDirectory(f.folder.path());
                files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QFileInfo(pdf).fileName());
                if (files->selectedFiles().value(0) != pdf + QStringLiteral(".pdf"))
                    return false;
                dialog->accept(); // QFileDialog::accept, as its save button does
            }
            return true;
        });
        frmPrint->bbtnSettingPrint->click();
        const QString setupShown = QStringLiteral("A3 横 設定 (選択なし)");
        QCOMPARE(shown, QStringList(setupShown));
        QCOMPARE(GisPrinter().pageLayout().pageSize().id(), QPageSize::A4);

        const platform::ScopedMessageSink realBoxes{{}};
        MessageBoxCatcher boxes;
        QImage page;
        QString paper;
        TGIS_ControlPrintPreviewSimple::SetShownHook([&](QDialog* preview) {
            preview->findChild<QPushButton*>(QStringLiteral("btnPrinterSetup"))->click();
            page = preview->findChild<TGIS_PrintPreviewWidget*>()->Page();
            paper = preview->findChild<QLabel*>(QStringLiteral("lblPaper"))->text();
            preview->findChild<QPushButton*>(QStringLiteral("btnPrint"))->click();
            preview->accept();
        });
        frmChildGIS2->bbtnPrint->click();
        frmPrint->bbtnStart->click();
        TGIS_ControlPrintPreviewSimple::SetShownHook({});
        QCOMPARE(shown, QStringList({setupShown, setupShown}));
        QCOMPARE(paper, QStringLiteral("用紙 A3 横"));
        QVERIFY(std::abs(double(page.width()) / page.height() - 420.0 / 297) < 0.01);
        QCOMPARE(boxes.messages().size(), size_t(1));
        QCOMPARE(boxes.messages()[0].text, QStringLiteral("PDF ファイルを保存しました:\n") +
                                               QDir::toNativeSeparators(pdf + ".pdf"));
        QFile file(pdf + QStringLiteral(".pdf"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");
    }

    void previewWarnings() {
        fixture::Forms f;
        f.start();
        PreviewCatcher preview;
        frmPrint->editTemplateFname->clear();
        frmPrint->bbtnStartClick();
        frmPrint->editTemplateFname->setText(f.folder.filePath(QStringLiteral("ない.tpl")));
        frmPrint->bbtnStartClick();
        QCOMPARE(f.messages,
                 QStringList(2, QStringLiteral("テンプレートファイルが指定されていないか、\n"
                                               "存在していないようです")));
        QCOMPARE(preview.shown, 0);
    }

    // Both sample projects through the sample template; window 1's map stays
    // under the first heading whichever window's print button opened the form.
    void previewSamples() {
        fixture::Forms f;
        f.start({sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                 sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
        f.messages.clear();
        PreviewCatcher preview;
        fillSamplePage();
        frmChildGIS1->bbtnPrint->click();
        QCOMPARE(frmPrint->Called_from, QStringLiteral("GIS1"));
        frmPrint->bbtnStartClick();
        QCOMPARE(preview.shown, 1);
        QCOMPARE(preview.caption, QStringLiteral("Print Preview"));
        const QImage fromWindow1 = preview.page;
        QVERIFY(inkShare(fromWindow1, QRectF(12, 32, 191, 221)) > 0.08);
        QVERIFY(inkShare(fromWindow1, QRectF(217, 32, 191, 221)) > 0.08);
        QVERIFY(inkShare(fromWindow1, QRectF(10, 8, 400, 12)) > 0.01); // the title

        frmChildGIS2->bbtnPrint->click();
        QCOMPARE(frmPrint->Called_from, QStringLiteral("GIS2"));
        frmPrint->bbtnStartClick();
        QCOMPARE(preview.shown, 2);
        // 2015 draws its buildings and roads warm, 2024 cool: the 2015 map is
        // on the left under its heading either way, and the page is the same.
        QVERIFY(warmth(frameOf(fromWindow1, 12)) > 0 && warmth(frameOf(fromWindow1, 217)) < 0);
        QVERIFY(warmth(frameOf(preview.page, 12)) > 0 && warmth(frameOf(preview.page, 217)) < 0);
        QCOMPARE(preview.page, fromWindow1);
        // The mouse drag still arms the window that opened the form.
        frmPrint->bbtnSelectByMouseDragClick();
        QCOMPARE(ClickMode2, QStringLiteral("PRINTAREA_SELECT_RECTANGLE_2"));
        QVERIFY(ClickMode1 != QStringLiteral("PRINTAREA_SELECT_RECTANGLE_1"));

        // A layer held by both windows, then one held by neither: one warning, no preview.
        frmPrint->radiogrpPrintCentroid->setItemIndex(1);
        frmPrint->cmbPrintCentroidLayer->setEditText(QStringLiteral("建物"));
        frmPrint->bbtnStartClick();
        QCOMPARE(preview.shown, 3);
        frmPrint->cmbPrintCentroidLayer->setEditText(QStringLiteral("ない"));
        frmPrint->bbtnStartClick();
        QCOMPARE(preview.shown, 3);
        QCOMPARE(f.messages, QStringList(QStringLiteral("指定したレイヤー名が見つかりません")));

        // Coordinates: typed ones preview, one that is not a number stops with its error.
        frmPrint->radiogrpPrintCentroid->setItemIndex(2);
        for (QLineEdit* e :
             {frmPrint->editXmin, frmPrint->editYmin, frmPrint->editXmax, frmPrint->editYmax})
            e->setText(QStringLiteral("0"));
        frmPrint->editXmax->setText(QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(platform::Error, frmPrint->bbtnStartClick());
        QCOMPARE(preview.shown, 3);
    }

    void printAreaShapefile() {
        fixture::Forms f;
        f.start();
        const QString shp = f.folder.filePath(QStringLiteral("印刷範囲.shp"));
        int dialogs = 0;
        frmPrint->RunFileDialog = [&](QFileDialog& dialog) {
            ++dialogs;
            if (&dialog != frmPrint->SaveDialogAreaShape)
                return QString();
            return shp;
        };
        // An empty box: the warning, no dialog.
        frmPrint->editXmin->setText(QStringLiteral("-100.5"));
        frmPrint->editYmin->setText(QStringLiteral("-200"));
        frmPrint->editXmax->clear();
        frmPrint->editYmax->setText(QStringLiteral("400"));
        frmPrint->bbtnSaveToShapePrintAreaClick();
        QCOMPARE(f.messages,
                 QStringList(QStringLiteral("印刷範囲を指定して座標を決定してください")));
        QCOMPARE(dialogs, 0);

        QCOMPARE(frmPrint->SaveDialogAreaShape->windowTitle(),
                 QStringLiteral("保存するシェープファイル名を指定してください"));
        QCOMPARE(frmPrint->SaveDialogAreaShape->defaultSuffix(), QStringLiteral("shp"));
        QCOMPARE(frmPrint->SaveDialogAreaShape->nameFilters().value(0),
                 QStringLiteral("シェープファイル(*.shp) (*.shp)"));
        QVERIFY(frmPrint->SaveDialogAreaShape->testOption(QFileDialog::HideNameFilterDetails));
        QVERIFY(frmPrint->SaveDialogAreaShape->testOption(QFileDialog::DontConfirmOverwrite));

        f.messages.clear();
        frmPrint->editXmax->setText(QStringLiteral("300"));
        frmPrint->bbtnSaveToShapePrintAreaClick();
        QCOMPARE(f.messages, QStringList(QStringLiteral("保存完了")));
        Ring ring = readRing(shp);
        QCOMPARE(ring.type, wkbPolygon25D);
        QCOMPARE(ring.features, 1);
        const std::vector<QPointF> expected = {
            {-100.5, -200}, {-100.5, 400}, {300, 400}, {300, -200}, {-100.5, -200}};
        QCOMPARE(ring.points, expected);
        QCOMPARE(ring.z, std::vector<double>(5, 0.0));
        QFile cpg(f.folder.filePath(QStringLiteral("印刷範囲.cpg")));
        QVERIFY(cpg.open(QIODevice::ReadOnly));
        QCOMPARE(cpg.readAll().trimmed(), QByteArray("UTF-8"));

        // Again over the same file, minimum above maximum. Asked first, with
        // "いいえ" as the default: no keeps the file, yes replaces it and the
        // ring runs the other way.
        frmPrint->editXmin->setText(QStringLiteral("10"));
        frmPrint->editXmax->setText(QStringLiteral("5"));
        const QString question =
            QDir::toNativeSeparators(shp) + QStringLiteral(" は既にあります。\n上書きしますか");
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            const platform::ScopedMessageSink realBoxes{{}};
            MessageBoxCatcher boxes(answer);
            frmPrint->bbtnSaveToShapePrintAreaClick();
            QCOMPARE(boxes.messages().at(0).text, question);
            QCOMPARE(boxes.messages()[0].defaultButton, QMessageBox::No);
            QCOMPARE(boxes.messages().size(), answer == QMessageBox::Yes ? size_t(2) : size_t(1));
            ring = readRing(shp);
            QCOMPARE(ring.features, 1);
            QCOMPARE(ring.points[0],
                     answer == QMessageBox::Yes ? QPointF(10, -200) : QPointF(-100.5, -200));
        }
        QCOMPARE(ring.points[2], QPointF(5, 400));

        // Not a number: its error, nothing written, no "保存完了".
        f.messages.clear();
        const QString other = f.folder.filePath(QStringLiteral("other.shp"));
        frmPrint->RunFileDialog = [&](QFileDialog&) { return other; };
        frmPrint->editYmax->setText(QStringLiteral("4OO"));
        QVERIFY_THROWS_EXCEPTION(platform::Error, frmPrint->bbtnSaveToShapePrintAreaClick());
        QVERIFY(!QFile::exists(other));
        QVERIFY(f.messages.isEmpty());
    }

    // "シェープで保存" onto a file of a layer open in either window: refused
    // with a warning naming the layer, the layer's files left as they were.
    void printAreaNeverOverAnOpenLayer_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("layer");
        QTest::newRow("window 1 sheets") << "2015/data/zukaku.shp"
                                         << "図郭";
        QTest::newRow("window 2 roads") << "2024/data/douro.shp"
                                        << "道路";
        QTest::newRow("another spelling") << "2015/data/../data/zukaku.shp"
                                          << "図郭";
        QTest::newRow("its attribute file") << "2024/data/shokasen.dbf"
                                            << "消火栓";
        // The save replaces a set of the same name in another letter case whole.
        QTest::newRow("another letter case") << "2015/data/ZUKAKU.SHP"
                                             << "図郭";
    }
    void printAreaNeverOverAnOpenLayer() {
        QFETCH(QString, target);
        QFETCH(QString, layer);
        fixture::Forms f;
        startOnSampleCopies(f);
        if (QTest::currentTestFailed())
            return;
        const QFileInfo written(f.folder.filePath(target));
        // The sample's files are named in small letters, whatever case the target names them in.
        const QString base =
            written.absolutePath() + QLatin1Char('/') + written.completeBaseName().toLower();
        std::map<QString, QByteArray> before;
        for (const char* suffix : {".shp", ".shx", ".dbf", ".prj", ".cpg"}) {
            QFile file(base + QLatin1String(suffix));
            QVERIFY(file.open(QIODevice::ReadOnly));
            before[file.fileName()] = file.readAll();
        }
        saveSamplePrintArea(written.filePath());
        QCOMPARE(f.messages,
                 QStringList(QStringLiteral("レイヤー「%1」のファイルには保存できません。\n"
                                            "別のファイル名を指定してください")
                                 .arg(layer)));
        for (const auto& [path, bytes] : before) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY2(file.readAll() == bytes, qPrintable(path));
        }
        QCOMPARE(QDir(written.absolutePath()).entryList(QDir::Files).size(),
                 qsizetype(25)); // the five layers' five files each, nothing more
    }

    // A layer whose files have gone from the disk keeps only its own path: a
    // print area is still written elsewhere.
    void printAreaBesideALayerWhoseFilesHaveGone() {
        fixture::Forms f;
        startOnSampleCopies(f);
        if (QTest::currentTestFailed())
            return;
        const QString gone = f.folder.filePath(QStringLiteral("2015/data/zukaku.shp"));
        for (const QFileInfo& file :
             QFileInfo(gone).dir().entryInfoList({QStringLiteral("zukaku.*")}, QDir::Files))
            QVERIFY(QFile::remove(file.filePath()));

        const QString written = f.folder.filePath(QStringLiteral("印刷範囲.shp"));
        saveSamplePrintArea(written);
        QCOMPARE(f.messages, QStringList(QStringLiteral("保存完了")));
        QCOMPARE(readRing(written).features, 1);

        f.messages.clear();
        saveSamplePrintArea(gone);
        QCOMPARE(f.messages,
                 QStringList(QStringLiteral("レイヤー「図郭」のファイルには保存できません。\n"
                                            "別のファイル名を指定してください")));
        QVERIFY(!QFile::exists(gone));
    }

    // A set of the same name in another letter case is one the save replaces: the
    // user is asked first, "いいえ" keeps it, "はい" leaves the new set alone.
    void printAreaOverASetInAnotherCase() {
        fixture::Forms f;
        f.start();
        const QString old = f.folder.filePath(QStringLiteral("AREA.SHP"));
        SavePrintAreaAsShapefile(old, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"),
                                 QStringLiteral("1"));
        const QStringList oldSet = QDir(f.folder.path()).entryList(QDir::Files);
        QVERIFY(oldSet.contains(QStringLiteral("AREA.SHP")));

        const QString chosen = f.folder.filePath(QStringLiteral("area.shp"));
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            const platform::ScopedMessageSink realBoxes{{}};
            MessageBoxCatcher boxes(answer);
            saveSamplePrintArea(chosen);
            QCOMPARE(boxes.messages().at(0).text,
                     QDir::toNativeSeparators(chosen) +
                         QStringLiteral(" は既にあります。\n上書きしますか"));
            if (answer == QMessageBox::No)
                QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files), oldSet);
        }
        QStringList after = QDir(f.folder.path()).entryList(QDir::Files);
        after.removeIf(
            [](const QString& name) { return !name.startsWith(u"area", Qt::CaseInsensitive); });
        QCOMPARE(after, (QStringList{"area.cpg", "area.dbf", "area.shp", "area.shx"}));
        QCOMPARE(readRing(chosen).points.at(0), QPointF(-6800, -29700));
    }

private:
    // The form started on copies of the two sample projects in f's folder, so
    // that their files can be changed; the start's messages are cleared.
    static void startOnSampleCopies(fixture::Forms& f) {
        for (const char* year : {"2015", "2024"}) {
            const QString from = sampleDir() + QLatin1Char('/') + QLatin1String(year);
            QDir(f.folder.path()).mkpath(QLatin1String(year) + QStringLiteral("/data"));
            for (const QFileInfo& file :
                 QDir(from + QStringLiteral("/data")).entryInfoList(QDir::Files))
                QVERIFY(QFile::copy(file.filePath(),
                                    f.folder.filePath(QLatin1String(year) +
                                                      QStringLiteral("/data/") + file.fileName())));
            for (const QFileInfo& file : QDir(from).entryInfoList(QDir::Files))
                QVERIFY(QFile::copy(
                    file.filePath(),
                    f.folder.filePath(QLatin1String(year) + QLatin1Char('/') + file.fileName())));
        }
        f.start({f.folder.filePath(QStringLiteral("2015/town_2015.ttkgp")),
                 f.folder.filePath(QStringLiteral("2024/town_2024.ttkproject"))});
        f.messages.clear();
    }

    // "シェープで保存" of a print area within the sample town, answering the
    // file dialog with path.
    static void saveSamplePrintArea(const QString& path) {
        frmPrint->RunFileDialog = [path](QFileDialog&) { return path; };
        for (const auto& [edit, value] : {std::pair{frmPrint->editXmin, "-6800"},
                                          {frmPrint->editYmin, "-29700"},
                                          {frmPrint->editXmax, "-6400"},
                                          {frmPrint->editYmax, "-29400"}})
            edit->setText(QLatin1String(value));
        frmPrint->bbtnSaveToShapePrintAreaClick();
    }
};

QTEST_MAIN(TestPrintForm)
#include "test_print_form.moc"
