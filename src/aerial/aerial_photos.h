#pragma once

// Aerial photos as raster layers of a map window's viewer, one per map sheet,
// named by the sheet number and drawn beneath every other layer. The options
// are the settings form's aerial-photo controls of the window, read each time
// a routine acts. Window 1's routines touch viewer 1 only, window 2's viewer 2.

#include <QString>
#include <QStringList>
#include <Qt>

class QObject;
class TGIS_ViewerWnd;

// The current mode of a window that makes a left click attach the clicked
// sheet's photo.
inline const QString kAttachRasterSingleInPolygon =
    QStringLiteral("ATTACH_RASTER_SINGLE_IN_POLYGON");

namespace aerial {

// The two kinds of photo layer, chosen by the window's file-type setting.
enum class PhotoKind {
    Jpg, // TGIS_LayerJPG, unit "GisLayerJPG", files "<sheet>.jpg"
    Tif, // TGIS_LayerTIFF, unit "GisLayerTIFF", files "<sheet>.tif"
};

// The kind named by a file-type text: "JPG" or "TIF" after upper-casing the
// letters a to z; false for any other text (kind is then untouched).
bool PhotoKindFromText(const QString& text, PhotoKind& kind);

// How a photo layer is set up; the values of the settings form, converted.
struct PhotoStyle {
    double limit = 1;                 // largest scale denominator drawn; MinScale is 1 / limit
    int transparency = 100;           // opacity in percent (the layer keeps it within 0..100)
    int red = 0, green = 0, blue = 0; // colour adjustments in percent
    QString zone1, zone2;             // the two colour texts of the one transparent zone, as typed
};

// The scale denominator of the viewer's view, (1000 / Scale) / 1000;
// 100000000 when the viewer's scale is 0 (or the viewer is null).
double ScaleDenominator(const TGIS_ViewerWnd* viewer);

// The photo file of sheet number under folder, or empty when there is none.
// Candidates, the first existing file wins: folder + "/" + number + extension
// (an absolute folder as it is, a relative one from the current directory);
// for a relative folder also the same under the program folder and under the
// folder of projectFile (when given). An empty folder means the program folder
// and the project's folder. Backslashes in folder count as separators. A number
// that is empty or could name another folder ("/", "\", ":", ".", "..", control
// characters) finds nothing: the file must lie in the photo folder itself.
QString FindPhotoFile(const QString& folder, const QString& number, PhotoKind kind,
                      const QString& projectFile = {});

// True when a photo layer of the kind is named exactly (letter case counts) number.
bool IsPhotoLayerLoaded(const TGIS_ViewerWnd* viewer, const QString& number, PhotoKind kind);
// Removes every photo layer of the kind (also ones that came with the project);
// layers of other kinds stay. A null viewer: nothing.
void RemovePhotoLayers(TGIS_ViewerWnd* viewer, PhotoKind kind);
// Moves every photo layer of the kind beneath all other layers; among
// themselves their order is reversed. A null viewer: nothing.
void SendPhotoLayersToBack(TGIS_ViewerWnd* viewer, PhotoKind kind);

// Attaches the photos of the listed sheets, in list order, while the view's
// scale denominator does not exceed style.limit (else nothing at all): with
// clearFirst the photo layers of the kind go first, except those of listed
// sheets that were loaded from the folder with this style (they are kept, not
// read again); sheets already loaded and
// sheets without a file are skipped; the photo layers of the kind then go
// beneath all others. Drawing is held back meanwhile (no redraw is asked for).
// A sheet whose layer the viewer refuses (a layer of that name exists, an
// unreadable picture) is skipped; those are reported together in one error
// box after the batch. A null viewer: nothing.
void AttachPhotoSheets(PhotoKind kind, const QStringList& sheetNumbers, const QString& folder,
                       const PhotoStyle& style, TGIS_ViewerWnd* viewer, bool clearFirst);

// The photos of the sheets in view of window windowNo (1, else 2) by its
// settings (attach = true), or the removal of its photo layers of the
// configured kind (attach = false, or no map-sheet layer set). A photo whose
// world file puts it far from its sheet (more than the sheet's size away, or
// a hundred times larger or smaller) is refused like one that does not open.
// Messages ("図郭線レイヤー(<name>)の認識ができませんでした",
// "指定拡張子(<type>)には対応していません", errors) are never shown from
// inside this call, which runs in the viewer's extent change: they are shown
// from the event loop once the view has been still for a moment, its picture
// is complete, the window is on screen, no mouse button is held and no modal
// box or start-up loading is under way; a message with the same cause (the
// window's settings and the sheets in view) as the window's last one is not
// shown again. The sheets whose photos cannot be shown, refused here or
// failed in decoding, are named together in one error box, each photo once
// for each reason. Redraws the whole map at the end. Errors are shown, never
// raised. A null viewer, or no settings form: nothing.
void AttachSheetsInView(int windowNo, TGIS_ViewerWnd* viewer, bool attach);

// True while a message of the in-view flow of viewer waits to be shown
// (see AttachSheetsInView): tests wait on it rather than on a time.
bool InViewMessageWaiting(const TGIS_ViewerWnd* viewer);

// The photo of the sheet under client pixel (x, y) of window windowNo's
// viewer, by the window's settings; warns when the layer or field is not set,
// when no sheet is there, and informs when the view is not zoomed in beyond
// the click limit. Redraws the whole map at the end. Errors are shown.
void AttachSheetAtPoint(int windowNo, TGIS_ViewerWnd* viewer, int x, int y);

// Every mouse-down on window windowNo's viewer: in UserDefined mode the
// status line asks for a mode; a left click in Select mode while the window's
// CURRENT_mode is kAttachRasterSingleInPolygon deselects all and attaches the
// clicked sheet's photo, then the status line reads "表示完了.". An empty or
// null viewer: nothing. sender and shift are not used.
void HandleAttachRasterClick(int windowNo, QObject* sender, Qt::MouseButton button,
                             Qt::KeyboardModifiers shift, int x, int y, TGIS_ViewerWnd* viewer);

} // namespace aerial

// --- The routines by the names the map windows know them -------------------

// Window 1 / 2: photos of the sheets in view (on) or removal (off).
void AttachSheetsInView1(TGIS_ViewerWnd* viewer, bool on);
void AttachSheetsInView2(TGIS_ViewerWnd* viewer, bool on);
// Window 1 / 2: the photo of the sheet under client pixel (x, y).
void AttachSheetAtPoint1(TGIS_ViewerWnd* viewer, int x, int y);
void AttachSheetAtPoint2(TGIS_ViewerWnd* viewer, int x, int y);
// Window 1 / 2: a mouse-down on the viewer (see aerial::HandleAttachRasterClick).
void HandleAttachRasterClick1(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                              int x, int y, TGIS_ViewerWnd* viewer);
void HandleAttachRasterClick2(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                              int x, int y, TGIS_ViewerWnd* viewer);

// The JPG and TIF twins of the photo-layer routines (see aerial::AttachPhotoSheets).
void AttachJpgSheets(const QStringList& sheetNumbers, const QString& folder, double limit,
                     int transparency, int red, int green, int blue, const QString& zone1,
                     const QString& zone2, TGIS_ViewerWnd* viewer, bool clearFirst);
void AttachTifSheets(const QStringList& sheetNumbers, const QString& folder, double limit,
                     int transparency, int red, int green, int blue, const QString& zone1,
                     const QString& zone2, TGIS_ViewerWnd* viewer, bool clearFirst);
bool IsJpgLayerLoaded(const TGIS_ViewerWnd* viewer, const QString& number);
bool IsTifLayerLoaded(const TGIS_ViewerWnd* viewer, const QString& number);
void RemoveJpgLayers(TGIS_ViewerWnd* viewer);
void RemoveTifLayers(TGIS_ViewerWnd* viewer);
void SendJpgLayersToBack(TGIS_ViewerWnd* viewer);
void SendTifLayersToBack(TGIS_ViewerWnd* viewer);
