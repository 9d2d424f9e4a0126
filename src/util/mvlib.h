#pragma once

// Small free routines shared by the whole program. None keeps state between
// calls; all run on the GUI thread. A character is one UTF-16 unit of a
// QString; field numbers count from 1.

#include "gis/types.h"

#include <QString>
#include <QtGlobal>

class QWidget;

// --- Text -----------------------------------------------------------------

// text without leading and trailing characters of code 32 or less, each run
// of blanks (code 32 only) inside made one blank; tabs and full-width blanks
// inside stay as they are. A text of blanks only gives an empty text.
QString NormalizeSpaces(const QString& text);

// Field index (1 = first) of text split at delimiter: two delimiters in a row
// give an empty field, the part after the last delimiter is the last field.
// Empty when index is 0 or less or beyond the last field. Splitting at the
// blank " " normalises text with NormalizeSpaces first. The delimiter is one
// character; an empty delimiter never matches (the whole text is field 1),
// a longer one is matched and skipped as a whole.
QString GetDelimitedField(const QString& delimiter, const QString& text, int index);

// How many characters of text equal ch. ch is one character; an empty or
// longer ch counts nothing (0).
int CountChar(const QString& text, const QString& ch);

// --- Version table --------------------------------------------------------

// keyIndex 0 to 11 selects one of the twelve standard keys: Comments,
// CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright,
// LegalTrademarks, OriginalFilename, PrivateBuild, ProductName,
// ProductVersion, SpecialBuild.

// The value of that key in the version table of fileName, read under the
// table's first translation entry. Empty when the file is missing, unreadable,
// has no version table, lacks the key or keyIndex is above 11. Throws
// platform::Error "情報の取得に失敗しました" when the table has no translation
// entry (or is damaged).
QString GetFileVersionValue(const QString& fileName, quint8 keyIndex);

// GetFileVersionValue on the running program's own file
// (platform::programFilePath()).
QString GetExeVersionValue(quint8 keyIndex);

// --- Other programs -------------------------------------------------------

// Brings the top-level window titled exactly windowTitle to the front (its
// owner where it has one, restored when minimised) and starts nothing; when
// there is no such window (or no X11 display, or windowTitle is empty),
// starts exePath with parameter as its one argument (handed over whole,
// blanks included; an empty parameter passes no argument) and does not wait.
// Throws platform::Error "プロセスの生成に失敗しました" when the start fails.
void RunOrActivate(const QString& exePath, const QString& parameter, const QString& windowTitle);

// --- Forms and geometry ---------------------------------------------------

// Moves form to a corner of mainForm's outer bounds (screen pixels), 5 pixels
// in from both edges: corner "右下" bottom right, "左下" bottom left, "右上"
// top right. Any other corner text, or a null form or mainForm, leaves the
// form where it is. A top-level form is then moved as little as needed to
// lie wholly on the screen's available area (shrunk only where it is larger).
void PlaceFormAtCorner(QWidget* form, const QWidget* mainForm, const QString& corner);

// minX/maxX: the smaller/larger of p1.X and p2.X; minY/maxY likewise of the
// Y values (map units). Points may come in any order.
void NormalizeRect(const TGIS_Point& p1, const TGIS_Point& p2, double& minX, double& minY,
                   double& maxX, double& maxY);

// --- Map layers -----------------------------------------------------------
// The routines for the viewers' layer lists and legends, in mvlib_layers.cpp.

class TGIS_LayerVector;
class TGIS_ViewerWnd;

// True when className is exactly (letter case counts) one of the fourteen
// vector layer classes: TGIS_LayerVector, TGIS_LayerSHP, TGIS_LayerSqlSqlite,
// TGIS_LayerFGDB, TGIS_LayerDGN, TGIS_LayerDXF, TGIS_LayerDWG, TGIS_LayerGML,
// TGIS_LayerSqlGmAdo, TGIS_LayerSqlAdo, TGIS_LayerSqlGpkgSqlite,
// TGIS_LayerLAS, TGIS_LayerOGR, TGIS_LayerMIF.
bool IsVectorLayerClass(const QString& className);

// The index in viewer->Items() of the first vector layer (by
// IsVectorLayerClass) whose name equals name with ASCII letters compared
// without case (full-width letters compared as they are); layer is set to
// it. -1 when there is none (or viewer is null); layer is then untouched.
int FindVectorLayer(const TGIS_ViewerWnd* viewer, const QString& name, TGIS_LayerVector*& layer);

// Deselects every shape of every vector layer of viewer (raster layers are
// skipped), holding the viewer's lock meanwhile so it redraws once. A null
// viewer: nothing.
void DeselectAllLayers(TGIS_ViewerWnd* viewer);

// The name of the layer selected in the legend of map window windowNo (1;
// any other value window 2): the layer legend while page "レイヤー" is shown,
// else the group legend. Empty when nothing is selected or the window does
// not exist; never raises.
QString GetLegendSelectedLayerName(int windowNo);
