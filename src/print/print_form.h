#pragma once

// The print form: prints both map windows through a print template and
// shows the page in the preview window, from which the user prints. It
// holds the template path, the print scale, the print area (each map's
// whole extent, a named layer's extent, or four coordinates typed or
// dragged in a map window), the eight texts of the template and the printer
// choice. Its controls are loaded from section "印刷設定" in FormCreate and
// written back in FormDestroy.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QComboBox;
class QFileDialog;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TGIS_ControlPrintPreviewSimple;
class TGIS_ViewerWnd;

namespace settings {
class TRadioGroup;
}

class TfrmPrint : public QWidget {
    Q_OBJECT
public:
    // Builds the form hidden, as a tool window over parent (the main window),
    // with every control at its design value, and makes it the one frmPrint
    // names. FormCreate is run by the start-up afterwards.
    explicit TfrmPrint(QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // --- Handlers ---------------------------------------------------------

    // Creation: loads section "印刷設定" of the ini file beside the program
    // (and applies the stored paper), then shows the controls of the extent
    // mode. An error ends it at that step (the caller shows it).
    void FormCreate();
    // Destruction at program end: writes section "印刷設定". Raises
    // platform::Error "<path> に書き込めません" when the file cannot be written.
    void FormDestroy();

    // "選択": asks for the template file; a confirmed choice goes to
    // editTemplateFname, cancelling changes nothing.
    void bbtnSelectPrintTemplateClick();
    // "設定ダイアログ": the printer setup on the process's printer object,
    // showing its current printer, paper and orientation; with no printer
    // installed, the paper of the template in editTemplateFname (which a PDF
    // file gets), when it can be read.
    void bbtnSettingPrintClick();
    // "プレビュー": warns when the template file is missing, else previews
    // with window 1's viewer in slot 1 and window 2's in slot 2, whichever
    // window opened the form, and the extent mode of radiogrpPrintCentroid.
    void bbtnStartClick();
    // "マウスドラッグで指定": arms the print-area rectangle in the map window
    // named by Called_from ("GIS1" window 1, anything else window 2): its click
    // mode becomes the rectangle mode, its viewer goes to Select and its
    // corners and operation_count are cleared. A missing window: nothing.
    void bbtnSelectByMouseDragClick();
    // "シェープで保存": warns at the first empty coordinate box, else asks for
    // the file, writes the print area and reports "保存完了". A file of a
    // layer open in either map window is refused with a warning naming the
    // layer; an existing shapefile is replaced only when the user says yes.
    void bbtnSaveToShapePrintAreaClick();
    // The extent mode changed: UpdatePrintExtentControls.
    void radiogrpPrintCentroidClick();

    // Shows the controls of the extent mode (0 none, 1 the layer name, any
    // other value the coordinates with their two buttons) and hides the others.
    void UpdatePrintExtentControls();

    // Builds the template print for viewer1 (slot 1, the viewer of the texts
    // and of the preview) and viewer2 (slot 2) in extent mode (0 whole maps,
    // 1 the named layer's extent, any other value the coordinate boxes) and
    // opens the preview; returns when it is closed. A text "@PRINTSCALE@"
    // states the maps' real scale when the page is printed smaller than its
    // template's paper. Warns "指定したレイヤー名が
    // 見つかりません" and stops when a viewer lacks the named vector layer.
    // Raises platform::Error for a coordinate box that is not a number and
    // EGIS_Exception for an unreadable template.
    void PreviewTemplatePrint(TGIS_ViewerWnd* viewer1, TGIS_ViewerWnd* viewer2, int mode);

    // Runs a file dialog and gives the chosen file, empty when cancelled.
    // Tests put their own function here; it receives the dialog as configured.
    std::function<QString(QFileDialog&)> RunFileDialog;

    // --- Fields and controls ------------------------------------------------

    // "GIS1" or "GIS2": the map window whose print button showed the form
    // last; empty until then.
    QString Called_from;

    QGroupBox* GroupBox1 = nullptr;
    // Full path of the template file.
    QLineEdit* editTemplateFname = nullptr;
    QPushButton* bbtnSelectPrintTemplate = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    // The print scale as typed ("1/500", "1:2500", a ratio), read by ParseScale.
    QComboBox* cmbScale = nullptr;
    // Extent mode: 0 "ビュー全体", 1 "指定レイヤー", 2 "指定座標(Extent)".
    settings::TRadioGroup* radiogrpPrintCentroid = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QPushButton* bbtnSettingPrint = nullptr;
    QGroupBox* grpTargetExtentLayer = nullptr;
    // Name of the vector layer whose extent is printed in mode 1.
    QComboBox* cmbPrintCentroidLayer = nullptr;
    QGroupBox* grpTargetExtent = nullptr;
    // The print area of mode 2 in map units as text in the user's locale:
    // smaller X, smaller Y, larger X, larger Y.
    QLineEdit* editXmin = nullptr;
    QLineEdit* editYmin = nullptr;
    QLineEdit* editXmax = nullptr;
    QLineEdit* editYmax = nullptr;
    QPushButton* bbtnSelectByMouseDrag = nullptr;
    QPushButton* bbtnSaveToShapePrintArea = nullptr;
    QGroupBox* gboxTEXT = nullptr;
    // Texts 1 to 8 of the template (index 0 = editText1).
    QLineEdit* editText1 = nullptr;
    QLineEdit* editText2 = nullptr;
    QLineEdit* editText3 = nullptr;
    QLineEdit* editText4 = nullptr;
    QLineEdit* editText5 = nullptr;
    QLineEdit* editText6 = nullptr;
    QLineEdit* editText7 = nullptr;
    QLineEdit* editText8 = nullptr;
    QPushButton* bbtnStart = nullptr;
    QFileDialog* OpenDialogPrintTemplate = nullptr;
    QFileDialog* SaveDialogAreaShape = nullptr;
    TGIS_ControlPrintPreviewSimple* GIS_ControlPrintPreviewSimple1 = nullptr;

    // Text edit n (1 to 8); nullptr outside.
    QLineEdit* editText(int n) const;
};

// The one print form; null before it is created and after it is gone.
inline QPointer<TfrmPrint> frmPrint;
