/*
 * Gives each map window one TMapWindowTools object, made a child of that window. The object draws
 * the toolbar icons, builds the viewer's right-click menu and connects the tool buttons, both
 * legends, the result display choice, the attribute pages and the result grid to its handlers.
 * Button and menu handlers run inside platform::runShowingErrors, so an error they throw is shown
 * and the window goes on. Each handler works on the window's own viewer and uses the window number
 * n() to reach per-window state: the click mode, the window setting, the print corner and the
 * aerial-photo hook slot. A legend pick while the search form shows sets SearchTargetLayerName,
 * which a double-click on a result row later reads.
 */
#include "mapwindow/map_tools.h"

#include "app/main_form.h"
#include "gis/layer.h"
#include "gis/legend.h"
#include "gis/viewer.h"
#include "mapwindow/map_tool_hooks.h"
#include "mapwindow/map_window.h"
#include "mapwindow/mouse_modes.h"
#include "mapwindow/viewer_helpers.h"
#include "mapwindow/window_state.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/status_bar.h"
#include "print/print_form.h"
#include "util/mvlib.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <cmath>

namespace {

// --- Icons -------------------------------------------------------------------
// Drawn once at start-up; simple line pictures that read at 24 pixels.

enum class Glyph {
    LayerPanel,
    Stamp,
    Select,
    FreeSelect,
    ZoomIn,
    ZoomOut,
    AreaZoom,
    ZoomEx,
    FullExtent,
    Pan,
    Search,
    Print,
    Refresh,
    Scale,
    PhotoSingle,
    PhotoView,
    PhotoClear,
};

// Draws the magnifier shared by the zoom and search icons: a 12-pixel circle at the top left, with
// its handle running down to (20, 20).
void drawLens(QPainter& p) {
    p.drawEllipse(QRectF(3, 3, 12, 12));
    p.drawLine(QPointF(13.5, 13.5), QPointF(20, 20));
}

// Draws a line that ends in a two-stroke head. d is the unit direction scaled to 3.5 pixels and n
// is perpendicular to it. For (12,12)→(12,2.5), d is (0,−3.5) and n is (3.5,0), so the head
// strokes end at (15.5,6) and (8.5,6).
void drawArrow(QPainter& p, QPointF from, QPointF to) {
    p.drawLine(from, to);
    const QPointF d = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y()) * 3.5;
    const QPointF n(-d.y(), d.x());
    p.drawLine(to, to - d + n);
    p.drawLine(to, to - d - n);
}

// Draws a picture frame with a hill line inside; the three aerial-photo icons add their own mark
// at its lower right.
void drawPhoto(QPainter& p) {
    p.drawRect(QRectF(2.5, 4.5, 15, 12));
    QPainterPath hills;
    hills.moveTo(3, 16);
    hills.lineTo(8, 10);
    hills.lineTo(11, 13);
    hills.lineTo(13, 11);
    hills.lineTo(17, 16);
    p.drawPath(hills);
}

// Paints one 24×24 pixmap on a transparent background with a rounded 1.6-pixel pen. The red pen
// for cross marks is set only after the base picture is drawn, so it colours nothing else.
QIcon glyphIcon(Glyph glyph) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 120), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    switch (glyph) {
    case Glyph::LayerPanel:
        // Draws three stacked bars, at y 4.5, 10 and 15.5.
        for (int i = 0; i < 3; ++i)
            p.drawRect(QRectF(4.5, 4.5 + i * 5.5, 15, 4));
        break;
    case Glyph::Stamp:
        p.drawEllipse(QRectF(5, 5, 14, 14));
        p.drawLine(QPointF(12, 2), QPointF(12, 22));
        p.drawLine(QPointF(2, 12), QPointF(22, 12));
        break;
    case Glyph::Select:
    // Select and FreeSelect share the pointer outline; FreeSelect adds a red cross at its upper
    // right.
    case Glyph::FreeSelect: {
        QPainterPath arrow;
        arrow.moveTo(6, 3);
        arrow.lineTo(6, 19);
        arrow.lineTo(10, 15);
        arrow.lineTo(13, 21);
        arrow.lineTo(15.5, 20);
        arrow.lineTo(12.5, 14);
        arrow.lineTo(18, 14);
        arrow.closeSubpath();
        p.drawPath(arrow);
        if (glyph == Glyph::FreeSelect) {
            p.setPen(QPen(QColor(200, 30, 30), 2));
            p.drawLine(QPointF(15, 3), QPointF(22, 10));
            p.drawLine(QPointF(22, 3), QPointF(15, 10));
        }
        break;
    }
    case Glyph::ZoomIn:
        drawLens(p);
        p.drawLine(QPointF(9, 6), QPointF(9, 12));
        p.drawLine(QPointF(6, 9), QPointF(12, 9));
        break;
    case Glyph::ZoomOut:
        drawLens(p);
        p.drawLine(QPointF(6, 9), QPointF(12, 9));
        break;
    case Glyph::AreaZoom:
        drawLens(p);
        p.setPen(QPen(QColor(30, 60, 120), 1, Qt::DashLine));
        p.drawRect(QRectF(6.5, 6.5, 5, 5));
        break;
    case Glyph::ZoomEx:
        drawLens(p);
        drawArrow(p, QPointF(20, 12), QPointF(20, 3));
        break;
    case Glyph::FullExtent:
        p.drawRect(QRectF(7.5, 7.5, 9, 9));
        drawArrow(p, QPointF(7, 7), QPointF(2.5, 2.5));
        drawArrow(p, QPointF(17, 7), QPointF(21.5, 2.5));
        drawArrow(p, QPointF(7, 17), QPointF(2.5, 21.5));
        drawArrow(p, QPointF(17, 17), QPointF(21.5, 21.5));
        break;
    case Glyph::Pan:
        drawArrow(p, QPointF(12, 12), QPointF(12, 2.5));
        drawArrow(p, QPointF(12, 12), QPointF(12, 21.5));
        drawArrow(p, QPointF(12, 12), QPointF(2.5, 12));
        drawArrow(p, QPointF(12, 12), QPointF(21.5, 12));
        break;
    case Glyph::Search:
        drawLens(p);
        p.drawLine(QPointF(17, 4), QPointF(22, 4));
        p.drawLine(QPointF(18, 8), QPointF(22, 8));
        break;
    case Glyph::Print:
        p.drawRect(QRectF(7.5, 2.5, 9, 6));
        p.drawRect(QRectF(3.5, 8.5, 17, 8));
        p.drawRect(QRectF(7.5, 14.5, 9, 7));
        break;
    case Glyph::Refresh:
        // Qt angles are in sixteenths of a degree. The arc starts at 60° and runs 290°, leaving a
        // 70° gap at the upper right where the arrowhead sits.
        p.drawArc(QRectF(4, 4, 16, 16), 60 * 16, 290 * 16);
        drawArrow(p, QPointF(14, 4.5), QPointF(18.5, 6));
        break;
    case Glyph::Scale:
        p.drawRect(QRectF(2.5, 8.5, 19, 7));
        // Draws five ticks at x 5, 8.5, 12, 15.5 and 19. Even-numbered ticks reach down to 13, odd
        // ones to 11.
        for (int i = 0; i < 5; ++i)
            p.drawLine(QPointF(5 + i * 3.5, 8.5), QPointF(5 + i * 3.5, i % 2 ? 11 : 13));
        break;
    case Glyph::PhotoSingle:
    case Glyph::PhotoView:
    case Glyph::PhotoClear:
        drawPhoto(p);
        // Adds the photo icons' own marks: PhotoSingle gets a pointer stroke, PhotoView a small
        // frame and PhotoClear a red cross.
        if (glyph == Glyph::PhotoSingle) {
            p.drawLine(QPointF(20, 14), QPointF(20, 22));
            p.drawLine(QPointF(20, 14), QPointF(23, 19));
        } else if (glyph == Glyph::PhotoView) {
            p.drawRect(QRectF(14.5, 14.5, 8, 7));
        } else {
            p.setPen(QPen(QColor(200, 30, 30), 2));
            p.drawLine(QPointF(15, 15), QPointF(22, 22));
            p.drawLine(QPointF(22, 15), QPointF(15, 22));
        }
        break;
    }
    return QIcon(pixmap);
}

// Holds the object names of the scale submenu items, matched to FixedScales by index. Both lists
// must keep the same eleven entries in the same order.
const char* kScaleActionNames[] = {
    "popMenuItem1_100",   "popMenuItem1_250",   "popMenuItem1_500",    "popMenuItem1_600",
    "popMenuItem1_1000",  "popMenuItem1_2500",  "popMenuItem1_5000",   "popMenuItem1_10000",
    "popMenuItem1_25000", "popMenuItem1_50000", "popMenuItem1_100000",
};

// Asks for a scale as free text, with preset filled in. When the dialog is cancelled the preset
// comes back, so the caller sets the scale it already had.
QString askScale(const QString& title, const QString& prompt, const QString& preset) {
    bool ok = false;
    const QString answer = QInputDialog::getText(QApplication::activeWindow(), title, prompt,
                                                 QLineEdit::Normal, preset, &ok);
    return ok ? answer : preset;
}

// Is the question used by popMenuItemInputClick, shared by every map window; setScaleQuestion
// swaps it, for example for a test.
TMapWindowTools::ScaleQuestion scaleQuestion = askScale;

// Is written into the window setting's CURRENT_mode by W1Click.
const QString kAttachSingleMode = QStringLiteral("ATTACH_RASTER_SINGLE_IN_POLYGON");

} // namespace

// Parented to the window, so the object is deleted with it and can be found again by of();
// buildMapTools keeps it to one per window.
TMapWindowTools::TMapWindowTools(TfrmChildGIS& window) : QObject(&window), m_window(window) {
    setObjectName(QStringLiteral("MapWindowTools"));
    buildPopupMenu();
    setIcons();
    connectControls();
    connectMouseModes(window);
    installWheelZoom(window);
}

// Searches only the window's direct children, where the constructor placed the object; returns
// null when buildMapTools has not run for this window.
TMapWindowTools* TMapWindowTools::of(const TfrmChildGIS& window) {
    return window.findChild<TMapWindowTools*>(QString(), Qt::FindDirectChildrenOnly);
}

// Lists the scale texts in the order of the scale submenu, as a function-local static built on
// first call.
const QStringList& TMapWindowTools::FixedScales() {
    static const QStringList scales = {
        QStringLiteral("1:100"),   QStringLiteral("1:250"),    QStringLiteral("1:500"),
        QStringLiteral("1:600"),   QStringLiteral("1:1000"),   QStringLiteral("1:2500"),
        QStringLiteral("1:5000"),  QStringLiteral("1:10000"),  QStringLiteral("1:25000"),
        QStringLiteral("1:50000"), QStringLiteral("1:100000"),
    };
    return scales;
}

void TMapWindowTools::setScaleQuestion(ScaleQuestion question) {
    // An empty question puts the input dialog back.
    scaleQuestion = question ? question : askScale;
}

TGIS_ViewerWnd* TMapWindowTools::viewer() const {
    return m_window.Viewer();
}

int TMapWindowTools::n() const {
    return m_window.windowNo();
}

QAction* TMapWindowTools::action(const QString& name) const {
    // findChild searches the menu's children recursively, so scale submenu items are found as well
    // as top-level ones; it returns null for an unknown name.
    return m_popup->findChild<QAction*>(name);
}

void TMapWindowTools::buildPopupMenu() {
    m_popup = new QMenu(&m_window);
    m_popup->setObjectName(QStringLiteral("PopupMenuGISView"));
    // Each handler is one user action: an error it raises is shown and the program goes on.
    const auto add = [this](QMenu* menu, const char* name, const QString& caption,
                            auto handler) -> QAction* {
        // Each item's object name is what action() looks up; its triggered signal calls the member
        // handler through a copy of the member pointer.
        QAction* item = menu->addAction(caption);
        item->setObjectName(QLatin1String(name));
        connect(item, &QAction::triggered, this,
                [this, handler] { platform::runShowingErrors([&] { (this->*handler)(); }); });
        return item;
    };
    add(m_popup, "popMenuSelect", QStringLiteral("選択(&S)"), &TMapWindowTools::popMenuSelectClick)
        ->setIcon(glyphIcon(Glyph::Select));
    add(m_popup, "popMenuCheckPlace", QStringLiteral("確認(&C)"),
        &TMapWindowTools::popMenuCheckPlaceClick);
    add(m_popup, "popMenuFree", QStringLiteral("解除(&K)"), &TMapWindowTools::popMenuFreeClick);
    m_popup->addSeparator();
    add(m_popup, "popMenuRefresh", QStringLiteral("再表示(&R)"),
        &TMapWindowTools::popMenuRefreshClick)
        ->setIcon(glyphIcon(Glyph::Refresh));
    add(m_popup, "popMenuZoomin", QStringLiteral("拡大(&I)"), &TMapWindowTools::popMenuZoominClick)
        ->setIcon(glyphIcon(Glyph::ZoomIn));
    add(m_popup, "popMenuZoomout", QStringLiteral("縮小(&O)"),
        &TMapWindowTools::popMenuZoomoutClick)
        ->setIcon(glyphIcon(Glyph::ZoomOut));
    add(m_popup, "popMenuZoom", QStringLiteral("ズーム(&Z)"), &TMapWindowTools::popMenuZoomClick)
        ->setIcon(glyphIcon(Glyph::AreaZoom));
    add(m_popup, "popMenuZoomEx", QStringLiteral("ズームEx(&E)"),
        &TMapWindowTools::popMenuZoomExClick)
        ->setIcon(glyphIcon(Glyph::ZoomEx));

    // Each item of this submenu passes its own scale text, captured by value, to
    // popMenuScaleClick; the last item asks for a free scale instead.
    QMenu* scales = m_popup->addMenu(glyphIcon(Glyph::Scale), QStringLiteral("縮尺変更(&L)"));
    scales->setObjectName(QStringLiteral("popMenuScale"));
    for (int i = 0; i < FixedScales().size(); ++i) {
        const QString scale = FixedScales()[i];
        QAction* item = scales->addAction(scale);
        // Indexing kScaleActionNames with i relies on it being as long as FixedScales.
        item->setObjectName(QLatin1String(kScaleActionNames[i]));
        connect(item, &QAction::triggered, this,
                [this, scale] { platform::runShowingErrors([&] { popMenuScaleClick(scale); }); });
    }
    add(scales, "popMenuItemInput", QStringLiteral("入力して指定(&I)"),
        &TMapWindowTools::popMenuItemInputClick);

    add(m_popup, "popMenuFullExtent", QStringLiteral("全体(&F)"),
        &TMapWindowTools::popMenuFullExtentClick)
        ->setIcon(glyphIcon(Glyph::FullExtent));
    add(m_popup, "popMenuPan", QStringLiteral("パンニング(&P)"), &TMapWindowTools::popMenuPanClick)
        ->setIcon(glyphIcon(Glyph::Pan));
    m_popup->addSeparator();
    add(m_popup, "W1", QStringLiteral("航空写真を個別に表示(&W)"), &TMapWindowTools::W1Click)
        ->setIcon(glyphIcon(Glyph::PhotoSingle));
    add(m_popup, "A1", QStringLiteral("航空写真を現在範囲で表示(&A)"), &TMapWindowTools::A1Click)
        ->setIcon(glyphIcon(Glyph::PhotoView));
    add(m_popup, "C1", QStringLiteral("航空写真をクリア(&C)"), &TMapWindowTools::C1Click)
        ->setIcon(glyphIcon(Glyph::PhotoClear));

    TGIS_ViewerWnd* map = viewer();
    // With a custom policy the viewer emits customContextMenuRequested with the click point in
    // widget coordinates, converted here to screen coordinates for popup.
    map->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(map, &QWidget::customContextMenuRequested, this,
            [this, map](const QPoint& pos) { m_popup->popup(map->mapToGlobal(pos)); });
}

// Gives the twelve tool buttons their pictures; each 24-pixel pixmap is shown scaled to 20 pixels.
void TMapWindowTools::setIcons() {
    const struct {
        QToolButton* button;
        Glyph glyph;
    } buttons[] = {
        {m_window.bbtnLayerPanelChange, Glyph::LayerPanel},
        {m_window.bbtnCheckPlace, Glyph::Stamp},
        {m_window.bbtnSelectSingle, Glyph::Select},
        {m_window.bbtnFreeSelect, Glyph::FreeSelect},
        {m_window.bbtnZoomin, Glyph::ZoomIn},
        {m_window.bbtnZoomout, Glyph::ZoomOut},
        {m_window.bbtnAreazoomin, Glyph::AreaZoom},
        {m_window.bbtnAreazoominEx, Glyph::ZoomEx},
        {m_window.bbtnFullExtent, Glyph::FullExtent},
        {m_window.bbtnPan, Glyph::Pan},
        {m_window.bbtnSearch, Glyph::Search},
        {m_window.bbtnPrint, Glyph::Print},
    };
    for (const auto& [button, glyph] : buttons) {
        button->setIcon(glyphIcon(glyph));
        button->setIconSize(QSize(20, 20));
    }
}

void TMapWindowTools::connectControls() {
    const struct {
        QToolButton* button;
        void (TMapWindowTools::*handler)();
    } buttons[] = {
        {m_window.bbtnLayerPanelChange, &TMapWindowTools::bbtnLayerPanelChangeClick},
        {m_window.bbtnCheckPlace, &TMapWindowTools::bbtnCheckPlaceClick},
        {m_window.bbtnSelectSingle, &TMapWindowTools::bbtnSelectSingleClick},
        {m_window.bbtnFreeSelect, &TMapWindowTools::bbtnFreeSelectClick},
        {m_window.bbtnZoomin, &TMapWindowTools::bbtnZoominClick},
        {m_window.bbtnZoomout, &TMapWindowTools::bbtnZoomoutClick},
        {m_window.bbtnAreazoomin, &TMapWindowTools::bbtnAreazoominClick},
        {m_window.bbtnAreazoominEx, &TMapWindowTools::bbtnAreazoominExClick},
        {m_window.bbtnFullExtent, &TMapWindowTools::bbtnFullExtentClick},
        {m_window.bbtnPan, &TMapWindowTools::bbtnPanClick},
        {m_window.bbtnSearch, &TMapWindowTools::bbtnSearchClick},
        {m_window.bbtnPrint, &TMapWindowTools::bbtnPrintClick},
    };
    // handler = handler copies the member pointer into the lambda, because a structured binding
    // cannot be captured directly before C++20.
    for (const auto& [button, handler] : buttons)
        connect(button, &QToolButton::clicked, this, [this, handler = handler] {
            platform::runShowingErrors([&] { (this->*handler)(); });
        });

    // Both legends lead to legendLayerSelected, so a pick in either one updates the search form
    // the same way.
    connect(m_window.GIS_ControlLegendLayer, &TGIS_ControlLegend::LayerSelectEvent, this,
            [this](QObject*, TGIS_Layer* layer) { GIS_ControlLegendLayerLayerSelectEvent(layer); });
    connect(m_window.GIS_ControlLegendGroup, &TGIS_ControlLegend::LayerSelectEvent, this,
            [this](QObject*, TGIS_Layer* layer) { GIS_ControlLegendGroupLayerSelectEvent(layer); });

    // activated, unlike currentIndexChanged, comes only from the user's pick.
    connect(m_window.cmbResultDisplay, &QComboBox::activated, this,
            [this] { cmbResultDisplayChange(); });
    // The program's own page switches block the signal (see StringGrid2DblClick).
    connect(m_window.PageControlAttr, &QTabWidget::currentChanged, this,
            [this] { PageControlAttrChange(); });
    // Without edit triggers, a double-click opens no cell editor and reaches StringGrid2DblClick;
    // the cells stay as the search wrote them.
    m_window.StringGrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(m_window.StringGrid2, &QAbstractItemView::doubleClicked, this,
            [this] { platform::runShowingErrors([this] { StringGrid2DblClick(); }); });
}

void TMapWindowTools::setClickMode(const char* modeBase) {
    // Stores a mode such as "CHECK_PLACE_2" for window 2, then puts the viewer in Select mode so
    // its own zoom or drag mode no longer takes the click.
    ClickMode(n()) = QLatin1String(modeBase) + QString::number(n());
    viewer()->SetMode(TGIS_ViewerMode::Select);
}

// --- Tool buttons ------------------------------------------------------------------

void TMapWindowTools::bbtnLayerPanelChangeClick() {
    // A width of 1 or less counts as collapsed and opens to 230; any other width collapses to 1.
    m_window.setLegendPanelWidth(m_window.legendPanelWidth() <= 1 ? 230 : 1);
}

void TMapWindowTools::bbtnCheckPlaceClick() {
    setClickMode("CHECK_PLACE_");
}

void TMapWindowTools::bbtnSelectSingleClick() {
    setClickMode("SINGLE_SELECT_");
}

void TMapWindowTools::bbtnFreeSelectClick() {
    // Clears the selection in this window's viewer only.
    DeselectAllLayers(viewer());
}

void TMapWindowTools::bbtnZoominClick() {
    // Doubles the zoom factor, so 0.5 becomes 1.0; the zoom-out button halves it the same way.
    viewer()->SetZoom(viewer()->Zoom() * 2);
}

void TMapWindowTools::bbtnZoomoutClick() {
    viewer()->SetZoom(viewer()->Zoom() / 2);
}

void TMapWindowTools::bbtnAreazoominClick() {
    // Area zoom, extended zoom and pan only set a viewer mode; the drag on the map that follows
    // does the work.
    viewer()->SetMode(TGIS_ViewerMode::Zoom);
}

void TMapWindowTools::bbtnAreazoominExClick() {
    viewer()->SetMode(TGIS_ViewerMode::ZoomEx);
}

void TMapWindowTools::bbtnFullExtentClick() {
    viewer()->FullExtent();
}

void TMapWindowTools::bbtnPanClick() {
    viewer()->SetMode(TGIS_ViewerMode::Drag);
}

void TMapWindowTools::bbtnSearchClick() {
    // Shows the first legend page and records this window in SearchWindowNo before the hook opens
    // the form for it.
    m_window.PageControlLegend->setCurrentIndex(0);
    SearchWindowNo = n();
    OpenSearchForWindowHook(n());
}

void TMapWindowTools::bbtnPrintClick() {
    // Does nothing while the print form does not exist. Otherwise it tags the form with the
    // calling window, empties the four extent fields and shows it, then moves it to the main
    // form's lower-left corner for window 1 and lower-right for any other.
    if (!frmPrint)
        return;
    frmPrint->Called_from = n() == 1 ? QStringLiteral("GIS1") : QStringLiteral("GIS2");
    frmPrint->editXmin->clear();
    frmPrint->editYmin->clear();
    frmPrint->editXmax->clear();
    frmPrint->editYmax->clear();
    frmPrint->show();
    PlaceFormAtCorner(frmPrint, frmMain,
                      n() == 1 ? QStringLiteral("左下") : QStringLiteral("右下"));
}

// --- Popup menu ----------------------------------------------------------------------

void TMapWindowTools::popMenuSelectClick() {
    setClickMode("SINGLE_SELECT_");
}

// Window 2's item does what window 2's stamp button does, as window 1's item does.
void TMapWindowTools::popMenuCheckPlaceClick() {
    setClickMode("CHECK_PLACE_");
}

void TMapWindowTools::popMenuFreeClick() {
    // Hides the scope markers of both map windows, whichever one's menu was used, but deselects
    // only this window's viewer; a window that does not exist is skipped.
    if (TfrmChildGIS* first = MapWindow(1))
        HideScopeMarker(first->Viewer());
    if (TfrmChildGIS* second = MapWindow(2))
        HideScopeMarker(second->Viewer());
    DeselectAllLayers(viewer());
    ClearAttributeGrid(m_window.StringGrid1);
    m_window.editLayerName->clear();
    m_window.editLayerUID->clear();
}

void TMapWindowTools::popMenuRefreshClick() {
    // Repaints now, then marks the whole map invalid.
    viewer()->repaint();
    viewer()->InvalidateWholeMap();
}

void TMapWindowTools::popMenuZoominClick() {
    // The zoom, full-extent and pan items repeat the tool buttons' handlers.
    bbtnZoominClick();
}

void TMapWindowTools::popMenuZoomoutClick() {
    bbtnZoomoutClick();
}

void TMapWindowTools::popMenuZoomClick() {
    bbtnAreazoominClick();
}

void TMapWindowTools::popMenuZoomExClick() {
    bbtnAreazoominExClick();
}

void TMapWindowTools::popMenuScaleClick(const QString& scaleText) {
    // scaleText is one of FixedScales, such as "1:2500".
    viewer()->SetScaleAsText(scaleText);
}

void TMapWindowTools::popMenuItemInputClick() {
    // The current scale is offered as the preset, so cancelling sets it again and leaves the map
    // as it was.
    const QString preset = viewer()->ScaleAsText();
    viewer()->SetScaleAsText(
        scaleQuestion(QStringLiteral("縮尺を入力して指定"), QStringLiteral("縮尺"), preset));
}

void TMapWindowTools::popMenuFullExtentClick() {
    bbtnFullExtentClick();
}

void TMapWindowTools::popMenuPanClick() {
    bbtnPanClick();
}

void TMapWindowTools::W1Click() {
    // Puts the viewer in Select mode and arms single-photo attaching in CURRENT_mode; the
    // attach-raster hook reads that mode on the next mouse-down. Panel 1 of the main status bar
    // asks for the click.
    viewer()->SetMode(TGIS_ViewerMode::Select);
    WindowSetting(n()).CURRENT_mode = kAttachSingleMode;
    if (frmMain)
        frmMain->StatusBar1->setPanelText(
            1, QStringLiteral("航空写真を表示する箇所をクリックしてください"));
}

void TMapWindowTools::A1Click() {
    // Slot n() − 1 of AttachSheetsInViewFor serves this window, so window 2 uses slot 1; an empty
    // slot leaves the item without effect. Here the hook gets true.
    if (AttachSheetsInViewHook attach = AttachSheetsInViewFor[n() - 1])
        attach(viewer(), true);
}

void TMapWindowTools::C1Click() {
    // Uses the same slot as A1Click, with false.
    if (AttachSheetsInViewHook attach = AttachSheetsInViewFor[n() - 1])
        attach(viewer(), false);
}

// --- Legends and result page ----------------------------------------------------------

void TMapWindowTools::legendLayerSelected(TGIS_Layer* layer) {
    // Only vector layers count, and only while the search form shows. The field list is rebuilt
    // with system fields, and the layer becomes the one the result grid's double-click works on.
    if (!layer || layer->IsPixel() || !SearchFormShowing())
        return;
    FillSearchFieldComboHook(viewer(), layer->Name(), true);
    SearchTargetLayerName = layer->Name();
}

void TMapWindowTools::GIS_ControlLegendLayerLayerSelectEvent(TGIS_Layer* layer) {
    legendLayerSelected(layer);
}

void TMapWindowTools::GIS_ControlLegendGroupLayerSelectEvent(TGIS_Layer* layer) {
    legendLayerSelected(layer);
}

void TMapWindowTools::cmbResultDisplayChange() {
    // The choice's index is passed on as the grid's detail setting.
    SetResultGridDetail(m_window.StringGrid2, m_window.cmbResultDisplay->currentIndex());
}

void TMapWindowTools::PageControlAttrChange() {
    // Runs on a page switch by the user and acts only on reaching page 0. The grid's current row
    // gives the layer (column 0) and the UID (column 1) whose attributes are shown.
    if (m_window.PageControlAttr->currentIndex() != 0)
        return;
    try {
        const QTableWidget* grid = m_window.StringGrid2;
        const int row = grid->currentRow();
        // Row 0 is the header: a result row is never above it.
        if (row < 1)
            return;
        const QTableWidgetItem* layerCell = grid->item(row, 0);
        const QTableWidgetItem* uidCell = grid->item(row, 1);
        if (!layerCell || !uidCell)
            return;
        // StrToInt throws on a non-number cell; the catch below swallows that as well as any
        // failure of the lookup.
        const qint32 uid = platform::StrToInt(uidCell->text());
        ShowShapeAttributesByUid(viewer(), layerCell->text(), uid, n());
    } catch (...) {
        // Switching pages is no request to hear about a stale result row.
    }
}

// Takes the UID from column 1 and the layer from SearchTargetLayerName, not from column 0. An
// empty cell or the header row does nothing; a non-number UID throws and is shown by
// runShowingErrors.
void TMapWindowTools::StringGrid2DblClick() {
    const QTableWidget* grid = m_window.StringGrid2;
    const int row = grid->currentRow();
    const QTableWidgetItem* uidCell = row >= 1 ? grid->item(row, 1) : nullptr;
    const QString cell = uidCell ? uidCell->text() : QString();
    if (cell.isEmpty())
        return;
    const qint32 uid = platform::StrToInt(cell);
    const QString layerName = SearchTargetLayerName;
    const QString scaleText = m_window.cmbScaleForSearch->currentText();

    // The index of the double-click choice picks the action; an index outside 0 to 4 does nothing.
    switch (m_window.cmbDoWhenDoubleClick->currentIndex()) {
    case 0: {
        // Fills the layer and UID fields and shows the attributes. It then switches to page 0 with
        // signals blocked, so PageControlAttrChange does not show them a second time using column
        // 0's layer.
        m_window.editLayerName->setText(layerName);
        m_window.editLayerUID->setText(cell);
        ShowShapeAttributesByUid(viewer(), layerName, uid, n());
        const QSignalBlocker programSwitch(m_window.PageControlAttr);
        m_window.PageControlAttr->setCurrentIndex(0);
        break;
    }
    // Cases 1 and 2 select with a last argument of 0 or 1. Cases 3 and 4 first zoom to the shape
    // at the scale chosen in cmbScaleForSearch, then select the same way.
    case 1:
        SelectShapeByUid(viewer(), layerName, uid, 0);
        break;
    case 2:
        SelectShapeByUid(viewer(), layerName, uid, 1);
        break;
    case 3:
        ZoomToShapeByUid(viewer(), layerName, uid, scaleText);
        SelectShapeByUid(viewer(), layerName, uid, 0);
        break;
    case 4:
        ZoomToShapeByUid(viewer(), layerName, uid, scaleText);
        SelectShapeByUid(viewer(), layerName, uid, 1);
        break;
    default:
        break;
    }
}

void buildMapTools(TfrmChildGIS& window) {
    // Creates the tools only once per window; a second call finds the existing child and does
    // nothing.
    if (!TMapWindowTools::of(window))
        new TMapWindowTools(window);
}
