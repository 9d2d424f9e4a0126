#pragma once

// The main window: the MDI frame holding the two map windows, with the menus
// that open projects, arrange the windows and show the settings form and the
// About box, and the status bar several parts of the program write.

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QFileDialog;
class QMdiArea;
class QMenu;

namespace platform {
class TStatusBar;
}

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // Builds the frame (caption "GIS Quenlow Synchronize", client 1264 x 965,
    // centred on the screen), its menus and status bar; FormCreate is run by
    // the start-up afterwards.
    explicit TfrmMain(QWidget* parent = nullptr);
    ~TfrmMain() override;

    // --- Handlers ---------------------------------------------------------

    // Start-up work: working-layer names, the progress form (closed again when
    // the first argument names no existing file), the login box when
    // auth_user.sqlite is in the program folder, the start of the update
    // check (its answer is written to the status bar when it arrives).
    void FormCreate();
    // Nothing to do at shut-down.
    void FormDestroy() {}
    // File menu: open a project in map window 1 / 2 through OpenDialogProject.
    // A cancelled dialog changes nothing; an error of the opening leaves the
    // handler (ProjectPath1/2 already names the file).
    void N11Click();
    void N21Click();
    // Window menu: side by side (ArrangeIndex 0) / one above the other (1).
    void V1Click();
    void S1Click();
    // Tools menu: shows the settings form, modeless.
    void O2Click();
    // Help menu: the About box.
    void V2Click();
    // Double-click on the status bar: the updater when an update is marked.
    void StatusBar1DblClick();
    // Shows map window 1 in front (so it becomes the active one), then tiles
    // the map windows: index 0 side by side, 1 one above the other; other
    // indexes only show window 1. Nothing before map window 1 exists.
    void ArrangeWindows(int index);
    // Gives the window size (shrunk where the screen's available area is
    // smaller) and centres it on the screen by its real outer size, wholly
    // inside that area.
    void PlaceOnScreen(const QSize& size);
    // While held, showing the window does nothing. The start-up holds it while
    // it creates the other forms, whose project loading lets events through:
    // a login that succeeds meanwhile must not show a window whose other
    // forms do not exist yet; the start-up shows it once they do. Once the
    // program's end was asked for, showing does nothing either.
    void HoldShowing(bool hold) { m_showingHeld = hold; }

    void setVisible(bool visible) override;

    // --- Components -------------------------------------------------------

    QMdiArea* ClientArea = nullptr;
    QMenuBar* MainMenu1 = nullptr;
    QMenu* F1 = nullptr;
    QAction* N11 = nullptr;
    QAction* N21 = nullptr;
    QMenu* O1 = nullptr;
    QAction* V1 = nullptr;
    QAction* S1 = nullptr;
    QMenu* T1 = nullptr;
    QAction* O2 = nullptr;
    QMenu* H1 = nullptr;
    QAction* V2 = nullptr;
    // The project file dialog (filter for *.ttkproject and *.ttkgp, then all files).
    QFileDialog* OpenDialogProject = nullptr;
    // 0 WindowTileVertical1 (side by side), 1 WindowTileHorizontal1 (one above the other).
    QAction* WindowTileVertical1 = nullptr;
    QAction* WindowTileHorizontal1 = nullptr;
    QList<QAction*> ActionListWindow;
    // Six panels: 0 update mark, 1 one-line messages, 2 login result, 3 empty,
    // 4 active window, 5 fixed text.
    platform::TStatusBar* StatusBar1 = nullptr;

    // Runs the project dialog and gives the chosen file, or nothing when the
    // user cancelled. Replaceable (tests); the default shows the dialog modally.
    using OpenDialogRunner = std::function<std::optional<QString>(QFileDialog& dialog)>;
    static void setOpenDialogRunner(OpenDialogRunner runner);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openProjectFromMenu(int windowNo);
    void tileMapWindows(bool sideBySide);

    bool m_shownOnce = false;
    bool m_showingHeld = false;
};

// The main window; null before it is created and after it is gone.
inline QPointer<TfrmMain> frmMain;
