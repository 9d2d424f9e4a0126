#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QColorDialog;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace settings {
class TRadioGroup;
}

// The settings form: its controls are the program's live settings. Other
// code reads the control it needs at the moment it acts; the ini file fills
// them in FormCreate and receives them in FormDestroy. Closing the form only
// hides it.
class TfrmSettings : public QWidget {
    Q_OBJECT
public:
    // Builds every control with the form's own defaults (before the file is
    // read) and makes this form the one that frmSettings names. parent: the
    // main window, over which the form is centred when shown.
    explicit TfrmSettings(QWidget* parent = nullptr);
    ~TfrmSettings() override;

    // Called by the application when the form has been created: loads section
    // "作業環境" of programFolder()+"quenlow_sync.ini", then ApplyWindowTitles.
    // A missing file or key leaves the file defaults; never raises.
    void FormCreate();

    // Called by the application at shut-down, after both map windows have
    // saved their keys: writes the settings keys back. Raises platform::Error
    // "<path> に書き込めません" when the file cannot be written; the caller
    // reports it and goes on with the shut-down.
    void FormDestroy();

    // Sets the captions of both map windows from the title choice: the
    // project file name without folder and last extension, or the custom
    // text, "GISウィンドウ1"/"GISウィンドウ2" when that is empty. A window not
    // registered yet (or gone) is skipped; the custom text field is shown or
    // hidden either way.
    void ApplyWindowTitles();

    // Registers map window windowNo (1 or 2; other numbers are ignored) for
    // ApplyWindowTitles: window receives the caption, projectPath gives the
    // full path of the file last given to that window (ProjectPath1/2).
    void setMapWindow(int windowNo, QWidget* window, std::function<QString()> projectPath);

    // Handlers of the form's controls, public so the application and tests
    // can run them as the controls do.
    void radiobtnTitleGIS1Click();
    void radiobtnTitleGIS2Click();
    void radiobtnTitleCulsomGIS1Click();
    void radiobtnTitleCulsomGIS2Click();
    // Copies the track bar's position (10 to 100) into editScopeTransParent.
    void TrackBarScopeChange();
    // Runs the colour dialog; a confirmed colour replaces editScopeColor.
    void bbtnSetScopeColorClick();
    // Lets the user pick the photo folder of window 1 or 2.
    void bbtnSelectAutoRasterReadFolder1Click();
    void bbtnSelectAutoRasterReadFolder2Click();

    // Keeps the form above the program's other windows (true) or not.
    void setStayOnTop(bool stayOnTop);

    // Scope marker: shape (item 0 "●" circle, else box), colour text
    // "r:g:b", size (whole number, given unchanged to the marker), layer
    // transparency (whole number); the track bar only feeds the last field.
    settings::TRadioGroup* radiogrpScopeShape = nullptr;
    QLineEdit* editScopeColor = nullptr;
    QPushButton* bbtnSetScopeColor = nullptr;
    QLineEdit* editScopeSize = nullptr;
    QSlider* TrackBarScope = nullptr;
    QLineEdit* editScopeTransParent = nullptr;
    QColorDialog* ColorDialog1 = nullptr;

    // Map windows' tool buttons: item 0 with captions, else icons only;
    // read when a map window is created.
    settings::TRadioGroup* radiogrpViewingButtonSize = nullptr;

    // Wheel zoom factors as decimal text: 2D in (wheel down) and out (wheel
    // up); the 3D pair is only stored.
    QLineEdit* editRateZoomin = nullptr;
    QLineEdit* editRateZoomout = nullptr;
    QLineEdit* editRateZoomin3d = nullptr;
    QLineEdit* editRateZoomout3d = nullptr;

    // Redraw delay of viewer GIS1 / GIS2 in milliseconds (whole number as
    // text); loaded and saved by the map windows' own ini routines.
    QLineEdit* editDelayGIS1 = nullptr;
    QLineEdit* editDelayGIS2 = nullptr;

    // Aerial photos of map window 1: sheet layer and its sheet-number field,
    // scale denominator limits (single sheet, sheets in view), file type
    // "JPG"/"TIF", layer transparency, colour adjustments in percent, the two
    // values of the transparent colour zone (text, e.g. "$FFFFFFFF"),
    // attach on extent change, clear earlier photos, photo folder.
    QLineEdit* editAutoRasterLayer1 = nullptr;
    QLineEdit* editAutoRasterField1 = nullptr;
    QComboBox* cmbAutoRasterSingleScale1 = nullptr;
    QComboBox* cmbAutoRasterScale1 = nullptr;
    QComboBox* cmbAutoRasterFileExt1 = nullptr;
    QLineEdit* editTransparency1 = nullptr;
    QLineEdit* editPixelRed1 = nullptr;
    QLineEdit* editPixelGreen1 = nullptr;
    QLineEdit* editPixelBlue1 = nullptr;
    QLineEdit* editPixelZone11 = nullptr;
    QLineEdit* editPixelZone12 = nullptr;
    QCheckBox* ckRasterAutoDisplayByViewExtent1 = nullptr;
    QCheckBox* ckClearAutoRaster1 = nullptr;
    QLineEdit* editAutoRasterReadFolder1 = nullptr;
    QPushButton* bbtnSelectAutoRasterReadFolder1 = nullptr;

    // The same for map window 2.
    QLineEdit* editAutoRasterLayer2 = nullptr;
    QLineEdit* editAutoRasterField2 = nullptr;
    QComboBox* cmbAutoRasterSingleScale2 = nullptr;
    QComboBox* cmbAutoRasterScale2 = nullptr;
    QComboBox* cmbAutoRasterFileExt2 = nullptr;
    QLineEdit* editTransparency2 = nullptr;
    QLineEdit* editPixelRed2 = nullptr;
    QLineEdit* editPixelGreen2 = nullptr;
    QLineEdit* editPixelBlue2 = nullptr;
    QLineEdit* editPixelZone21 = nullptr;
    QLineEdit* editPixelZone22 = nullptr;
    QCheckBox* ckRasterAutoDisplayByViewExtent2 = nullptr;
    QCheckBox* ckClearAutoRaster2 = nullptr;
    QLineEdit* editAutoRasterReadFolder2 = nullptr;
    QPushButton* bbtnSelectAutoRasterReadFolder2 = nullptr;

    // Search defaults of map window 1 / 2: layer searched when none is
    // selected in the legend, condition preset by item index (-1: none),
    // field preset.
    QLineEdit* editPriorityLayerNameForSearch1 = nullptr;
    QComboBox* cmbJoken1 = nullptr;
    QLineEdit* editPriorityFieldNameForSearch1 = nullptr;
    QLineEdit* editPriorityLayerNameForSearch2 = nullptr;
    QComboBox* cmbJoken2 = nullptr;
    QLineEdit* editPriorityFieldNameForSearch2 = nullptr;

    // Captions of map window 1 / 2: from the project file name, custom (from
    // the text field); both buttons may be unchecked, which counts as custom.
    QRadioButton* radiobtnTitleGIS1 = nullptr;
    QRadioButton* radiobtnTitleCulsomGIS1 = nullptr;
    QLineEdit* editTitleGIS1 = nullptr;
    QRadioButton* radiobtnTitleGIS2 = nullptr;
    QRadioButton* radiobtnTitleCulsomGIS2 = nullptr;
    QLineEdit* editTitleGIS2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct MapWindowLink {
        QPointer<QWidget> window;
        std::function<QString()> projectPath;
    };

    void buildScopeArea();
    void buildRateAndDelayArea();
    QGroupBox* buildAerialGroup(int windowNo);
    QGroupBox* buildTitleGroup(int windowNo);
    QGroupBox* buildSearchGroup(int windowNo);
    void applyWindowTitle(int windowNo);
    void selectReadFolder(QLineEdit* folderField);

    MapWindowLink m_mapWindows[2];
    bool m_placed = false;
};

// The one settings form; nullptr before it is created and after it is gone.
extern TfrmSettings* frmSettings;

// ApplyWindowTitles of frmSettings; does nothing while there is no settings form.
void ApplyWindowTitles();

// Runs the colour dialog of frmSettings. On OK result becomes the colour as
// "r:g:b" (decimal, no leading zeros); on cancel it is left as it was. From
// the first run on, the settings form stays on top of the program's windows.
void PickScopeColor(QString& result);
