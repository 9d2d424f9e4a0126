/*
 * Puts up a login box above the application's main window, checks the typed user name and password
 * through LookupUser against a SQLite file in the program folder, and on success hands a greeting
 * to the caller's writer, releases the box and shows the main window. While the box is up, a
 * three-second timer hides the main window again and recentres the box on it. The box ignores
 * close requests and reject until closeAndRelease sets m_closing, so it goes away only through OK
 * or the quit button. ShowLoginIfDatabaseExists creates it only when the database file exists and
 * keeps it in frmAuthUser, which LoginPending reads.
 */
#include "login/auth_user_form.h"

#include "login/fdsqlitelib.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/screen_area.h"
#include "platform/status_bar.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>

// A QPointer turns null once the box is deleted, by deleteLater or along with the main window, so
// LoginPending never reads a freed box.
QPointer<TfrmAuthUser> frmAuthUser;

namespace {

const QString kDatabaseFileName = QStringLiteral("auth_user.sqlite");
constexpr int kTimerIntervalMs = 3000;
// Per-axis distance under which the box counts as centred: a box 8 px off on x and 3 px off on y
// is left where it is.
constexpr int kCentreTolerancePx = 10;

// Qt uses the first of these families that is installed, so the fields still get a monospace font
// where the first one is missing.
QFont gothicFont() {
    QFont font(QStringLiteral("ＭＳ ゴシック"));
    font.setFamilies({QStringLiteral("ＭＳ ゴシック"), QStringLiteral("MS Gothic"),
                      QStringLiteral("Noto Sans Mono CJK JP"), QStringLiteral("monospace")});
    font.setPixelSize(13);
    return font;
}

// The box's picture: a padlock, drawn once.
QPixmap padlockPicture() {
    QPixmap picture(57, 63);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(90, 90, 90), 6));
    painter.drawArc(QRectF(14, 4, 29, 34), 0, 180 * 16);
    painter.drawLine(QPointF(14, 21), QPointF(14, 28));
    painter.drawLine(QPointF(43, 21), QPointF(43, 28));
    painter.setPen(QPen(QColor(120, 90, 20), 2));
    painter.setBrush(QColor(230, 180, 40));
    painter.drawRoundedRect(QRectF(5, 27, 47, 33), 4, 4);
    painter.setBrush(QColor(60, 40, 0));
    painter.drawEllipse(QPointF(28.5, 40), 4, 4);
    painter.drawRect(QRectF(27, 42, 3, 10));
    return picture;
}

// Integer halving of the outer frame, title bar included: left 100 and width 475 give a centre x
// of 337.
QPoint outerCentre(const QWidget* widget) {
    const QRect frame = widget->frameGeometry();
    return {frame.left() + frame.width() / 2, frame.top() + frame.height() / 2};
}

// Puts widget's centre, reckoned as outerCentre does, on centre, so that a
// box just centred is found centred by the next check too.
void placeCentred(QWidget* widget, const QPoint& centre) {
    const QRect frame = widget->frameGeometry();
    widget->move(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
    platform::keepOnScreen(widget);
}

} // namespace

// Built without a parent so that it is its own top-level window and stays visible while the timer
// hides the main window; its lifetime is tied to the main window by the destroyed connection
// below.
TfrmAuthUser::TfrmAuthUser(QWidget* mainWindow, LoginResultWriter writeLoginResult)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_mainWindow(mainWindow), m_writeLoginResult(std::move(writeLoginResult)) {
    setObjectName(QStringLiteral("frmAuthUser"));
    setWindowTitle(QStringLiteral("ユーザー認証をしてください"));
    setFixedSize(474, 171);
    QFont formFont(QStringLiteral("Tahoma"));
    formFont.setPixelSize(11);
    setFont(formFont);
    setModal(false);

    Image1 = new QLabel(this);
    Image1->setGeometry(19, 19, 57, 63);
    Image1->setPixmap(padlockPicture());

    QPalette black = palette();
    black.setColor(QPalette::WindowText, Qt::black);
    black.setColor(QPalette::Text, Qt::black);

    Label1 = new QLabel(QStringLiteral("ユーザー名"), this);
    Label1->move(98, 29);
    editUsername = new QLineEdit(this);
    editUsername->setObjectName(QStringLiteral("editUsername"));
    editUsername->setGeometry(174, 26, 220, 21);

    Label2 = new QLabel(QStringLiteral("パスワード"), this);
    Label2->move(99, 69);
    maskeditPassword = new QLineEdit(this);
    maskeditPassword->setObjectName(QStringLiteral("maskeditPassword"));
    maskeditPassword->setGeometry(174, 65, 220, 21);
    maskeditPassword->setEchoMode(QLineEdit::Password);
    maskeditPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));

    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(editUsername),
                       static_cast<QWidget*>(Label2), static_cast<QWidget*>(maskeditPassword)}) {
        w->setFont(gothicFont());
        w->setPalette(black);
    }
    Label1->adjustSize();
    Label2->adjustSize();

    bbtnCloseMain = new QPushButton(QStringLiteral("終了する"), this);
    bbtnCloseMain->setObjectName(QStringLiteral("bbtnCloseMain"));
    bbtnCloseMain->setGeometry(94, 108, 75, 28);
    bbtnCloseMain->setAutoDefault(false);

    bbtnOK = new QPushButton(QStringLiteral("OK"), this);
    bbtnOK->setObjectName(QStringLiteral("bbtnOK"));
    bbtnOK->setGeometry(174, 108, 220, 29);
    bbtnOK->setDefault(true);

    StatusBar1 = new platform::TStatusBar(this);
    StatusBar1->setGeometry(0, 152, 474, 19);

    // Tab goes from OK to the user name, then the password, then the quit button.
    setTabOrder(bbtnOK, editUsername);
    setTabOrder(editUsername, maskeditPassword);
    setTabOrder(maskeditPassword, bbtnCloseMain);
    bbtnOK->setFocus();

    connect(bbtnOK, &QPushButton::clicked, this, &TfrmAuthUser::bbtnOKClick);
    connect(bbtnCloseMain, &QPushButton::clicked, this, &TfrmAuthUser::bbtnCloseMainClick);

    Timer1 = new QTimer(this);
    Timer1->setInterval(kTimerIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TfrmAuthUser::Timer1Timer);
    Timer1->start();

    // The application owns the box; it must not outlive the window it guards.
    if (mainWindow)
        connect(mainWindow, &QObject::destroyed, this, [this] { delete this; });
}

TfrmAuthUser::~TfrmAuthUser() = default;

// LookupUser must return 1 to count as a match; any other result only warns and leaves the box
// open for another try, and an exception shows its message with the box left open as well.
void TfrmAuthUser::bbtnOKClick() {
    const QString dbPath = platform::programFolder() + kDatabaseFileName;
    QString displayName;
    int result = -1;
    try {
        result = LookupUser(dbPath, editUsername->text(), maskeditPassword->text(), displayName);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, platform::errorMessage(e), this);
        return;
    }
    if (result != 1) {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("ユーザー名またはパスワードが異なっているようです"),
                              this);
        return;
    }
    if (m_writeLoginResult)
        m_writeLoginResult(FormatLoginGreeting(displayName, QDateTime::currentDateTime()));
    // The password field is cleared before the box is released.
    maskeditPassword->clear();
    // Stops the timer before the main window is shown, otherwise the next tick would hide it
    // again; deleteLater keeps this object alive for the following line.
    closeAndRelease();
    if (m_mainWindow)
        m_mainWindow->show();
}

// When the main window refuses to close, the box stays up; without a main window the box just
// closes.
void TfrmAuthUser::bbtnCloseMainClick() {
    if (m_mainWindow && !m_mainWindow->close())
        return;
    closeAndRelease();
}

// Keeps the main window hidden for as long as the timer runs, in case other code shows it while
// the login is pending.
void TfrmAuthUser::Timer1Timer() {
    if (!m_mainWindow)
        return;
    m_mainWindow->hide();
    KeepLoginBoxCentered(this, m_mainWindow);
}

// Only a close started by closeAndRelease, which sets m_closing first, gets through; every other
// close request is ignored.
void TfrmAuthUser::closeEvent(QCloseEvent* event) {
    if (!m_closing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TfrmAuthUser::reject() {
    if (m_closing)
        QDialog::reject();
}

// Runs only on the first show, centring the box on the available area of the main window's screen,
// or of the primary screen when there is no main window.
void TfrmAuthUser::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (m_placed)
        return;
    m_placed = true;
    QScreen* screen = m_mainWindow ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
    if (screen)
        placeCentred(this, screen->availableGeometry().center());
    bbtnOK->setFocus();
}

void TfrmAuthUser::closeAndRelease() {
    // Has to be set before close(), or closeEvent would ignore the request.
    m_closing = true;
    Timer1->stop();
    close();
    deleteLater();
}

// Returns nullptr when the database is missing or is not a regular file, so no login is asked for.
TfrmAuthUser* ShowLoginIfDatabaseExists(QWidget* mainWindow, LoginResultWriter writeLoginResult) {
    const QFileInfo database(platform::programFolder() + kDatabaseFileName);
    if (!database.exists() || !database.isFile())
        return nullptr;
    frmAuthUser = new TfrmAuthUser(mainWindow, std::move(writeLoginResult));
    frmAuthUser->show();
    return frmAuthUser;
}

bool LoginPending() {
    return frmAuthUser && frmAuthUser->isPending();
}

// Moves the box only when it is 10 px or more off centre on either axis, so it is not nudged again
// on every tick after being placed.
void KeepLoginBoxCentered(QWidget* box, const QWidget* mainWindow) {
    if (!box || !mainWindow)
        return;
    const QPoint boxCentre = outerCentre(box);
    const QPoint mainCentre = outerCentre(mainWindow);
    if (std::abs(boxCentre.x() - mainCentre.x()) < kCentreTolerancePx &&
        std::abs(boxCentre.y() - mainCentre.y()) < kCentreTolerancePx)
        return;
    placeCentred(box, mainCentre);
}

// The date has no leading zeros on month or day, and the time is two-digit hours, minutes and
// seconds.
QString FormatLoginGreeting(const QString& displayName, const QDateTime& when) {
    return QStringLiteral("%1様 認証されました:%2")
        .arg(displayName, when.toString(QStringLiteral("yyyy/M/d hh:mm:ss")));
}
