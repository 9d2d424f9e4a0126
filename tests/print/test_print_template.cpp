// The template printer: template files read with Japanese messages naming the
// file and line, pages drawn from real layers at the print scale into the
// frames, the bundled sample projects printed through the sample template,
// and PDF output.

#include "gis/errors.h"
#include "gis/print_manager.h"
#include "gis/print_preview.h"
#include "gis/template_print.h"
#include "gis/viewer.h"
#include "page_text.h"
#include "testsupport.h"

#include <QDialog>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <ogr_core.h>

#include <algorithm>
#include <cmath>

using namespace testsupport;

namespace {

constexpr double Dpi = 100;

QPoint atMm(double xMm, double yMm) {
    return QPoint(int(xMm / 25.4 * Dpi), int(yMm / 25.4 * Dpi));
}

// Share of pixels in a paper rectangle (mm) that are not white.
double inkShare(const QImage& page, const QRectF& mm) {
    const QPoint a = atMm(mm.left(), mm.top()), b = atMm(mm.right(), mm.bottom());
    int ink = 0, all = 0;
    for (int y = a.y(); y < b.y(); y += 2)
        for (int x = a.x(); x < b.x(); x += 2) {
            ++all;
            if (page.pixel(x, y) != qRgb(255, 255, 255))
                ++ink;
        }
    return all ? double(ink) / all : 0;
}

QString writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    f.write(bytes);
    return path;
}

// One filled square of side metres centred on (cx, cy), in EPSG:6677.
QString writeSquare(const QString& dir, double cx, double cy, double side) {
    const double h = side / 2;
    return writeShapefile(dir + QStringLiteral("/square.shp"), wkbPolygon,
                          {{QStringLiteral("NO"), FixtureField::Type::Integer}},
                          {{QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                                .arg(cx - h, 0, 'f', 3)
                                .arg(cy - h, 0, 'f', 3)
                                .arg(cx + h, 0, 'f', 3)
                                .arg(cy + h, 0, 'f', 3),
                            {QVariant(1)}}});
}

const QByteArray SquareTemplate = "PAPER=A4\n"
                                  "MAP1=30,50,150,150\n"
                                  "MAP1.FRAME=0\n"
                                  "TEXT1.RECT=30,20,150,10\n"
                                  "TEXT2=テンプレートの文字\n"
                                  "TEXT2.RECT=30,210,150,10\n"
                                  "TEXT3.RECT=30,230,150,10\n";

// The 100 m square of writeSquare in frame 1 of SquareTemplate at a print
// scale, centred on it; the texts are the caller's.
struct SquarePrint {
    explicit SquarePrint(double scale) {
        viewer.resize(300, 200);
        viewer.Open(writeSquare(dir.path(), -20000, -30000, 100));
        auto print = std::make_unique<TGIS_TemplatePrint>();
        print->SetTemplatePath(
            writeFile(dir.filePath(QStringLiteral("square.tpl")), SquareTemplate));
        print->SetGIS_Viewer(1, &viewer);
        print->SetGIS_ViewerScale(1, scale);
        print->SetGIS_ViewerExtent(1, {-20050, -30050, -19950, -29950});
        manager.SetTemplate(std::move(print));
    }
    TGIS_TemplatePrint& print() { return *manager.Template(); }

    QTemporaryDir dir;
    TGIS_ViewerWnd viewer;
    TGIS_PrintManager manager;
};

// A page picture and its resolution, for measuring in millimetres.
struct Sheet {
    QImage image;
    double pxPerMm = 1;

    QRect area(const QRectF& mm) const {
        return QRect(QPoint(int(mm.left() * pxPerMm), int(mm.top() * pxPerMm)),
                     QPoint(int(mm.right() * pxPerMm), int(mm.bottom() * pxPerMm)));
    }
};

// Width in mm of a stroke of `colour` crossing `mm`, scanned along rows
// (vertical stroke) or columns (horizontal stroke): the share of the colour
// over white in each pixel is added up, so antialiased edges count for what
// they cover. Scan lines where anything else shows are left out; the median
// of the others is returned, or -1 when fewer than `least` are clean.
double strokeWidthMm(const Sheet& sheet, const QColor& colour, const QRectF& mm,
                     Qt::Orientation stroke, int least) {
    const QRect r = sheet.area(mm);
    const bool rows = stroke == Qt::Vertical;
    std::vector<double> widths;
    const int lines = rows ? r.height() : r.width();
    const int length = rows ? r.width() : r.height();
    for (int i = 0; i < lines; ++i) {
        double covered = 0;
        bool clean = true;
        for (int k = 0; k < length && clean; ++k) {
            const QColor c(rows ? sheet.image.pixel(r.left() + k, r.top() + i)
                                : sheet.image.pixel(r.left() + i, r.top() + k));
            const double share = (255.0 - c.red()) / (255.0 - colour.red());
            auto blend = [share](int full) { return 255 - share * (255 - full); };
            // Blue is left out of the test: the PDF's compressed picture
            // darkens it at a line's edges.
            clean = share > -0.1 && share < 1.2 && std::abs(c.green() - blend(colour.green())) < 50;
            covered += std::clamp(share, 0.0, 1.0);
        }
        if (clean && covered > 0.5)
            widths.push_back(covered / sheet.pxPerMm);
    }
    if (int(widths.size()) < least)
        return -1;
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}

// The middle row (mm from the top) of the pixels close to `colour` in `mm`.
double rowOfColourMm(const Sheet& sheet, const QColor& colour, const QRectF& mm) {
    const QRect r = sheet.area(mm);
    double sum = 0;
    int count = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c(sheet.image.pixel(x, y));
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40) {
                sum += y;
                ++count;
            }
        }
    return count ? (sum / count + 0.5) / sheet.pxPerMm : 0;
}

// Diameter in mm of the red fill of a marker near the centre of `mm`: the
// circle of the area the fill covers. Shares of red over its black outline
// count in part; white, greys, orange roads and pale buildings do not.
double redDiscMm(const Sheet& sheet, const QRectF& mm) {
    const QRect r = sheet.area(mm);
    auto redShare = [](const QColor& c) {
        const bool redOverBlack =
            c.green() < 100 && c.blue() < 100 && std::abs(c.green() - c.blue()) < 25;
        return redOverBlack ? std::max(0, c.red() - std::max(c.green(), c.blue())) / 255.0 : 0.0;
    };
    QPointF centre;
    double weight = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (const double share = redShare(sheet.image.pixel(x, y)); share > 0.7) {
                centre += QPointF(x, y);
                ++weight;
            }
    if (weight == 0)
        return 0;
    centre /= weight;
    // Within 1.4 mm of the fill's middle: the whole fill, nothing of the road beside it.
    const double reach = 1.4 * sheet.pxPerMm;
    double area = 0;
    for (int y = int(centre.y() - reach); y <= int(centre.y() + reach); ++y)
        for (int x = int(centre.x() - reach); x <= int(centre.x() + reach); ++x)
            if (QLineF(centre, QPointF(x, y)).length() <= reach)
                area += redShare(sheet.image.pixel(x, y));
    return 2 * std::sqrt(area / M_PI) / sheet.pxPerMm;
}

} // namespace

class TestPrintTemplate : public QObject {
    Q_OBJECT
private slots:
    void badTemplates_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QByteArray map = "MAP1=10,10,100,100\n";
        QTest::newRow("no equals")
            << QByteArray("PAPER=A4\nMAP1 10,10,100,100\n") << "の2行目: 「=」がありません";
        QTest::newRow("unknown key")
            << "# c\n\nFOO=1\n" + map << "の3行目: 「FOO」は使えない項目です";
        QTest::newRow("text slot 9")
            << "TEXT9.RECT=1,1,5,5\n" + map << "の1行目: 「TEXT9.RECT」は使えない項目です";
        QTest::newRow("twice") << map + "map1=20,20,50,50\n"
                               << "の2行目: 「MAP1」が1行目と重複しています";
        QTest::newRow("not a number")
            << QByteArray("MAP1=10,a,100,100\n") << "の1行目: 「a」は数値ではありません";
        QTest::newRow("three numbers") << QByteArray("MAP1=10,10,100\n")
                                       << "の1行目: 位置は「左,上,幅,高さ」(mm) で書いてください";
        QTest::newRow("zero width")
            << QByteArray("MAP1=10,10,0,100\n") << "の1行目: 幅と高さは 0 より大きくしてください";
        QTest::newRow("off the paper") << QByteArray("MAP1=10,10,300,100\n")
                                       << "の1行目: 用紙 (210 x 297 mm) の外にはみ出しています";
        QTest::newRow("unknown paper") << "PAPER=A9\n" + map << "の1行目: 用紙「A9」は使えません";
        QTest::newRow("bad orientation")
            << "ORIENTATION=斜め\n" + map << "の1行目: 向き「斜め」は PORTRAIT か LANDSCAPE";
        QTest::newRow("text without position") << map + "TEXT1=表題\n"
                                               << "の2行目: TEXT1 の位置 (TEXT1.RECT) がありません";
        QTest::newRow("frame without map")
            << "MAP2.FRAME=1\n" + map << "の1行目: MAP2 がありません";
        QTest::newRow("bad font") << map + "TEXT1.RECT=1,1,50,5\nTEXT1.FONT=12,ITALIC\n"
                                  << "の3行目: 文字は「大きさ」か「大きさ,BOLD」で書いてください";
        QTest::newRow("not UTF-8") << map + "TEXT1.RECT=1,1,50,5\nTEXT1=\x95\x5c\x91\xe8\n"
                                   << "の3行目: UTF-8 の文字として読めません";
        QTest::newRow("no map") << QByteArray("PAPER=A4\n")
                                << ": 地図枠 (MAP1 または MAP2) がありません";
    }
    void badTemplates() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QString path = writeFile(dir.filePath(QStringLiteral("bad.tpl")), bytes);
        try {
            ReadPrintTemplate(path);
            QFAIL("no error");
        } catch (const EGIS_Exception& e) {
            const QString expected =
                QStringLiteral("印刷テンプレート「%1」").arg(QDir::toNativeSeparators(path)) +
                message;
            QVERIFY2(e.message().startsWith(expected), qPrintable(e.message()));
        }
    }

    void missingTemplate() {
        TGIS_TemplatePrint print;
        print.SetTemplatePath(QStringLiteral("/nonexistent/なし.tpl"));
        QVERIFY_THROWS_EXCEPTION(EGIS_Exception, print.Template());
        try {
            print.Template();
        } catch (const EGIS_Exception& e) {
            QCOMPARE(e.message(),
                     QStringLiteral("印刷テンプレート「/nonexistent/なし.tpl」を読み込めません"));
        }
    }

    void sampleTemplate() {
        const TGIS_Template t =
            ReadPrintTemplate(sampleDir() + QStringLiteral("/print/town_a3.tpl"));
        QCOMPARE(t.PaperMillimetres().toSize(), QSize(420, 297));
        QVERIFY(t.Maps[0] && t.Maps[1] && t.Maps[0]->ScaleBar && t.Maps[1]->Legend);
        QCOMPARE(t.Texts[5]->TemplateValue.value_or(QString()),
                 QStringLiteral("みどり町 都市整備課"));
        QVERIFY(!t.Texts[0]->TemplateValue);
        QCOMPARE(t.Texts[0]->Align, Qt::AlignHCenter);
        QVERIFY(t.Texts[0]->Bold);
        QCOMPARE(t.Boxes.size(), size_t(1));
    }

    // A 100 m square at 1/1000 is 100 mm on paper, centred in its frame;
    // with no usable scale the square's extent fills the frame.
    void mapAtPrintScale_data() {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("halfMm");
        QTest::newRow("1/1000") << 0.001 << 50.0;
        QTest::newRow("1/2000") << 0.0005 << 25.0;
        QTest::newRow("fit (no scale)") << 0.0 << 75.0;
        QTest::newRow("fit (NaN)") << std::nan("") << 75.0;
    }
    void mapAtPrintScale() {
        QFETCH(double, scale);
        QFETCH(double, halfMm);
        SquarePrint square(scale);
        square.print().SetText(1, QStringLiteral("表題"));
        square.print().SetText(3, QString());
        square.print().SetGIS_Viewer(3, &square.viewer); // no such slot: ignored
        const QImage page = square.manager.RenderPage(1, Dpi);
        QCOMPARE(page.size(), QSize(827, 1169)); // A4 at 100 dpi

        const QColor fill(200, 200, 200);
        auto pixel = [&](double dx, double dy) {
            return QColor(page.pixel(atMm(105 + dx, 125 + dy)));
        };
        QCOMPARE(pixel(0, 0), fill);
        QCOMPARE(pixel(halfMm - 2, 0), fill);
        QCOMPARE(pixel(0, -(halfMm - 2)), fill);
        if (halfMm < 70) {
            QCOMPARE(pixel(halfMm + 2, 0), QColor(Qt::white));
            QCOMPARE(pixel(0, halfMm + 2), QColor(Qt::white));
        }
        // The frame's own outside stays white.
        QCOMPARE(inkShare(page, QRectF(5, 60, 20, 100)), 0.0);
        // The caller's text, the template's own text, and an empty slot.
        QVERIFY(inkShare(page, QRectF(30, 20, 150, 10)) > 0.005);
        QVERIFY(inkShare(page, QRectF(30, 210, 150, 10)) > 0.005);
        QCOMPARE(inkShare(page, QRectF(30, 230, 150, 10)), 0.0);
    }

    // The A4 page on other papers: centred at its true size on a larger one
    // or one a printer's rounding makes a little short, shrunk on a smaller
    // one, where the text that states the print scale states the scale the
    // map then has (in its own form) and the 100 m square shrinks with it.
    void pageOnOtherPaper_data() {
        QTest::addColumn<QPageLayout>("paper");
        QTest::addColumn<double>("fit");
        QTest::addColumn<QString>("stated");
        QTest::addColumn<QString>("printed");
        auto layout = [](const QPageSize& size, QPageLayout::Orientation orientation) {
            return QPageLayout(size, orientation, QMarginsF());
        };
        QTest::newRow("A5 portrait")
            << layout(QPageSize(QPageSize::A5), QPageLayout::Portrait) << 148.0 / 210
            << QStringLiteral("1/1000") << QStringLiteral("1/1419");
        QTest::newRow("JIS B5 landscape")
            << layout(QPageSize(QPageSize::JisB5), QPageLayout::Landscape) << 182.0 / 297
            << QStringLiteral("1:1000") << QStringLiteral("1:1632");
        QTest::newRow("A3 portrait") << layout(QPageSize(QPageSize::A3), QPageLayout::Portrait)
                                     << 1.0 << QStringLiteral("1/1000") << QStringLiteral("1/1000");
        QTest::newRow("A4 cut short by half a millimetre")
            << layout(QPageSize(QSizeF(209.5, 296.5), QPageSize::Millimeter), QPageLayout::Portrait)
            << 1.0 << QStringLiteral("1/1000") << QStringLiteral("1/1000");
    }
    void pageOnOtherPaper() {
        QFETCH(QPageLayout, paper);
        QFETCH(double, fit);
        QFETCH(QString, stated);
        QFETCH(QString, printed);
        SquarePrint square(0.001);
        square.print().SetText(1, stated);
        square.print().SetTextScale(1, 0.001);
        QCOMPARE(square.manager.FitOnto(paper), fit);

        constexpr double dpi = 300, px = dpi / 25.4;
        const QImage page = square.manager.RenderPage(1, dpi, paper);
        const QSizeF mm = paper.fullRect(QPageLayout::Millimeter).size();
        QCOMPARE(page.size(), (mm * px).toSize());
        // The square (with its outline) along the row through its middle, which is the frame's.
        const QPointF origin((mm.width() - 210 * fit) / 2, (mm.height() - 297 * fit) / 2);
        const QPointF centre = origin + QPointF(105, 125) * fit;
        const int row = int(centre.y() * px);
        int inked = 0;
        for (int x = 0; x < page.width(); ++x)
            inked += page.pixel(x, row) != qRgb(255, 255, 255);
        QVERIFY2(std::abs(inked / px - 100 * fit) < 0.45, qPrintable(QString::number(inked / px)));
        QCOMPARE(QColor(page.pixel((centre * px).toPoint())), QColor(200, 200, 200));
        const QRectF text1 = QRectF(origin + QPointF(30, 20) * fit, QSizeF(150, 10) * fit);
        QCOMPARE(pagetext::readsAs(page, px, text1, pagetext::font(10, dpi * fit),
                                   {printed, stated, QStringLiteral("1/1000")}),
                 0);
    }

    // Both sample projects through the sample template: map content in both
    // frames, written to a PDF whose page carries the same picture.
    void samplesToPdf() {
        TGIS_ViewerWnd viewer1, viewer2;
        viewer1.setObjectName(QStringLiteral("GIS1"));
        viewer1.resize(640, 480);
        viewer2.resize(640, 480);
        viewer1.Open(sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"));
        viewer2.Open(sampleDir() + QStringLiteral("/2024/town_2024.ttkproject"));

        TGIS_PrintManager manager;
        auto print = std::make_unique<TGIS_TemplatePrint>();
        print->SetTemplatePath(sampleDir() + QStringLiteral("/print/town_a3.tpl"));
        for (int slot = 1; slot <= 2; ++slot) {
            TGIS_ViewerWnd* v = slot == 1 ? &viewer1 : &viewer2;
            print->SetGIS_Viewer(slot, v);
            print->SetGIS_ViewerScale(slot, 1.0 / 5000);
            print->SetGIS_ViewerExtent(slot, v->Extent());
        }
        print->SetText(1, QStringLiteral("みどり町 新旧比較図"));
        print->SetText(2, QStringLiteral("平成27年(2015年)調査"));
        print->SetText(3, QStringLiteral("令和6年(2024年)調査"));
        print->SetText(4, QStringLiteral("1/5000"));
        manager.SetTemplate(std::move(print));

        const QImage page = manager.RenderPage(1, Dpi);
        if (const QByteArray keep = qgetenv("QUENLOW_PRINT_OUTPUT"); !keep.isEmpty())
            page.save(QString::fromLocal8Bit(keep) + QStringLiteral(".png"));
        const QRectF map1(12, 32, 191, 221), map2(217, 32, 191, 221);
        QVERIFY2(inkShare(page, map1) > 0.08, qPrintable(QString::number(inkShare(page, map1))));
        QVERIFY2(inkShare(page, map2) > 0.08, qPrintable(QString::number(inkShare(page, map2))));
        // Each frame shows its own project: the buildings of 2015 and 2024 differ in style.
        QVERIFY(page.copy(QRect(atMm(12, 32), atMm(203, 253))) !=
                page.copy(QRect(atMm(217, 32), atMm(408, 253))));
        QCOMPARE(inkShare(page, QRectF(206, 35, 8, 200)), 0.0);   // the gap between the maps
        QVERIFY(inkShare(page, QRectF(10, 259, 70, 16)) > 0.02);  // scale bar 1
        QVERIFY(inkShare(page, QRectF(290, 259, 60, 28)) > 0.02); // legend 2

        QTemporaryDir dir;
        const QString pdf = dir.filePath(QStringLiteral("みどり町.pdf"));
        manager.PrintToPdf(pdf, 200);
        QFile file(pdf);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(5) == "%PDF-");
        if (const QByteArray keep = qgetenv("QUENLOW_PRINT_OUTPUT"); !keep.isEmpty())
            QFile::copy(pdf, QString::fromLocal8Bit(keep));
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm is not installed: the PDF page is not looked at");
        QProcess convert;
        convert.start(pdftoppm,
                      {QStringLiteral("-r"), QString::number(int(Dpi)), QStringLiteral("-png"),
                       QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("page"))});
        QVERIFY(convert.waitForFinished(60000));
        const QImage fromPdf(dir.filePath(QStringLiteral("page.png")));
        QVERIFY(!fromPdf.isNull());
        QVERIFY(std::abs(fromPdf.width() - page.width()) <= 2);
        QVERIFY(inkShare(fromPdf, map1) > 0.08);
        QVERIFY(inkShare(fromPdf, map2) > 0.08);
        QCOMPARE(inkShare(fromPdf, QRectF(206, 35, 8, 200)), 0.0);
    }

    // Sizes given in screen pixels (1/96 inch) come out at that size on the
    // preview and on PDF pages of any resolution: the 2 px sheet line, the
    // 8 px hydrant marker of 2015 and the 4 px river of its legend.
    void physicalSizes() {
        const QString pdftoppm = QStandardPaths::findExecutable(QStringLiteral("pdftoppm"));
        if (pdftoppm.isEmpty())
            QSKIP("pdftoppm is not installed: the PDF pages cannot be measured");
        TGIS_ViewerWnd viewer;
        viewer.resize(640, 480);
        viewer.Open(sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"));
        TGIS_PrintManager manager;
        auto print = std::make_unique<TGIS_TemplatePrint>();
        print->SetTemplatePath(sampleDir() + QStringLiteral("/print/town_a3.tpl"));
        print->SetGIS_Viewer(1, &viewer);
        print->SetGIS_ViewerScale(1, 1.0 / 5000);
        // Centred on (-6400, -29400), so in frame 1 (10,30 195x225 mm) the
        // sheet line x = -6000 runs down at 187.5 mm and the hydrant at
        // (-6567.2, -29520) sits at (74.06, 166.5) mm.
        print->SetGIS_ViewerExtent(1, {-6500, -29500, -6300, -29300});
        manager.SetTemplate(std::move(print));

        std::vector<std::pair<QString, Sheet>> sheets;
        // A printer holding the template's paper: the preview shows the page at its true size.
        GisCurrentPrinter().setPageLayout(
            QPageLayout(QPageSize(QPageSize::A3), QPageLayout::Landscape, {}));
        TGIS_ControlPrintPreviewSimple preview;
        preview.SetGIS_Viewer(&viewer);
        TGIS_ControlPrintPreviewSimple::SetShownHook([&](QDialog* dialog) {
            const QImage page = dialog->findChild<TGIS_PrintPreviewWidget*>()->Page();
            sheets.push_back({QStringLiteral("preview"), {page, page.width() / 420.0}});
            dialog->accept();
        });
        preview.Preview(manager);
        TGIS_ControlPrintPreviewSimple::SetShownHook({});
        QCOMPARE(sheets.size(), size_t(1));

        QTemporaryDir dir;
        for (int dpi : {150, 600}) {
            const QString pdf = dir.filePath(QStringLiteral("page%1.pdf").arg(dpi));
            manager.PrintToPdf(pdf, dpi);
            QProcess convert;
            convert.start(pdftoppm, {QStringLiteral("-r"), QStringLiteral("254"),
                                     QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf,
                                     dir.filePath(QStringLiteral("page%1").arg(dpi))});
            QVERIFY(convert.waitForFinished(60000));
            const QImage page(dir.filePath(QStringLiteral("page%1.png").arg(dpi)));
            // A3 landscape at 10 px per mm.
            QVERIFY(std::abs(page.width() - 4200) <= 3 && std::abs(page.height() - 2970) <= 3);
            sheets.push_back({QStringLiteral("PDF %1 dpi").arg(dpi), {page, page.width() / 420.0}});
        }

        const double pixelMm = 25.4 / 96;
        for (const auto& [name, sheet] : sheets) {
            const double line =
                strokeWidthMm(sheet, QColor(0, 0, 255), QRectF(186, 40, 3, 200), Qt::Vertical, 100);
            const QColor riverColour(0x3C, 0x78, 0xD8);
            const double riverRow = rowOfColourMm(sheet, riverColour, QRectF(87, 260, 5, 27));
            const double river = strokeWidthMm(sheet, riverColour, QRectF(87, riverRow - 1.5, 5, 3),
                                               Qt::Horizontal, 5);
            // The fill inside the marker's 1 px outline: 7 of its 8 px.
            const double marker = redDiscMm(sheet, QRectF(72, 164.5, 4, 4));
            qInfo("%s: sheet line %.3f mm, legend river %.3f mm, hydrant fill %.3f mm",
                  qPrintable(name), line, river, marker);
            QVERIFY2(std::abs(line - 2 * pixelMm) < 0.2, qPrintable(name));
            QVERIFY2(std::abs(river - 4 * pixelMm) < 0.2, qPrintable(name));
            QVERIFY2(std::abs(marker - 7 * pixelMm) < 0.25, qPrintable(name));
        }
    }

    void pdfErrors() {
        QTemporaryDir dir;
        TGIS_PrintManager manager;
        auto print = std::make_unique<TGIS_TemplatePrint>();
        print->SetTemplatePath(writeFile(dir.filePath(QStringLiteral("bad.tpl")), "MAP1=1,1\n"));
        manager.SetTemplate(std::move(print));
        const QString pdf = dir.filePath(QStringLiteral("out.pdf"));
        QVERIFY_THROWS_EXCEPTION(EGIS_Exception, manager.PrintToPdf(pdf));
        QVERIFY(!QFile::exists(pdf)); // a bad template leaves no file behind

        manager.Template()->SetTemplatePath(
            writeFile(dir.filePath(QStringLiteral("good.tpl")), SquareTemplate));
        const QString unwritable = dir.filePath(QStringLiteral("no/such/folder/out.pdf"));
        try {
            manager.PrintToPdf(unwritable);
            QFAIL("no error");
        } catch (const EGIS_Exception& e) {
            QCOMPARE(e.message(), QStringLiteral("%1 に書き込めません").arg(unwritable));
        }
    }
};

QTEST_MAIN(TestPrintTemplate)
#include "test_print_template.moc"
