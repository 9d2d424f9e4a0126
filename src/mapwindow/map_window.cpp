/*
 * Builds one of the two map windows: a tool bar, a legend panel (layer and group legends,
 * attribute and result pages, scale bar) beside the viewer, and a status bar. It also handles
 * start-up loading, saving settings, dropped files and keeping the two viewers' extents in step.
 * The constructor creates every widget and binds the legends and scale bar to the viewer, then
 * calls buildMapTools, which relies on them all existing. FormCreate then loads the saved settings
 * and opens the project named on the command line. State shared across windows (ActiveWindowNo,
 * LoadingFromCommandLine, extentCopyInProgress) decides which window pushes its view to the other
 * and where loading progress is shown.
 */
#include "mapwindow/map_window.h"

#include "app/main_form.h"
#include "app/program_end.h"
#include "gis/legend.h"
#include "gis/scale_bar.h"
#include "gis/viewer.h"
#include "mapwindow/map_tools.h"
#include "mapwindow/viewer_sync.h"
#include "mapwindow/window_state.h"
#include "platform/drop_down.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/status_bar.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"
#include "settings/window_ini.h"
#include "util/progress_form.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QProgressBar>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Set while one viewer's extent is being copied to the other, so that a
// redraw the copy runs synchronously (or one pumped from the event queue in
// the middle of it) never copies back.
bool extentCopyInProgress = false;

// Fills cmbScaleForSearch in the order listed, from the largest scale to the smallest.
const QStringList kFixedScales = {
    QStringLiteral("1:100"),   QStringLiteral("1:250"),    QStringLiteral("1:500"),
    QStringLiteral("1:600"),   QStringLiteral("1:1000"),   QStringLiteral("1:2500"),
    QStringLiteral("1:5000"),  QStringLiteral("1:10000"),  QStringLiteral("1:25000"),
    QStringLiteral("1:50000"), QStringLiteral("1:100000"),
};

// Both windows load and save their settings through this same path, with window 1 and window 2
// using their own load and save calls.
QString iniPath() {
    return platform::programFolder() + QStringLiteral("quenlow_sync.ini");
}

// The extension from the last dot of the file name, ASCII letters in capitals.
QString upperExtension(const QString& path) {
    // Only the file name is searched, so a dot in a folder name is never taken: "C:\maps.v2\Sheet"
    // has no extension, while "Map.ttkgp" gives ".TTKGP". Full-width letters are left as they are.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    QString ext = dot < 0 ? QString() : name.mid(dot);
    for (QChar& c : ext)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    return ext;
}

// The comparison is case-sensitive, so callers pass the result of upperExtension.
bool isProjectExtension(const QString& ext) {
    return ext == QLatin1String(".TTKGP") || ext == QLatin1String(".TTKLS") ||
           ext == QLatin1String(".TTKPROJECT");
}

// The 39-pixel height fills the tool bar exactly: PanelMenu is 41 high with 1-pixel margins. An
// empty hint leaves the button with no tooltip, as window 2's bbtnAreazoomin has.
QToolButton* makeToolButton(QWidget* parent, QHBoxLayout* row, const char* name, int width,
                            const QString& hint) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(width, 39);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (!hint.isEmpty())
        button->setToolTip(hint);
    row->addWidget(button);
    return button;
}

// A caption of two lines ("ズーム" over "Ex") under the icon needs more height
// than the Windows font took: the button's font shrinks until every line fits,
// and where two lines cannot fit at a readable size they are joined into one.
void fitCaption(QToolButton* button, const QString& caption) {
    constexpr qreal smallest = 7.0; // points
    const QFont base = button->parentWidget() ? button->parentWidget()->font() : button->font();
    // The room left for text is the button less 6 pixels of frame, less the icon and a 2-pixel
    // gap. For example, with a 16-pixel icon a 39-pixel button leaves 39 − 6 − 18 = 15 pixels.
    const int iconHeight = button->icon().isNull() ? 0 : button->iconSize().height() + 2;
    const int height = button->height() - 6 - iconHeight;
    const int width = button->width() - 6;
    const auto fits = [&](const QFont& font, const QStringList& lines) {
        const QFontMetrics metrics(font);
        if (metrics.lineSpacing() * lines.size() > height)
            return false;
        for (const QString& line : lines)
            if (metrics.horizontalAdvance(line) > width)
                return false;
        return true;
    };
    const auto shrink = [&](const QStringList& lines) {
        QFont font = base;
        // The font steps down by half a point and never goes below 7. From 9 points it tries 8.5,
        // 8, 7.5 and 7, and then stops even if the text still does not fit.
        while (!fits(font, lines) && font.pointSizeF() - 0.5 >= smallest)
            font.setPointSizeF(font.pointSizeF() - 0.5);
        return font;
    };
    QStringList lines = caption.split(QLatin1Char('\n'));
    QFont font = base;
    // A font sized in pixels reports a point size of -1, so it is kept unshrunk. An empty caption
    // (small buttons) keeps the base font and clears the text.
    if (!caption.isEmpty() && base.pointSizeF() > 0) {
        font = shrink(lines);
        // The caption "ズーム\nEx" becomes "ズームEx" on one line when the two lines overflow even at 7
        // points, and the single line is then shrunk again.
        if (!fits(font, lines) && lines.size() > 1) {
            lines = QStringList{lines.join(QString())};
            font = shrink(lines);
        }
    }
    button->setFont(font);
    button->setText(lines.join(QLatin1Char('\n')));
}

QTableWidget* makeGrid(QWidget* parent, const char* name, const QStringList& header) {
    // The headers are hidden, so row 0 holds the header texts as ordinary cells, and data is
    // written from row 1.
    auto* grid = new QTableWidget(2, static_cast<int>(header.size()), parent);
    grid->setObjectName(QLatin1String(name));
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    // The last column (the value, the hit's text) takes the room left over.
    grid->horizontalHeader()->setStretchLastSection(true);
    // A stretched header keeps sections at its minimum size; the result grid
    // hides its first columns with a width of 0.
    grid->horizontalHeader()->setMinimumSectionSize(0);
    for (int column = 0; column < header.size(); ++column)
        grid->setItem(0, column, new QTableWidgetItem(header[column]));
    return grid;
}

} // namespace

// Any number other than 1 gives window 2. Either pointer may be null before its window is created.
TfrmChildGIS* MapWindow(int windowNo) {
    if (windowNo == 1)
        return frmChildGIS1.data();
    return frmChildGIS2.data();
}

TfrmChildGIS::TfrmChildGIS(int windowNo, QMdiArea* area) : m_windowNo(windowNo) {
    setObjectName(QStringLiteral("frmChildGIS%1").arg(windowNo));
    // No border icons: the user can neither close nor minimise a map window.
    setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // closeEvent also ignores every close, so the window lives as long as the program does.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("GISウィンドウ%1").arg(windowNo));

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildToolBar(content);
    column->addWidget(PanelMenu);

    Splitter1 = new QSplitter(Qt::Horizontal, content);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    Splitter1->setChildrenCollapsible(true);
    Splitter1->addWidget(buildLegendPanel());

    // The viewer is made without a parent; the layout or splitter it is added to takes it over.
    m_viewer = new TGIS_ViewerWnd;
    m_viewer->setObjectName(QStringLiteral("GIS%1").arg(windowNo));
    m_viewer->SetDelayedUpdate(100);
    m_viewer->SetProgressiveUpdate(25);
    m_viewer->setAutoFillBackground(true);
    QPalette palette = m_viewer->palette();
    palette.setColor(QPalette::Window, Qt::white);
    m_viewer->setPalette(palette);
    // Only window 1 wraps its viewer in PanelGIS; window 2 puts the viewer straight into the
    // splitter.
    if (windowNo == 1) {
        PanelGIS = new QWidget;
        PanelGIS->setObjectName(QStringLiteral("PanelGIS"));
        auto* panelLayout = new QVBoxLayout(PanelGIS);
        panelLayout->setContentsMargins(0, 0, 0, 0);
        panelLayout->addWidget(m_viewer);
        Splitter1->addWidget(PanelGIS);
    } else {
        Splitter1->addWidget(m_viewer);
    }
    // Never collapsed to nothing: a closed legend panel is 1 pixel wide, the
    // same however it was closed, so that opening and closing it gives the
    // map back its width.
    Splitter1->setCollapsible(0, false);
    // When the splitter resizes, the map takes all of the change and the legend panel keeps its
    // width.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The event filter and the splitterMoved handler together keep m_legendWidth, the width the
    // user last chose, so that every resize restores it.
    Splitter1->installEventFilter(this);
    connect(Splitter1, &QSplitter::splitterMoved, this,
            [this] { m_legendWidth = Splitter1->sizes().value(0); });
    column->addWidget(Splitter1, 1);

    StatusBar1 = new platform::TStatusBar(content);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->addPanel(200);
    StatusBar1->addPanel(50);
    column->addWidget(StatusBar1);
    setWidget(content);
    area->addSubWindow(this);

    // The legends and the scale bar can be bound only now that the viewer exists; the destructor
    // unbinds them in the opposite order.
    GIS_ControlLegendLayer->SetGIS_Viewer(m_viewer);
    GIS_ControlLegendGroup->SetGIS_Viewer(m_viewer);
    GIS_ControlScale1->SetGIS_Viewer(m_viewer);

    connect(m_viewer, &TGIS_ViewerWnd::AfterUpdateEvent, this, [this] { GISAfterUpdateEvent(); });
    // The abort flag is passed on, but GISBusyEvent never sets it, so no operation is cancelled
    // from here.
    connect(m_viewer, &TGIS_ViewerWnd::BusyEvent, this,
            [this](QObject*, int pos, int end, bool& abort) { GISBusyEvent(pos, end, abort); });
    connect(m_viewer, &TGIS_ViewerWnd::VisibleExtentChangeEvent, this,
            [this] { GISVisibleExtentChangeEvent(); });
    // Records passed over while opening are told the way a failed opening is: one box.
    connect(m_viewer, &TGIS_ViewerWnd::OpenWarningEvent, this,
            [](QObject*, const QString& message) {
                platform::showMessage(platform::MessageKind::Warning, message);
            });
    // Activation fires for every subwindow of the area; only activating this window makes it the
    // active map window.
    connect(area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (window == this)
            FormActivate();
    });

    // The settings form gets a callback rather than the path itself, so it always reads the
    // project path current at the moment of the call.
    if (frmSettings)
        frmSettings->setMapWindow(windowNo, this, [windowNo] { return ProjectPath(windowNo); });
    // Tool bar, popup menu, mouse modes, wheel zoom and result page.
    buildMapTools(*this);
    platform::keepDropDownItemsWhole(this);
    resize(600, 500);
    show();
}

TfrmChildGIS::~TfrmChildGIS() {
    // The legends and the scale bar go after the viewer; unbind them first.
    GIS_ControlLegendLayer->SetGIS_Viewer(nullptr);
    GIS_ControlLegendGroup->SetGIS_Viewer(nullptr);
    GIS_ControlScale1->SetGIS_Viewer(nullptr);
}

void TfrmChildGIS::StopDrawing() {
    // Never unlocked: the viewer goes with the window, locked, so the view an
    // opening sets meanwhile is neither drawn nor reported (no photos attached
    // for it). A second call only counts one more lock.
    m_viewer->Lock();
}

// Null when the other window has not been created yet; callers check for it.
TfrmChildGIS* TfrmChildGIS::otherWindow() const {
    return MapWindow(otherWindowNo());
}

void TfrmChildGIS::buildToolBar(QWidget* content) {
    PanelMenu = new QWidget(content);
    PanelMenu->setObjectName(QStringLiteral("PanelMenu"));
    PanelMenu->setFixedHeight(41);
    auto* row = new QHBoxLayout(PanelMenu);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);

    ProgressBar1 = new QProgressBar(PanelMenu);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedWidth(150);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->hide();
    row->addWidget(ProgressBar1);

    // The two windows differ only in the hints of bbtnCheckPlace and bbtnAreazoomin.
    const bool first = m_windowNo == 1;
    bbtnLayerPanelChange = makeToolButton(PanelMenu, row, "bbtnLayerPanelChange", 32,
                                          QStringLiteral("レイヤーパネル"));
    bbtnCheckPlace =
        makeToolButton(PanelMenu, row, "bbtnCheckPlace", 32,
                       first ? QStringLiteral("選択") : QStringLiteral("シンクロスタンプ"));
    bbtnSelectSingle =
        makeToolButton(PanelMenu, row, "bbtnSelectSingle", 70, QStringLiteral("選択"));
    bbtnFreeSelect =
        makeToolButton(PanelMenu, row, "bbtnFreeSelect", 34, QStringLiteral("要素選択をやめます"));
    bbtnZoomin = makeToolButton(PanelMenu, row, "bbtnZoomin", 70, QStringLiteral("拡大"));
    bbtnZoomout = makeToolButton(PanelMenu, row, "bbtnZoomout", 70, QStringLiteral("縮小"));
    bbtnAreazoomin = makeToolButton(PanelMenu, row, "bbtnAreazoomin", 70,
                                    first ? QStringLiteral("ズーム") : QString());
    bbtnAreazoominEx = makeToolButton(PanelMenu, row, "bbtnAreazoominEx", 70,
                                      QStringLiteral("マウスドラッグで拡大縮小"));
    bbtnFullExtent =
        makeToolButton(PanelMenu, row, "bbtnFullExtent", 70, QStringLiteral("全画面表示"));
    bbtnPan = makeToolButton(PanelMenu, row, "bbtnPan", 70, QStringLiteral("パンニング"));
    bbtnSearch = makeToolButton(PanelMenu, row, "bbtnSearch", 70, QStringLiteral("検索"));
    bbtnPrint = makeToolButton(PanelMenu, row, "bbtnPrint", 70, QStringLiteral("印刷"));
    // The stretch keeps the buttons packed at the left whatever the window's width.
    row->addStretch(1);
}

QWidget* TfrmChildGIS::buildLegendPanel() {
    PanelLayerAll = new QWidget;
    PanelLayerAll->setObjectName(QStringLiteral("PanelLayerAll"));
    // The splitter would hold the panel at its controls' smallest width; with
    // a minimum of 1 pixel it takes exactly the width asked for (230 open, 1
    // closed), and the controls are laid out to fit 230.
    PanelLayerAll->setMinimumWidth(1);
    auto* column = new QVBoxLayout(PanelLayerAll);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    PageControlLegend = new QTabWidget(PanelLayerAll);
    PageControlLegend->setObjectName(QStringLiteral("PageControlLegend"));
    PageControlLegend->setMinimumWidth(0);
    const TGIS_ControlLegendOptions options =
        TGIS_ControlLegendOption::AllowMove | TGIS_ControlLegendOption::AllowActive |
        TGIS_ControlLegendOption::AllowExpand | TGIS_ControlLegendOption::AllowSelect |
        TGIS_ControlLegendOption::ShowSubLayers;
    GIS_ControlLegendLayer = new TGIS_ControlLegend;
    GIS_ControlLegendLayer->setObjectName(QStringLiteral("GIS_ControlLegendLayer"));
    GIS_ControlLegendLayer->SetMode(TGIS_ControlLegendMode::Layers);
    GIS_ControlLegendLayer->SetOptions(options);
    GIS_ControlLegendGroup = new TGIS_ControlLegend;
    GIS_ControlLegendGroup->setObjectName(QStringLiteral("GIS_ControlLegendGroup"));
    GIS_ControlLegendGroup->SetMode(TGIS_ControlLegendMode::Groups);
    // Only window 1's group legend also allows changing parameter visibility from the legend.
    GIS_ControlLegendGroup->SetOptions(
        m_windowNo == 1 ? options | TGIS_ControlLegendOption::AllowParamsVisible : options);
    PageControlLegend->addTab(GIS_ControlLegendLayer, QStringLiteral("レイヤー"));
    PageControlLegend->addTab(GIS_ControlLegendGroup, QStringLiteral("グループ"));
    column->addWidget(PageControlLegend, 1);

    PageControlAttr = new QTabWidget(PanelLayerAll);
    PageControlAttr->setObjectName(QStringLiteral("PageControlAttr"));
    PageControlAttr->setMinimumWidth(0);
    buildAttributePage();
    buildResultPage();
    column->addWidget(PageControlAttr, 1);

    PanelScale = new QWidget(PanelLayerAll);
    PanelScale->setObjectName(QStringLiteral("PanelScale"));
    auto* scaleLayout = new QVBoxLayout(PanelScale);
    scaleLayout->setContentsMargins(0, 0, 0, 0);
    scaleLayout->addStretch(1);
    GIS_ControlScale1 = new TGIS_ControlScale(PanelScale);
    GIS_ControlScale1->setObjectName(QStringLiteral("GIS_ControlScale1"));
    GIS_ControlScale1->SetUnitsEPSG(904201);
    GIS_ControlScale1->SetTransparent(false);
    scaleLayout->addWidget(GIS_ControlScale1);
    column->addWidget(PanelScale);
    return PanelLayerAll;
}

void TfrmChildGIS::buildAttributePage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(2, 2, 2, 2);
    // Both boxes show their text in red.
    for (QLineEdit** edit : {&editLayerName, &editLayerUID}) {
        *edit = new QLineEdit(page);
        (*edit)->setStyleSheet(QStringLiteral("color: red;"));
        column->addWidget(*edit);
    }
    editLayerName->setObjectName(QStringLiteral("editLayerName"));
    editLayerUID->setObjectName(QStringLiteral("editLayerUID"));
    StringGrid1 =
        makeGrid(page, "StringGrid1", {QStringLiteral("(項目)"), QStringLiteral("(内容)")});
    column->addWidget(StringGrid1, 1);
    PageControlAttr->addTab(page, QStringLiteral("属性"));
}

void TfrmChildGIS::buildResultPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(2, 2, 2, 2);

    // cmbResultDisplay above cmbDoWhenDoubleClick rather than beside it: the
    // longest action ("ジャンプ&ハイライト&フラッシュ") needs the whole width of
    // a panel opened to 230 pixels.
    auto* choices = new QVBoxLayout;
    cmbResultDisplay = new QComboBox(page);
    cmbResultDisplay->setObjectName(QStringLiteral("cmbResultDisplay"));
    cmbResultDisplay->addItems({QStringLiteral("シンプル"), QStringLiteral("詳細")});
    cmbDoWhenDoubleClick = new QComboBox(page);
    cmbDoWhenDoubleClick->setObjectName(QStringLiteral("cmbDoWhenDoubleClick"));
    cmbDoWhenDoubleClick->addItems({QStringLiteral("属性表示"), QStringLiteral("ハイライト"),
                                    QStringLiteral("ハイライト&フラッシュ"),
                                    QStringLiteral("ジャンプ&ハイライト"),
                                    QStringLiteral("ジャンプ&ハイライト&フラッシュ")});
    choices->addWidget(cmbResultDisplay, 0, Qt::AlignLeft);
    choices->addWidget(cmbDoWhenDoubleClick);
    column->addLayout(choices);

    auto* scaleRow = new QHBoxLayout;
    scaleRow->addWidget(new QLabel(QStringLiteral("検索後の表示縮尺"), page));
    cmbScaleForSearch = new QComboBox(page);
    cmbScaleForSearch->setObjectName(QStringLiteral("cmbScaleForSearch"));
    cmbScaleForSearch->setEditable(true);
    cmbScaleForSearch->addItems(kFixedScales);
    // "1:1000" is one of the listed scales, so it becomes the selected item, not just edited text.
    cmbScaleForSearch->setCurrentText(QStringLiteral("1:1000"));
    scaleRow->addWidget(cmbScaleForSearch, 1);
    column->addLayout(scaleRow);

    StringGrid2 =
        makeGrid(page, "StringGrid2",
                 {QStringLiteral("レイヤー"), QStringLiteral("要素ID"), QStringLiteral("情報")});
    // The layer and uid columns get fixed widths and the text column stretches. Setting a width to
    // 0 hides a column, as the result display choice does.
    StringGrid2->setColumnWidth(0, 87);
    StringGrid2->setColumnWidth(1, 124);
    StringGrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    column->addWidget(StringGrid2, 1);

    StatusBar2 = new platform::TStatusBar(page);
    StatusBar2->setObjectName(QStringLiteral("StatusBar2"));
    column->addWidget(StatusBar2);
    PageControlAttr->addTab(page, QStringLiteral("結果"));
}

int TfrmChildGIS::legendPanelWidth() const {
    // What the splitter gives the panel, which is what the user sees.
    return Splitter1->sizes().value(0, m_legendWidth);
}

void TfrmChildGIS::setLegendPanelWidth(int width) {
    // A negative width is stored as 0.
    m_legendWidth = std::max(width, 0);
    const int total = Splitter1->width() - Splitter1->handleWidth();
    // Example: a splitter 800 wide with a 5-pixel handle has 795 to share, so a width of 230 gives
    // sizes {230, 565}. The map is never given less than 1 pixel.
    Splitter1->setSizes({m_legendWidth, std::max(total - m_legendWidth, 1)});
}

bool TfrmChildGIS::eventFilter(QObject* watched, QEvent* event) {
    // Reapplying the stored width on every resize keeps the panel at the user's width, so that
    // growing or shrinking the window changes only the map's width.
    if (watched == Splitter1 && event->type() == QEvent::Resize)
        setLegendPanelWidth(m_legendWidth);
    return QMdiSubWindow::eventFilter(watched, event);
}

// --- Handlers ---------------------------------------------------------------

void TfrmChildGIS::FormCreate() {
    setAcceptDrops(true);
    // Sized before anything that may fail, so that the tool bar is usable
    // whatever the start-up project does.
    SetViewingButtonSize(frmSettings->radiogrpViewingButtonSize->itemIndex() != 0);

    if (m_windowNo == 1)
        LoadWindow1Settings(iniPath());
    else
        LoadWindow2Settings(iniPath());

    {
        // Window 2 ends the start-up loading: the progress form goes also when
        // only window 1 had a project to open, and when a project fails to load.
        const auto endOfLoading = qScopeGuard([this] {
            if (m_windowNo == 2)
                HideProgress();
        });
        // An end asked for earlier in the start-up (the progress reports of
        // window 1's loading let the login box's exit through) leaves the
        // project unopened.
        const QString argument = ParamStr(m_windowNo);
        // The argument must name an existing file; an empty argument or a folder leaves the window
        // empty.
        if (!argument.isEmpty() && QFileInfo(argument).isFile() && !app::ProgramEndRequested()) {
            // While the project opens, LoadingFromCommandLine is 1, so GISBusyEvent reports to the
            // progress form. The old value comes back afterwards, even if opening throws.
            QScopedValueRollback<int> loading(LoadingFromCommandLine, 1);
            OpenProject(argument);
        }
    }

    ApplyWindowTitles();
}

void TfrmChildGIS::FormDestroy() {
    if (m_windowNo == 1) {
        // Window 2's save is also the point where the progress form is released, since window 2 is
        // the one that ended the loading.
        SaveWindow1Settings(iniPath());
    } else {
        SaveWindow2Settings(iniPath());
        if (frmProgress)
            frmProgress->Release();
    }
}

void TfrmChildGIS::OpenProject(const QString& path) {
    // The path is recorded before opening, so it is kept even when Open throws.
    ProjectPath(m_windowNo) = path;
    m_viewer->Open(path);
    // The scope layers are added after the project is open.
    CreateScopeLayers(m_viewer, SelectBuffersLayerName, ScopeLayerName);
}

void TfrmChildGIS::FormActivate() {
    ActiveWindowNo = m_windowNo;
    if (frmMain)
        frmMain->StatusBar1->setPanelText(4, QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:") +
                                                 QString::number(m_windowNo));
}

void TfrmChildGIS::GISAfterUpdateEvent() {
    // Only the active window pushes its view. While a copy is running, the other viewer's own
    // AfterUpdate returns here instead of copying back.
    if (ActiveWindowNo != m_windowNo || extentCopyInProgress)
        return;
    TfrmChildGIS* other = otherWindow();
    if (!other)
        return;
    // The flag is restored when the function leaves, whether it returns normally or throws.
    QScopedValueRollback<bool> copying(extentCopyInProgress, true);
    SyncVisibleExtent(m_viewer, other->Viewer());
    // The other window's status bar shows zoom information taken from this viewer.
    ShowZoomInfo(other->StatusBar1, m_viewer);
}

void TfrmChildGIS::GISBusyEvent(int pos, int end, bool& /*abort*/) {
    // The percentage is truncated: pos 37 of end 120 gives 30.83…, so 30. An end of 0 or less
    // gives 0.
    const int percent = end > 0 ? static_cast<int>(std::trunc(double(pos) / end * 100)) : 0;
    if (LoadingFromCommandLine == 1) {
        // This early return also skips processEvents, so progress with no total during
        // command-line loading does not pump events.
        if (end <= 0 || !frmProgress)
            return;
        frmProgress->labelTitle->setText(m_windowNo == 1
                                             ? QStringLiteral("プロジェクト１を読込中")
                                             : QStringLiteral("プロジェクト２を読込中"));
        frmProgress->labelMessage->setText(QStringLiteral("%1 / %2").arg(pos).arg(end));
        frmProgress->setBar(percent, 100);
        frmProgress->ProgressBar1->repaint();
    } else {
        if (end > 0) {
            ProgressBar1->setVisible(true);
            ProgressBar1->setValue(std::clamp(percent, 0, 100));
        } else {
            // A busy report with no total hides the window's own bar. This is how the end of an
            // operation clears it.
            ProgressBar1->setVisible(false);
        }
        ProgressBar1->repaint();
    }
    // Events are pumped so the bar repaints and the window stays responsive during long
    // operations. This is also why the extent copy needs its guard against re-entry.
    QCoreApplication::processEvents();
}

void TfrmChildGIS::GISVisibleExtentChangeEvent() {
    // Each window has its own check box for attaching rasters by view extent.
    const QCheckBox* automatic = m_windowNo == 1 ? frmSettings->ckRasterAutoDisplayByViewExtent1
                                                 : frmSettings->ckRasterAutoDisplayByViewExtent2;
    if (!automatic->isChecked())
        return;
    // The hooks are indexed by window number less one. When no hook is set, nothing is attached.
    if (AttachSheetsInViewHook attach = AttachSheetsInViewFor[m_windowNo - 1])
        attach(m_viewer, true);
}

void TfrmChildGIS::WMDropFiles(const QStringList& fileNames) {
    for (const QString& fileName : fileNames) {
        // The whole path is kept, however long: cutting it would open another file.
        ProjectPath(m_windowNo) = fileName;
        try {
            const QString ext = upperExtension(fileName);
            // The first project file opens and ends the drop; any files dropped after it are not
            // looked at.
            if (isProjectExtension(ext)) {
                OpenProject(fileName);
                ApplyWindowTitles();
                return;
            }
            // Each .SHP file is opened in turn and the loop goes on. Files with other extensions
            // are passed over.
            if (ext == QLatin1String(".SHP")) {
                m_viewer->Open(fileName);
                ApplyWindowTitles();
            }
        } catch (const std::exception&) {
            // The first file that fails shows one error box, and the remaining files are not
            // tried.
            platform::showMessage(platform::MessageKind::Error,
                                  fileName + QStringLiteral("の読み込み時にエラーが発生"), this);
            return;
        }
    }
}

// The three narrow buttons (layer panel, check place, free select) are not in this list and keep
// their widths. Small buttons are 35 pixels wide with no caption; large ones are 70 pixels wide
// with a fitted caption.
void TfrmChildGIS::SetViewingButtonSize(bool small) {
    const struct {
        QToolButton* button;
        QString caption;
    } buttons[] = {
        {bbtnSelectSingle, QStringLiteral("選択")},
        {bbtnZoomin, QStringLiteral("拡大")},
        {bbtnZoomout, QStringLiteral("縮小")},
        {bbtnAreazoomin, QStringLiteral("ズーム")},
        {bbtnAreazoominEx, QStringLiteral("ズーム\nEx")},
        {bbtnFullExtent, QStringLiteral("全体")},
        {bbtnPan, QStringLiteral("パン")},
        {bbtnSearch, QStringLiteral("検索")},
        {bbtnPrint, QStringLiteral("印刷")},
    };
    for (const auto& [button, caption] : buttons) {
        button->setFixedWidth(small ? 35 : 70);
        fitCaption(button, small ? QString() : caption);
    }
}

void TfrmChildGIS::closeEvent(QCloseEvent* event) {
    // Every close is refused, whatever its source.
    event->ignore();
}

void TfrmChildGIS::dragEnterEvent(QDragEnterEvent* event) {
    // Any URL drag is accepted here; dropEvent later keeps only local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QMdiSubWindow::dragEnterEvent(event);
}

void TfrmChildGIS::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        QMdiSubWindow::dragMoveEvent(event);
}

void TfrmChildGIS::dropEvent(QDropEvent* event) {
    QStringList fileNames;
    // Non-local URLs are dropped from the list, and the paths get native separators.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            fileNames << QDir::toNativeSeparators(url.toLocalFile());
    if (fileNames.isEmpty()) {
        // With no local file, the drop goes to the base class and nothing is opened.
        QMdiSubWindow::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    WMDropFiles(fileNames);
}

// GIS1 can be bound only after the base constructor has built the viewer that Viewer() returns.
TfrmChildGIS1::TfrmChildGIS1(QMdiArea* area) : TfrmChildGIS(1, area), GIS1(Viewer()) {}

TfrmChildGIS2::TfrmChildGIS2(QMdiArea* area) : TfrmChildGIS(2, area), GIS2(Viewer()) {}
