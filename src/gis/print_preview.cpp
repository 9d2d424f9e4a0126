#include "gis/print_preview.h"

#include "gis/errors.h"
#include "gis/print_manager.h"
#include "gis/printer_setup.h"
#include "gis/template_print.h"
#include "gis/viewer.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

std::function<void(QDialog*)>& shownHook() {
    static std::function<void(QDialog*)> hook;
    return hook;
}

// Pixels per inch of the preview picture: enough for a sharp page on a large screen.
constexpr double PreviewDpi = 110;

// Asks for a PDF file; a name typed without extension gets ".pdf", and the
// dialog asks before replacing the file that names.
QString askPdfPath(QWidget* parent) {
    QFileDialog dialog(parent, QStringLiteral("PDF ファイルに保存"));
    dialog.setObjectName(QStringLiteral("GIS_PdfFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF ファイル(*.pdf)"));
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// The paper a print goes on: the current printer's, or with no printer
// installed the template's own, which the PDF file then gets.
QPageLayout printPaper(const TGIS_PrintManagerAbstract& manager) {
    if (QPrinterInfo::availablePrinterNames().isEmpty())
        return manager.PageLayout();
    return GisCurrentPrinter().pageLayout();
}

// "約 1:10,000" for each map's scale on a page printed at fit, the same scale once.
QString printedScales(TGIS_PrintManagerAbstract& manager, double fit) {
    QStringList scales;
    for (int slot = 1; slot <= TGIS_Template::SlotCount; ++slot) {
        const double scale = manager.Template()->PageScale(slot) * fit;
        if (!(scale > 0) || !std::isfinite(scale))
            continue;
        const QString text =
            QStringLiteral("約 1:") + QLocale(QLocale::Japanese).toString(std::llround(1 / scale));
        if (!scales.contains(text))
            scales << text;
    }
    return scales.join(QStringLiteral("、"));
}

// Tells that the template's page does not fit the printer's paper, and what
// a smaller print would make of it; true when the user goes on.
bool askPrintSmaller(QWidget* parent, TGIS_PrintManagerAbstract& manager, const QPageLayout& paper,
                     double fit) {
    const QString scales = printedScales(manager, fit);
    const QString result =
        scales.isEmpty()
            ? QStringLiteral("縮小して印刷するとページは %1% の大きさになります。")
                  .arg(std::lround(fit * 100))
            : QStringLiteral("縮小して印刷すると地図の縮尺は%1 になります。").arg(scales);
    QMessageBox box(QMessageBox::Question, QStringLiteral("確認"),
                    QStringLiteral("テンプレートの用紙 %1 が プリンタの用紙 %2 に入りません。\n"
                                   "%3\n\n縮小して印刷しますか。"
                                   "（用紙は「プリンタの設定」で変えられます）")
                        .arg(GisPaperText(manager.PageLayout()), GisPaperText(paper), result),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("GIS_PrintSmallerQuestion"));
    box.button(QMessageBox::Yes)->setText(QStringLiteral("はい(&Y)"));
    box.button(QMessageBox::No)->setText(QStringLiteral("いいえ(&N)"));
    // A reflexive Enter does not print at a scale nobody asked for.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void printPages(QWidget* parent, TGIS_PrintManagerAbstract& manager) {
    auto* printable = dynamic_cast<TGIS_PrintManager*>(&manager);
    if (!printable)
        return;
    try {
        if (QPrinterInfo::availablePrinterNames().isEmpty()) {
            const QString path = askPdfPath(parent);
            if (path.isEmpty())
                return;
            printable->PrintToPdf(path);
            QMessageBox::information(parent, QStringLiteral("情報"),
                                     QStringLiteral("PDF ファイルを保存しました:\n%1")
                                         .arg(QDir::toNativeSeparators(path)));
            return;
        }
        QPrinter& printer = GisCurrentPrinter();
        printer.setOutputFormat(QPrinter::NativeFormat);
        const QPageLayout paper = printer.pageLayout();
        if (const double fit = manager.FitOnto(paper);
            fit < 1 && !askPrintSmaller(parent, manager, paper, fit))
            return;
        printable->Print(printer);
    } catch (const std::exception& error) {
        QMessageBox::critical(parent, QStringLiteral("エラー"), QString::fromUtf8(error.what()));
    }
}

// "用紙 A4 縦" and, when the page does not fit it, how it is shrunk.
QString paperCaption(const TGIS_PrintManagerAbstract& manager, const QPageLayout& paper) {
    const QString caption = QStringLiteral("用紙 %1").arg(GisPaperText(paper));
    const double fit = manager.FitOnto(paper);
    if (fit >= 1)
        return caption;
    return caption + QStringLiteral("（テンプレートの %1 を %2% に縮小）")
                         .arg(GisPaperText(manager.PageLayout()))
                         .arg(std::lround(fit * 100));
}

} // namespace

// --- TGIS_PrintPreviewWidget ------------------------------------------------------

TGIS_PrintPreviewWidget::TGIS_PrintPreviewWidget(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 200);
}

void TGIS_PrintPreviewWidget::SetPage(const QImage& page) {
    m_page = page;
    update();
}

void TGIS_PrintPreviewWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    if (m_page.isNull())
        return;
    constexpr int margin = 12;
    const QSizeF room(std::max(1, width() - 2 * margin), std::max(1, height() - 2 * margin));
    const QSizeF fitted = QSizeF(m_page.size()).scaled(room, Qt::KeepAspectRatio);
    const QRectF target(QPointF((width() - fitted.width()) / 2, (height() - fitted.height()) / 2),
                        fitted);
    p.fillRect(target.translated(4, 4), QColor(60, 60, 60));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_page);
}

// --- TGIS_ControlPrintPreviewSimple -----------------------------------------------

TGIS_ControlPrintPreviewSimple::TGIS_ControlPrintPreviewSimple(QObject* parent) : QObject(parent) {}

TGIS_ControlPrintPreviewSimple::~TGIS_ControlPrintPreviewSimple() = default;

void TGIS_ControlPrintPreviewSimple::SetShownHook(std::function<void(QDialog*)> hook) {
    shownHook() = std::move(hook);
}

void TGIS_ControlPrintPreviewSimple::Preview(TGIS_PrintManagerAbstract& manager) {
    if (!m_viewer)
        return;
    const int pages = manager.PageCount();
    int current = 1;
    // The page as the print will lay it on its paper. Drawn before the window
    // opens: a template that cannot be read is reported to the caller and no
    // empty window is shown.
    QPageLayout paper = printPaper(manager);
    const QImage first = manager.RenderPage(current, PreviewDpi, paper);

    QDialog dialog(m_viewer->window());
    dialog.setObjectName(QStringLiteral("GIS_PrintPreviewWindow"));
    dialog.setWindowTitle(m_caption);
    auto* column = new QVBoxLayout(&dialog);
    auto* bar = new QHBoxLayout;
    auto* print = new QPushButton(QStringLiteral("印刷"), &dialog);
    print->setObjectName(QStringLiteral("btnPrint"));
    auto* setup = new QPushButton(QStringLiteral("プリンタの設定"), &dialog);
    setup->setObjectName(QStringLiteral("btnPrinterSetup"));
    auto* previous = new QPushButton(QStringLiteral("前のページ"), &dialog);
    auto* next = new QPushButton(QStringLiteral("次のページ"), &dialog);
    auto* pageLabel = new QLabel(&dialog);
    auto* paperLabel = new QLabel(&dialog);
    paperLabel->setObjectName(QStringLiteral("lblPaper"));
    auto* close = new QPushButton(QStringLiteral("閉じる"), &dialog);
    close->setObjectName(QStringLiteral("btnClose"));
    for (QWidget* w : {static_cast<QWidget*>(print), static_cast<QWidget*>(setup),
                       static_cast<QWidget*>(previous), static_cast<QWidget*>(next),
                       static_cast<QWidget*>(pageLabel), static_cast<QWidget*>(paperLabel)})
        bar->addWidget(w);
    bar->addStretch(1);
    bar->addWidget(close);
    column->addLayout(bar);
    auto* view = new TGIS_PrintPreviewWidget(&dialog);
    view->setObjectName(QStringLiteral("GIS_PrintPreview"));
    column->addWidget(view, 1);

    auto showPage = [&](int pageNo, const QImage& picture) {
        current = pageNo;
        view->SetPage(picture);
        pageLabel->setText(QStringLiteral("%1 / %2 ページ").arg(current).arg(pages));
        paperLabel->setText(paperCaption(manager, paper));
        previous->setEnabled(current > 1);
        next->setEnabled(current < pages);
    };
    auto turnTo = [&](int pageNo) {
        try {
            paper = printPaper(manager);
            showPage(pageNo, manager.RenderPage(pageNo, PreviewDpi, paper));
        } catch (const std::exception& error) {
            QMessageBox::critical(&dialog, QStringLiteral("エラー"),
                                  QString::fromUtf8(error.what()));
        }
    };
    showPage(current, first);
    QObject::connect(previous, &QPushButton::clicked, &dialog, [&] { turnTo(current - 1); });
    QObject::connect(next, &QPushButton::clicked, &dialog, [&] { turnTo(current + 1); });
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(print, &QPushButton::clicked, &dialog, [&] { printPages(&dialog, manager); });
    QObject::connect(setup, &QPushButton::clicked, &dialog, [&] {
        try {
            // The paper a PDF gets is shown when no printer is installed.
            if (GisPrinterSetup(&dialog, manager.PageLayout()))
                turnTo(current);
        } catch (const std::exception& error) {
            QMessageBox::critical(&dialog, QStringLiteral("エラー"),
                                  QString::fromUtf8(error.what()));
        }
    });

    // Sized to the screen as well: without a window manager "maximised" is only a wish.
    if (const QScreen* screen = m_viewer->screen())
        dialog.setGeometry(screen->availableGeometry());
    dialog.setWindowState(dialog.windowState() | Qt::WindowMaximized);
    if (shownHook())
        QTimer::singleShot(0, &dialog, [&dialog] {
            if (shownHook())
                shownHook()(&dialog);
        });
    dialog.exec();
}
