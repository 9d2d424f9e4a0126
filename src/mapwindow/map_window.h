#pragma once

// The two map windows: MDI children of the main window, each with a viewer,
// its legends and scale bar, an attribute page and a result page. One class
// carries the layout and every handler, told for window n (1 or 2, the other
// window being 3 - n); TfrmChildGIS1 and TfrmChildGIS2 only fix n and give
// the names other code uses for them.
//
// The handlers of the tool bar, the popup menu and the result page live in
// TMapWindowTools (mapwindow/map_tools.cpp), those of the mouse modes in
// mapwindow/mouse_modes.cpp; the aerial photos and the element search are
// reached through mapwindow/map_tool_hooks.h.

#include <QMdiSubWindow>
#include <QPoint>
#include <QPointer>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QProgressBar;
class QSplitter;
class QTableWidget;
class QTabWidget;
class QToolButton;
class TGIS_ControlLegend;
class TGIS_ControlScale;
class TGIS_ViewerWnd;

namespace platform {
class TStatusBar;
}

class TfrmChildGIS : public QMdiSubWindow {
    Q_OBJECT
public:
    // Builds window windowNo (1 or 2) inside area, visible, with its design
    // caption "GISウィンドウn"; FormCreate is run by the start-up afterwards.
    TfrmChildGIS(int windowNo, QMdiArea* area);
    ~TfrmChildGIS() override;

    // This window's number (1 or 2) and the other's.
    int windowNo() const { return m_windowNo; }
    int otherWindowNo() const { return 3 - m_windowNo; }
    // This window's viewer (GIS1 or GIS2).
    TGIS_ViewerWnd* Viewer() const { return m_viewer; }
    // The other map window, null while it does not exist.
    TfrmChildGIS* otherWindow() const;
    // The program is ending: the viewer draws nothing more until the window
    // goes. An opening under way ends without its redraw of everything it
    // read, which on a large layer would hold the end up.
    void StopDrawing();

    // Width of the legend panel PanelLayerAll in pixels as the splitter gives
    // it: at least 1 (closed); setting 0 or less closes the panel.
    int legendPanelWidth() const;
    void setLegendPanelWidth(int width);

    // --- Handlers ---------------------------------------------------------

    // Creation: drop registration, button size, the window's ini keys, the
    // command-line project (argument n) with its working layers, captions.
    // An error ends it at that step (the caller shows it).
    void FormCreate();
    // Destruction at program end: writes the window's ini keys (window 2
    // then releases the progress form). An error ends it (the caller shows it).
    void FormDestroy();
    // The window became the active MDI child: it drives the other from now on.
    void FormActivate();
    // A redraw of this viewer completed: copies its visible extent to the
    // other viewer when this window is the active one.
    void GISAfterUpdateEvent();
    // Progress of this viewer's long operation (pos of end); abort is never set.
    void GISBusyEvent(int pos, int end, bool& abort);
    // This viewer's visible extent changed: the automatic aerial photos.
    void GISVisibleExtentChangeEvent();
    // Opens a project file (command line, File menu, drop): stores the path
    // for the window, opens it in the viewer and adds the working layers.
    // With the automatic aerial photos on, the photos of the sheets in view
    // are attached as after any change of the view, also when the project
    // opens at the very view the window had (which changes no extent).
    // Errors of the opening pass to the caller.
    void OpenProject(const QString& path);
    // Files dropped on the window, full paths in the order the drop lists
    // them: projects open with working layers (and end the list), shapefiles
    // open without, other files are skipped; a failure shows
    // "<path>の読み込み時にエラーが発生" and ends the list.
    void WMDropFiles(const QStringList& fileNames);
    // Captions and widths of the nine captioned tool buttons: 70 pixels with
    // caption, or 35 pixels icon only when small.
    void SetViewingButtonSize(bool small);

    // --- Components (names as the rest of the program uses them) ----------

    QWidget* PanelMenu = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    QToolButton* bbtnLayerPanelChange = nullptr;
    QToolButton* bbtnCheckPlace = nullptr;
    QToolButton* bbtnSelectSingle = nullptr;
    QToolButton* bbtnFreeSelect = nullptr;
    QToolButton* bbtnZoomin = nullptr;
    QToolButton* bbtnZoomout = nullptr;
    QToolButton* bbtnAreazoomin = nullptr;
    QToolButton* bbtnAreazoominEx = nullptr;
    QToolButton* bbtnFullExtent = nullptr;
    QToolButton* bbtnPan = nullptr;
    QToolButton* bbtnSearch = nullptr;
    QToolButton* bbtnPrint = nullptr;

    // Panel 0: mouse position; panel 1: zoom text (also the other window's).
    platform::TStatusBar* StatusBar1 = nullptr;

    QSplitter* Splitter1 = nullptr;
    QWidget* PanelLayerAll = nullptr;
    QTabWidget* PageControlLegend = nullptr; // page 0 "レイヤー", page 1 "グループ"
    TGIS_ControlLegend* GIS_ControlLegendLayer = nullptr;
    TGIS_ControlLegend* GIS_ControlLegendGroup = nullptr;
    QTabWidget* PageControlAttr = nullptr; // page 0 "属性", page 1 "結果"
    QLineEdit* editLayerName = nullptr;
    QLineEdit* editLayerUID = nullptr;
    QTableWidget* StringGrid1 = nullptr;       // attribute grid, row 0 the header
    QComboBox* cmbResultDisplay = nullptr;     // 0 "シンプル", 1 "詳細"
    QComboBox* cmbDoWhenDoubleClick = nullptr; // the five double-click actions
    QComboBox* cmbScaleForSearch = nullptr;
    QTableWidget* StringGrid2 = nullptr; // result grid, row 0 the header
    platform::TStatusBar* StatusBar2 = nullptr;
    QWidget* PanelScale = nullptr;
    TGIS_ControlScale* GIS_ControlScale1 = nullptr;
    // Window 1's viewer sits in this panel; null in window 2.
    QWidget* PanelGIS = nullptr;

    // Corners of the print-area rectangle (client pixels of the viewer) and 1
    // while it is dragged.
    QPoint oldPos1;
    QPoint oldPos2;
    int operation_count = 0;

protected:
    // A map window is never closed by the user (no close box, no Ctrl+F4);
    // it goes only at program end.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildToolBar(QWidget* content);
    QWidget* buildLegendPanel();
    void buildAttributePage();
    void buildResultPage();

    bool eventFilter(QObject* watched, QEvent* event) override;

    const int m_windowNo;
    TGIS_ViewerWnd* m_viewer = nullptr;
    // The legend panel's width as set or dragged; a resize of the window
    // gives every change in size to the viewer and keeps this width.
    int m_legendWidth = 150;
};

class TfrmChildGIS1 : public TfrmChildGIS {
    Q_OBJECT
public:
    explicit TfrmChildGIS1(QMdiArea* area);
    TGIS_ViewerWnd* GIS1;
    void GIS1AfterUpdateEvent() { GISAfterUpdateEvent(); }
    void GIS1BusyEvent(int pos, int end, bool& abort) { GISBusyEvent(pos, end, abort); }
    void GIS1VisibleExtentChangeEvent() { GISVisibleExtentChangeEvent(); }
    void SetViewingButtonSize1(bool small) { SetViewingButtonSize(small); }
};

class TfrmChildGIS2 : public TfrmChildGIS {
    Q_OBJECT
public:
    explicit TfrmChildGIS2(QMdiArea* area);
    TGIS_ViewerWnd* GIS2;
    void GIS2AfterUpdateEvent() { GISAfterUpdateEvent(); }
    void GIS2BusyEvent(int pos, int end, bool& abort) { GISBusyEvent(pos, end, abort); }
    void GIS2VisibleExtentChangeEvent() { GISVisibleExtentChangeEvent(); }
    void SetViewingButtonSize2(bool small) { SetViewingButtonSize(small); }
};

// The two map windows; null before they are created and after they are gone.
inline QPointer<TfrmChildGIS1> frmChildGIS1;
inline QPointer<TfrmChildGIS2> frmChildGIS2;

// Map window windowNo: 1 gives frmChildGIS1, any other value frmChildGIS2.
TfrmChildGIS* MapWindow(int windowNo);

// The aerial-photo routine for the sheets in view of window 1 / 2
// (AttachSheetsInView1, AttachSheetsInView2), installed by the aerial-photo
// code; the extent-change handler calls it with the window's viewer and true
// while the window's automatic display option is checked. Null: nothing.
using AttachSheetsInViewHook = void (*)(TGIS_ViewerWnd* viewer, bool attach);
inline AttachSheetsInViewHook AttachSheetsInViewFor[2] = {nullptr, nullptr};
