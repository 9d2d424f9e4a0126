/*
 * Builds the main MDI frame with its menus, project dialog, hidden tiling actions and six-panel
 * status bar, and handles the menu commands. Opening a project goes through a replaceable dialog
 * runner, stores the chosen path for the window number and then opens the project in that map
 * window. The Window menu stores an arrangement index, which ArrangeWindows applies through
 * ActionListWindow and tileMapWindows; every resize applies it again. Showing is blocked while
 * HoldShowing is set or once the program's end was requested, and closing the frame requests that
 * end.
 */
#include "app/main_form.h"

#include "app/program_end.h"
#include "gis/viewer.h"
#include "login/auth_user_form.h"
#include "mapwindow/map_window.h"
#include "mapwindow/viewer_sync.h"
#include "mapwindow/window_state.h"
#include "platform/file_filter.h"
#include "platform/screen_area.h"
#include "platform/status_bar.h"
#include "settings/settings_form.h"
#include "update/update_check.h"
#include "update/version_form.h"
#include "util/progress_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>

namespace {

// Function-local static, so the runner outlives every call and setOpenDialogRunner can overwrite
// it through the returned reference; the default gives nothing when the dialog is rejected or no
// file is selected, else the first selected file.
TfrmMain::OpenDialogRunner& openDialogRunner() {
    static TfrmMain::OpenDialogRunner runner = [](QFileDialog& dialog) -> std::optional<QString> {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    };
    return runner;
}

// Gives each action and menu the object name of its field, so they can be looked up by name.
QAction* addItem(QMenu* menu, const char* name, const QString& caption) {
    QAction* action = menu->addAction(caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

QMenu* addMenu(QMenuBar* bar, const char* name, const QString& caption) {
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(QLatin1String(name));
    return menu;
}

} // namespace

void TfrmMain::setOpenDialogRunner(OpenDialogRunner runner) {
    openDialogRunner() = std::move(runner);
}

TfrmMain::TfrmMain(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("GIS Quenlow Synchronize"));

    ClientArea = new QMdiArea(this);
    ClientArea->setObjectName(QStringLiteral("ClientArea"));
    setCentralWidget(ClientArea);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    F1 = addMenu(MainMenu1, "F1", QStringLiteral("ファイル(&F)"));
    N11 = addItem(F1, "N11", QStringLiteral("プロジェクト１の読み込み(&1)"));
    N21 = addItem(F1, "N21", QStringLiteral("プロジェクト２の読み込み(&2)"));
    O1 = addMenu(MainMenu1, "O1", QStringLiteral("ウィンドウ(&W)"));
    V1 = addItem(O1, "V1", QStringLiteral("横に並べて表示(&H)"));
    S1 = addItem(O1, "S1", QStringLiteral("縦に並べて表示(&V)"));
    T1 = addMenu(MainMenu1, "T1", QStringLiteral("ツール(&T)"));
    O2 = addItem(T1, "O2", QStringLiteral("オプション(&O)"));
    H1 = addMenu(MainMenu1, "H1", QStringLiteral("ヘルプ(&H)"));
    V2 = addItem(H1, "V2", QStringLiteral("バージョン情報(&V)"));
    connect(N11, &QAction::triggered, this, &TfrmMain::N11Click);
    connect(N21, &QAction::triggered, this, &TfrmMain::N21Click);
    connect(V1, &QAction::triggered, this, &TfrmMain::V1Click);
    connect(S1, &QAction::triggered, this, &TfrmMain::S1Click);
    connect(O2, &QAction::triggered, this, &TfrmMain::O2Click);
    connect(V2, &QAction::triggered, this, &TfrmMain::V2Click);

    OpenDialogProject = new QFileDialog(this);
    OpenDialogProject->setObjectName(QStringLiteral("OpenDialogProject"));
    OpenDialogProject->setFileMode(QFileDialog::ExistingFile);
    OpenDialogProject->setAcceptMode(QFileDialog::AcceptOpen);
    platform::setWindowsFilter(*OpenDialogProject,
                               QStringLiteral("プロジェクトファイル(*.ttkprojectまたは*.ttkgp)|"
                                              "*.ttkproject;*.ttkgp|全てのファイル(*.*)|*.*"));

    // Disabled until executed with map windows present, as the standard
    // window actions are.
    WindowTileVertical1 = new QAction(this);
    WindowTileVertical1->setObjectName(QStringLiteral("WindowTileVertical1"));
    WindowTileVertical1->setEnabled(false);
    connect(WindowTileVertical1, &QAction::triggered, this, [this] { tileMapWindows(true); });
    WindowTileHorizontal1 = new QAction(this);
    WindowTileHorizontal1->setObjectName(QStringLiteral("WindowTileHorizontal1"));
    WindowTileHorizontal1->setEnabled(false);
    connect(WindowTileHorizontal1, &QAction::triggered, this, [this] { tileMapWindows(false); });
    // Position in this list is the index ArrangeWindows takes: V1 stores 0 and tiles side by side,
    // S1 stores 1 and tiles one above the other.
    ActionListWindow = {WindowTileVertical1, WindowTileHorizontal1};

    StatusBar1 = new platform::TStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    // Panel indexes follow the order of these calls; panel 0 is the one StatusBar1DblClick reads
    // and panel 2 the one the login result is written to.
    StatusBar1->addPanel(26, Qt::AlignCenter);
    StatusBar1->addPanel(380);
    StatusBar1->addPanel(240);
    StatusBar1->addPanel(250);
    StatusBar1->addPanel(100);
    StatusBar1->addPanel(40, Qt::AlignCenter, QStringLiteral("GQS"));
    connect(StatusBar1, &platform::TStatusBar::doubleClicked, this, &TfrmMain::StatusBar1DblClick);
    auto* statusHolder = statusBar();
    statusHolder->setSizeGripEnabled(false);
    statusHolder->addWidget(StatusBar1, 1);

    // Design client size; the size kept in the ini file replaces it later.
    PlaceOnScreen(QSize(1264, 965));
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate() {
    LoadingFromCommandLine = 0;
    SelectBuffersLayerName = QStringLiteral("_SelectMulti_Buffers");
    ScopeLayerName = QStringLiteral("_Generate_Scope");

    frmProgress = new TfrmProgress;
    const QString first = ParamStr(1);
    if (first.isEmpty() || !QFileInfo(first).isFile())
        HideProgress();

    ShowLoginIfDatabaseExists(this,
                              [this](const QString& text) { StatusBar1->setPanelText(2, text); });

    CheckForUpdate(
        [this](int panel, const QString& text) { StatusBar1->setPanelText(panel, text); }, this);
}

void TfrmMain::N11Click() {
    openProjectFromMenu(1);
}

void TfrmMain::N21Click() {
    openProjectFromMenu(2);
}

void TfrmMain::openProjectFromMenu(int windowNo) {
    const std::optional<QString> chosen = openDialogRunner()(*OpenDialogProject);
    if (!chosen)
        return;
    TfrmChildGIS* window = MapWindow(windowNo);
    // The path is stored before the window is looked up, so it is kept even when map window
    // windowNo does not exist; an exception from OpenProject skips ApplyWindowTitles.
    ProjectPath(windowNo) = *chosen;
    if (!window)
        return;
    window->OpenProject(*chosen);
    ApplyWindowTitles();
}

void TfrmMain::V1Click() {
    // Kept so that resizeEvent re-tiles the same way later.
    ArrangeIndex = 0;
    ArrangeWindows(0);
}

void TfrmMain::S1Click() {
    ArrangeIndex = 1;
    ArrangeWindows(1);
}

void TfrmMain::O2Click() {
    if (!frmSettings)
        return;
    frmSettings->show();
    frmSettings->raise();
    frmSettings->activateWindow();
}

void TfrmMain::V2Click() {
    ShowVersionBox(frmVersion);
}

void TfrmMain::StatusBar1DblClick() {
    StartUpdaterFromNotice(StatusBar1->panelText(0), this);
}

void TfrmMain::ArrangeWindows(int index) {
    if (!frmChildGIS1)
        return;
    // Window 1 is shown and made active first, even for an index outside 0..1.
    frmChildGIS1->show();
    ClientArea->setActiveSubWindow(frmChildGIS1);
    if (index < 0 || index >= ActionListWindow.size())
        return;
    QAction* action = ActionListWindow[index];
    // With no sub-windows the action stays disabled and QAction::trigger then does nothing, so
    // tiling runs only when there is something to tile.
    action->setEnabled(!ClientArea->subWindowList().isEmpty());
    action->trigger();
}

void TfrmMain::tileMapWindows(bool sideBySide) {
    // Window 1 first (left or top), then the others in creation order.
    QList<QMdiSubWindow*> windows;
    for (QMdiSubWindow* window : ClientArea->subWindowList(QMdiArea::CreationOrder))
        if (!window->isHidden() && !window->isMinimized())
            windows.append(window);
    // removeOne is true only when window 1 was among the visible ones, so a hidden or minimised
    // window 1 is not put back.
    if (frmChildGIS1 && windows.removeOne(frmChildGIS1))
        windows.prepend(frmChildGIS1);
    if (windows.isEmpty())
        return;
    // Cells are in the MDI area's own coordinates, starting at 0,0 and sized to its contents.
    const QRect area(QPoint(0, 0), ClientArea->contentsRect().size());
    const int count = static_cast<int>(windows.size());
    for (int i = 0; i < count; ++i) {
        QRect cell;
        if (sideBySide) {
            // Each edge comes from the shared boundary formula, so cells meet without gaps and the
            // last reaches the edge: width 1000 and three windows give edges 0, 333, 666, 1000,
            // widths 333, 333, 334.
            const int left = area.width() * i / count;
            const int right = area.width() * (i + 1) / count;
            cell = QRect(left, 0, right - left, area.height());
        } else {
            const int top = area.height() * i / count;
            const int bottom = area.height() * (i + 1) / count;
            cell = QRect(0, top, area.width(), bottom - top);
        }
        // showNormal first, so a maximised sub-window takes the cell's geometry.
        windows[i]->showNormal();
        windows[i]->setGeometry(cell);
    }
}

void TfrmMain::PlaceOnScreen(const QSize& size) {
    resize(size);
    platform::centreOnScreen(this);
}

void TfrmMain::setVisible(bool visible) {
    // Only showing is blocked; hiding always passes to QMainWindow, so show() calls made while
    // held are dropped, not queued.
    if (visible && (m_showingHeld || app::ProgramEndRequested()))
        return;
    QMainWindow::setVisible(visible);
}

void TfrmMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // A window manager adds its title bar and border only once the window is
    // mapped; the frame may then reach past the screen's edge.
    QTimer::singleShot(0, this, [this] { platform::keepOnScreen(this); });
}

void TfrmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Re-applies the last chosen arrangement; before map window 1 exists ArrangeWindows returns at
    // once.
    ArrangeWindows(ArrangeIndex);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // Closing the main window ends the program, whatever else is still open,
    // also while the start-up is still loading its projects. Not through
    // quit: that first asks every window to close and gives up when one
    // refuses, as the pending login box does.
    QMainWindow::closeEvent(event);
    // A close that was ignored leaves the program running.
    if (event->isAccepted())
        app::RequestProgramEnd();
}
