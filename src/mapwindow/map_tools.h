#pragma once

// The tools of a map window: the tool bar's buttons, the viewer's popup menu
// PopupMenuGISView, the legends' layer selection and the result page. One
// TMapWindowTools per window, a child of it, holding the handlers under the
// names the rest of the program uses; window n means the window it serves.

#include <QObject>
#include <QString>
#include <QStringList>

class QAction;
class QMenu;
class QPoint;
class TGIS_Layer;
class TGIS_ViewerWnd;
class TfrmChildGIS;

class TMapWindowTools : public QObject {
    Q_OBJECT
public:
    // Gives window its tool icons, popup menu and the connections of its
    // buttons, legends, result page, mouse modes and wheel zoom.
    explicit TMapWindowTools(TfrmChildGIS& window);

    // The tools of window, or null when it has none.
    static TMapWindowTools* of(const TfrmChildGIS& window);

    // --- Tool buttons -------------------------------------------------------

    // Legend panel: at most 1 pixel wide opens to 230 pixels, else closes to 1.
    void bbtnLayerPanelChangeClick();
    // Click mode "CHECK_PLACE_n" (synchronised stamp), viewer to Select.
    void bbtnCheckPlaceClick();
    // Click mode "SINGLE_SELECT_n", viewer to Select.
    void bbtnSelectSingleClick();
    // Deselects every shape of this viewer; nothing else changes.
    void bbtnFreeSelectClick();
    // Zoom x 2 / zoom / 2 about the centre.
    void bbtnZoominClick();
    void bbtnZoomoutClick();
    // Viewer modes Zoom (rectangle), ZoomEx (drag to zoom), Drag (pan).
    void bbtnAreazoominClick();
    void bbtnAreazoominExClick();
    void bbtnPanClick();
    // The whole map.
    void bbtnFullExtentClick();
    // Layer legend page, SearchWindowNo := n, the search form for window n.
    void bbtnSearchClick();
    // The print form for window n: Called_from "GISn", its four extent boxes
    // emptied, shown and placed at the main window's bottom-left (window 1) or
    // bottom-right (window 2) corner. Without a print form: nothing.
    void bbtnPrintClick();

    // --- Popup menu -----------------------------------------------------------

    void popMenuSelectClick();
    // "確認(&C)": the stamp mode of this window in both windows.
    void popMenuCheckPlaceClick();
    // "解除(&K)": the stamp hidden in both windows; this viewer deselected,
    // its attribute grid cleared and editLayerName / editLayerUID emptied.
    void popMenuFreeClick();
    // Repaints and redraws the whole map.
    void popMenuRefreshClick();
    void popMenuZoominClick();
    void popMenuZoomoutClick();
    void popMenuZoomClick();
    void popMenuZoomExClick();
    // A fixed scale: ScaleAsText := scaleText ("1:2500").
    void popMenuScaleClick(const QString& scaleText);
    // Asks for a scale ("縮尺を入力して指定", preset the current scale text)
    // and assigns the answer unchanged; cancelling assigns the preset again. A
    // text the viewer cannot read throws its EGIS_Exception.
    void popMenuItemInputClick();
    void popMenuFullExtentClick();
    void popMenuPanClick();
    // Viewer to Select, CURRENT_mode "ATTACH_RASTER_SINGLE_IN_POLYGON" for
    // window n, and the request to click in the main window's status bar.
    void W1Click();
    // The aerial photos of the sheets in view on (A1) or off (C1).
    void A1Click();
    void C1Click();

    // --- Legends and result page ------------------------------------------------

    // A layer selected in either legend while the search form shows (vector
    // layers only): the form's field list for it and SearchTargetLayerName.
    void GIS_ControlLegendLayerLayerSelectEvent(TGIS_Layer* layer);
    void GIS_ControlLegendGroupLayerSelectEvent(TGIS_Layer* layer);
    // The user's pick of cmbResultDisplay: 0 hides the layer and uid columns.
    void cmbResultDisplayChange();
    // The user switched PageControlAttr: on page 0 the attributes of the
    // current result row. Every failure is ignored.
    void PageControlAttrChange();
    // Double click on the result grid: the action chosen in
    // cmbDoWhenDoubleClick on the current row's uid and SearchTargetLayerName.
    // An empty uid cell or no action chosen: nothing. A uid that is no 32-bit
    // integer throws platform::Error before anything changes.
    void StringGrid2DblClick();

    // The popup menu and its actions by component name ("popMenuSelect",
    // "popMenuItem1_600", "W1"...); null for an unknown name.
    QMenu* PopupMenuGISView() const { return m_popup; }
    QAction* action(const QString& name) const;

    // The eleven fixed scales of the popup menu and cmbScaleForSearch.
    static const QStringList& FixedScales();

    // How the typed-scale box asks; tests put an answer in place of the box.
    // Receives the title, the prompt and the preset; returns the text, or the
    // preset when cancelled.
    using ScaleQuestion = QString (*)(const QString& title, const QString& prompt,
                                      const QString& preset);
    static void setScaleQuestion(ScaleQuestion question);

private:
    void buildPopupMenu();
    void setIcons();
    void connectControls();
    void legendLayerSelected(TGIS_Layer* layer);
    void setClickMode(const char* modeBase);
    TGIS_ViewerWnd* viewer() const;
    int n() const;

    TfrmChildGIS& m_window;
    QMenu* m_popup = nullptr;
};

// Builds the tools of window (see TMapWindowTools); called once by its constructor.
void buildMapTools(TfrmChildGIS& window);
