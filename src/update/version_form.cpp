/*
 * Builds the About box by hand and fixes its size to fit its contents. Rows are stacked under the
 * rows above them, so a taller fallback font cannot make them overlap. The maker name and home
 * page come from build-time macros that default to empty text, which leaves the web button without
 * a caption and without an action. ShowVersionBox refreshes the version label from the running
 * program's FileVersion before each show, and showEvent keeps the box on the screen. frmVersion is
 * a guarded pointer, so it reads as null before the box is created and after it is destroyed.
 */
#include "update/version_form.h"

#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/screen_area.h"
#include "util/mvlib.h"

#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

#ifndef QUENLOW_COMPANY_NAME_TEXT
// Empty when the build gives no company name; the web button then has no caption.
#define QUENLOW_COMPANY_NAME_TEXT ""
#endif
#ifndef QUENLOW_HOMEPAGE_URL_TEXT
// Empty when the build gives no home page; this gives an empty QUrl, which bbtnOpenWebsiteClick
// ignores.
#define QUENLOW_HOMEPAGE_URL_TEXT ""
#endif

QPointer<TfrmVersion> frmVersion;

namespace {

// Index 3 of the version-key table selects FileVersion.
constexpr quint8 kFileVersionKey = 3;

QFont pixelFont(const QStringList& families, int pixels, bool bold = false) {
    // A family list with no entries gives an empty family name here; setFamilies then lets later
    // names act as fallbacks when the first font is missing.
    QFont font(families.value(0));
    font.setFamilies(families);
    // A pixel size, rather than a point size, keeps the font's height in the same units as the
    // fixed pixel geometry below.
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

} // namespace

QString MakerCompanyName() {
    return QString::fromUtf8(QUENLOW_COMPANY_NAME_TEXT);
}

QUrl MakerHomePage() {
    return QUrl(QString::fromUtf8(QUENLOW_HOMEPAGE_URL_TEXT), QUrl::StrictMode);
}

TfrmVersion::TfrmVersion(QWidget* mainWindow, const QString& companyName, const QUrl& homePage)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::MSWindowsFixedSizeDialogHint),
      m_homePage(homePage) {
    setObjectName(QStringLiteral("frmVersion"));
    setWindowTitle(QStringLiteral("情報"));
    setModal(false);
    setFont(pixelFont({QStringLiteral("Tahoma")}, 11));

    Label4 = new QLabel(QStringLiteral("GIS Quenlow Synchronize"), this);
    Label4->setFont(pixelFont({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                               QStringLiteral("Noto Sans Mono CJK JP")},
                              24, true));
    Label4->move(24, 13);
    Label4->adjustSize();

    lblVersion = new QLabel(QStringLiteral("Ver.xx.xx.xx"), this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setFont(pixelFont({QStringLiteral("Tahoma")}, 13));
    QPalette red = lblVersion->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblVersion->setPalette(red);
    // The title's font here may be taller than the Windows one: each line is
    // placed under the one above it, and the box grows to hold them.
    const auto below = [](const QWidget* widget, int gap) {
        // geometry().bottom() is the last pixel row inside the widget, hence the +1; a label at y
        // 13 with height 30 has bottom 42, so a row placed below it with gap 0 starts at 43.
        return widget->geometry().bottom() + 1 + gap;
    };
    // The designed position is the minimum: if the title ends above row 38 the label still starts
    // at 38, and if the title's last row is 50 the label starts at 51.
    lblVersion->setGeometry(142, std::max(38, below(Label4, 0)), 180,
                            std::max(16, lblVersion->sizeHint().height()));

    Label1 = new QLabel(QStringLiteral("製造元"), this);
    Label1->adjustSize();

    bbtnOpenWebsite = new QPushButton(companyName, this);
    bbtnOpenWebsite->setObjectName(QStringLiteral("bbtnOpenWebsite"));
    bbtnOpenWebsite->setFont(pixelFont({QStringLiteral("メイリオ"), QStringLiteral("Meiryo")}, 13));
    QPalette blue = bbtnOpenWebsite->palette();
    blue.setColor(QPalette::ButtonText, Qt::blue);
    bbtnOpenWebsite->setPalette(blue);
    bbtnOpenWebsite->setGeometry(78, std::max(57, below(lblVersion, 3)), 231,
                                 std::max(25, bbtnOpenWebsite->sizeHint().height()));
    // Centres the caption on the button: for a button at y 57 with height 25 and a label height of
    // 13, the label goes to 57 + 6 = 63.
    Label1->move(34, bbtnOpenWebsite->y() + (bbtnOpenWebsite->height() - Label1->height()) / 2);
    // Without this, a focused web button would take the Enter key away from the close button,
    // which is the default.
    bbtnOpenWebsite->setAutoDefault(false);

    bbtnClose = new QPushButton(QStringLiteral("閉じる"), this);
    bbtnClose->setObjectName(QStringLiteral("bbtnClose"));
    bbtnClose->setIcon(style()->standardIcon(QStyle::SP_DialogOkButton));
    bbtnClose->setGeometry(106, below(bbtnOpenWebsite, 6), 119,
                           std::max(25, bbtnClose->sizeHint().height()));
    // Width is at least 339, or the title's right edge plus a 15-pixel margin; height is at least
    // 125, or 12 pixels below the close button.
    setFixedSize(std::max(339, Label4->geometry().right() + 1 + 15),
                 std::max(125, below(bbtnClose, 12)));
    bbtnClose->setDefault(true);

    // The close button, which has focus first as the default, comes before the web button in the
    // tab order.
    setTabOrder(bbtnClose, bbtnOpenWebsite);

    connect(bbtnClose, &QPushButton::clicked, this, &TfrmVersion::bbtnCloseClick);
    connect(bbtnOpenWebsite, &QPushButton::clicked, this, &TfrmVersion::bbtnOpenWebsiteClick);
}

void TfrmVersion::bbtnCloseClick() {
    hide();
}

void TfrmVersion::bbtnOpenWebsiteClick() {
    if (m_homePage.isValid() && !m_homePage.isEmpty())
        QDesktopServices::openUrl(m_homePage);
}

void TfrmVersion::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centred over the main window the first time only; afterwards the box
    // comes back where it was left. Over a main window reaching past the
    // screen's edge it stays on the screen.
    setAttribute(Qt::WA_Moved, true);
    // This runs after the base class's showEvent, so the clamp applies to the position the box is
    // actually shown at.
    platform::keepOnScreen(this);
}

void ShowVersionBox(TfrmVersion* box) {
    if (!box)
        return;
    QString version;
    try {
        // This throws when the table has no translation entry; the error then goes over the
        // parent, because the box itself is not shown.
        version = GetExeVersionValue(kFileVersionKey);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, platform::errorMessage(e),
                              box->parentWidget());
        return;
    }
    // Every NUL character in the table's value is dropped so none appears in the label.
    version.remove(QChar(0));
    box->lblVersion->setText(QStringLiteral("Ver ") + version);
    // show() alone would not bring an already visible box forward; raise and activateWindow bring
    // it to the front with the new text.
    box->show();
    box->raise();
    box->activateWindow();
}
