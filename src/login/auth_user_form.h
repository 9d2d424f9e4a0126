#pragma once

#include <QDateTime>
#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace platform {
class TStatusBar;
}

// Writes the login result into the main window's status bar (panel 2).
using LoginResultWriter = std::function<void(const QString& text)>;

// The login box shown in front of the main window while auth_user.sqlite is
// present in the program folder. It keeps the main window hidden until a user
// name and password that match a row of the database are entered; its two
// buttons are the only ways out (a successful login, or ending the program).
class TfrmAuthUser : public QDialog {
    Q_OBJECT
public:
    // mainWindow: the window to keep hidden and to show after a successful
    // login (may be null: then only the box itself acts). writeLoginResult
    // receives the greeting; an empty function drops it. The box starts its
    // 3-second timer at once.
    TfrmAuthUser(QWidget* mainWindow, LoginResultWriter writeLoginResult);
    ~TfrmAuthUser() override;

    // Checks the typed user name and password against the database; on a
    // match writes the greeting, closes and releases the box and shows the
    // main window, else warns and leaves everything as it is.
    void bbtnOKClick();
    // Closes the main window, which ends the program, and the box with it.
    void bbtnCloseMainClick();
    // Hides the main window and brings the box back over its centre.
    void Timer1Timer();
    // True until a login succeeded or the program's end was asked for here.
    bool isPending() const { return !m_closing; }

    QLabel* Image1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* editUsername = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* maskeditPassword = nullptr;
    QPushButton* bbtnCloseMain = nullptr;
    QPushButton* bbtnOK = nullptr;
    platform::TStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    // Close requests from outside (the window manager, Alt+F4) are refused:
    // closing the box alone would leave the program running with its main
    // window hidden for good.
    void closeEvent(QCloseEvent* event) override;
    // Escape does not dismiss the box, for the same reason; only the box's
    // own close goes through.
    void reject() override;
    void showEvent(QShowEvent* event) override;

private:
    // Closes the box and releases it once the current event is handled.
    void closeAndRelease();

    QPointer<QWidget> m_mainWindow;
    LoginResultWriter m_writeLoginResult;
    bool m_closing = false;
    bool m_placed = false;
};

// The login box while it exists; null before start-up created it and after
// it was released.
extern QPointer<TfrmAuthUser> frmAuthUser;

// Creates and shows the login box (modeless, global frmAuthUser) when the file
// auth_user.sqlite exists in the program folder; returns it, or null when the
// file is absent (then there is no login).
TfrmAuthUser* ShowLoginIfDatabaseExists(QWidget* mainWindow, LoginResultWriter writeLoginResult);

// True while the login box waits for a login; the main window stays hidden
// meanwhile.
bool LoginPending();

// Centres box over mainWindow when their centres (outer bounds, screen pixels)
// differ by 10 pixels or more on either axis; smaller differences, or a null
// argument, leave the box where it is.
void KeepLoginBoxCentered(QWidget* box, const QWidget* mainWindow);

// The status-bar greeting: displayName followed by "様 認証されました:" and
// when as year/month/day hours:minutes:seconds (e.g. 2024/4/1 09:05:07).
QString FormatLoginGreeting(const QString& displayName, const QDateTime& when);
