/*
 * Builds the fixed-size progress window and implements the free functions that drive the shared
 * instance frmProgress. The constructor lays out two labels and a bar on a 474 by 92 area, then
 * centres and shows the window. ShowProgress and HideProgress after that only change texts, the
 * bar and visibility, and pump the event queue each time so the change paints while the caller
 * keeps the GUI thread busy.
 */
#include "util/progress_form.h"

#include "platform/screen_area.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>

namespace {

// Sized in pixels, to match the label geometries, which are also in pixels.
QFont labelFont(const QString& family) {
    QFont font(family);
    font.setPixelSize(13);
    return font;
}

} // namespace

TfrmProgress::TfrmProgress(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmProgress"));
    setWindowTitle(QStringLiteral("進捗"));
    // The geometries below are laid out for exactly this size.
    setFixedSize(474, 92);

    labelTitle = new QLabel(QStringLiteral("しばらくお待ちください"), this);
    labelTitle->setObjectName(QStringLiteral("labelTitle"));
    // 18 pixels high, as designed, cut the foot of a 13-pixel CJK line.
    labelTitle->setGeometry(8, 8, 458, 22);
    labelTitle->setAlignment(Qt::AlignCenter);
    labelTitle->setFont(labelFont(QStringLiteral("ＭＳ Ｐゴシック")));
    labelTitle->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0);"));

    labelMessage = new QLabel(QStringLiteral("--"), this);
    labelMessage->setObjectName(QStringLiteral("labelMessage"));
    labelMessage->setGeometry(4, 38, 465, 22);
    labelMessage->setAlignment(Qt::AlignCenter);
    labelMessage->setFont(labelFont(QStringLiteral("ＭＳ Ｐ明朝")));
    labelMessage->setStyleSheet(QStringLiteral("color: rgb(0, 128, 255);"));

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // y = 92 - 17 - 2 = 73, so the 17-pixel bar ends at 90 with a 2-pixel margin at the bottom.
    ProgressBar1->setGeometry(2, 92 - 17 - 2, 470, 17);
    // This 0..100 range holds only until the first setBar replaces it.
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    // Centred before show(), so the window appears in its final place.
    platform::centreOnScreen(this);
    show();
}

void TfrmProgress::setBar(int position, int maximum) {
    // std::clamp needs lo <= hi, and this line guarantees it; for example setBar(5, 0) gives range
    // 0..1 with value 1, a full bar, and setBar(-3, 10) gives 0.
    maximum = std::max(maximum, 1);
    ProgressBar1->setRange(0, maximum);
    ProgressBar1->setValue(std::clamp(position, 0, maximum));
}

void TfrmProgress::Release() {
    hide();
}

void ShowProgress(const QString& title, const QString& message, int position, int maximum) {
    // frmProgress is a QPointer and turns null once the widget is destroyed, so a call after that
    // does nothing.
    if (!frmProgress)
        return;
    if (!title.isEmpty())
        frmProgress->labelTitle->setText(title);
    if (!message.isEmpty())
        frmProgress->labelMessage->setText(message);
    frmProgress->setBar(position, maximum);
    frmProgress->show();
    frmProgress->raise();
    // One pump lets the new texts and bar paint before the caller's long work continues.
    QCoreApplication::processEvents();
}

void HideProgress() {
    if (frmProgress)
        frmProgress->close();
    // The queue is pumped even when there is no form.
    QCoreApplication::processEvents();
}
