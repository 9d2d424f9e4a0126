#pragma once

// The element search form "要素検索": finds the shapes of one vector layer of
// a map window whose attributes meet a condition, lists them in that window's
// result grid and jumps to the first; the other window follows by the extent
// copy. It works for map window SearchWindowNo (mapwindow/map_tool_hooks.h)
// on the layer SearchTargetLayerName (mapwindow/window_state.h).

#include <QDialog>
#include <QPointer>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TGIS_ViewerWnd;

namespace settings {
class TRadioGroup;
}

class TfrmSearchElement : public QDialog {
    Q_OBJECT
public:
    // Builds the form hidden, as a stay-on-top window over parent (the main
    // window), and makes it the one frmSearchElement names.
    explicit TfrmSearchElement(QWidget* parent = nullptr);
    ~TfrmSearchElement() override;

    // "実行": searches the target layer of the search window with the basic or
    // advanced condition, lists the hits in the window's StringGrid2, jumps to
    // the first hit and lets the other window follow. Warnings name what is
    // missing; an error of the condition or the layer is shown by the
    // application's default error display. A click while a run is still
    // going (the run pumps events) is ignored.
    void bbtnStartClick();
    // "ハイライトをクリア": deselects every shape of the search window's viewer.
    void clearHiliteClick();
    // The condition kind was clicked: shows the controls of that kind.
    void radiogrpJokenClick();
    // True while bbtnStartClick runs.
    bool isSearching() const { return m_searching; }

    QLabel* LabelTargetLayerNameCaption = nullptr;
    QLabel* LabelTargetLayername = nullptr;
    settings::TRadioGroup* radiogrpJoken = nullptr; // 0 basic, 1 advanced
    QGroupBox* grpJokenBasic = nullptr;
    QComboBox* cmbField = nullptr;
    QComboBox* cmbJoken = nullptr; // the eight operators, by index
    QLineEdit* editTargetKeyword1 = nullptr;
    QGroupBox* grpJokenAdvance = nullptr;
    QLineEdit* editTargetKeyword2 = nullptr;
    QCheckBox* ckCloseSearchForm = nullptr;
    QPushButton* clearHilite = nullptr;
    QPushButton* bbtnStart = nullptr;

protected:
    // FormShow: the controls of the current condition kind.
    void showEvent(QShowEvent* event) override;
    // Escape does not close the form (it has no cancel button).
    void keyPressEvent(QKeyEvent* event) override;

private:
    void runSearch();

    bool m_searching = false;
};

// The one search form; null before it is created and after it is gone.
inline QPointer<TfrmSearchElement> frmSearchElement;

// The search button of map window n (1, any other value 2): shows its legend
// panel and layer page, takes the layer selected in its legend (else the
// window's priority layer of the settings form), presets the field and the
// operator from the settings form, places the form (window 1: its right edge
// at the middle of the main window; window 2: the main window's bottom-right
// corner) and shows it. Warns and leaves the form as it was when no layer is
// chosen ("検索対象のレイヤーを選択してください"), the layer is not loaded
// ("検索優先レイヤーが設定されていますが、そのレイヤーが読み込まれていません")
// or it is a raster layer ("ラスターデータでは検索できません"). Without the
// search form or the map window: nothing.
void OpenSearchForWindow(int n);

// Refills cmbField with layerName's fields of viewer: first the five system
// fields when withSystemFields, then the layer's own fields in order except
// names containing "db." and the name "OBJECTID" (both case-sensitive). The
// earlier text of cmbField stays when the layer has an own field of exactly
// that name (filtered ones included), else it becomes empty; the target label
// shows layerName. When viewer (or null) holds no such vector layer, the form
// closes and the message "レイヤーが選択されていません" is shown.
void FillSearchFieldCombo(TGIS_ViewerWnd* viewer, const QString& layerName, bool withSystemFields);

// Shows the form (not modally) and focuses the keyword edit of the current
// condition kind. Without the form: nothing.
void ShowSearchForm();

// Basic mode (radiogrpJoken 0): the basic group and the target-layer labels
// visible, the advanced group hidden; advanced mode the other way round.
void UpdateConditionPanels();
