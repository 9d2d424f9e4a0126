#include "aerial/aerial_photos.h"

#include "aerial/sheet_geometry.h"
#include "app/main_form.h"
#include "gis/layer_pixel.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"
#include "platform/error.h"
#include "platform/format.h"
#include "platform/message_box.h"
#include "platform/program_folder.h"
#include "platform/status_bar.h"
#include "settings/settings_form.h"
#include "util/mvlib.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace aerial {

namespace {

QString unitName(PhotoKind kind) {
    return kind == PhotoKind::Jpg ? QStringLiteral("GisLayerJPG") : QStringLiteral("GisLayerTIFF");
}

QString extension(PhotoKind kind) {
    return kind == PhotoKind::Jpg ? QStringLiteral(".jpg") : QStringLiteral(".tif");
}

std::unique_ptr<TGIS_LayerPixel> newPhotoLayer(PhotoKind kind) {
    if (kind == PhotoKind::Jpg)
        return std::make_unique<TGIS_LayerJPG>();
    return std::make_unique<TGIS_LayerTIFF>();
}

bool isPhotoLayer(const TGIS_Layer* layer, PhotoKind kind) {
    return layer && layer->UnitName() == unitName(kind);
}

// Only the letters a to z are upper-cased, so that full-width or accented
// letters never turn a text into "JPG" or "TIF".
QString upperAscii(const QString& text) {
    QString result = text;
    for (QChar& c : result) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return result;
}

int toIntOr(const QString& text, int fallback) {
    try {
        return platform::StrToInt(text);
    } catch (const platform::Error&) {
        return fallback;
    }
}

// A sheet number names a file in the photo folder and nothing else.
bool isPlainFileName(const QString& number) {
    if (number.isEmpty() || number == QLatin1String(".") || number == QLatin1String(".."))
        return false;
    for (const QChar c : number) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
            c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

void setStatusText(const QString& text) {
    if (frmMain && frmMain->StatusBar1)
        frmMain->StatusBar1->setPanelText(1, text);
}

// The aerial-photo controls of one window, read when a routine acts.
struct WindowPhotoSettings {
    QString layerName;
    QString fieldName;
    QString folder;
    QString kindText; // upper-cased
    double viewLimit = 1;
    double clickLimit = 1;
    QString clickLimitText; // as typed, for the scale message
    bool clearFirst = false;
    int transparency = 100;
    int red = 0, green = 0, blue = 0;
    QString zone1, zone2;

    PhotoStyle style(double limit) const {
        return {limit, transparency, red, green, blue, zone1, zone2};
    }

    // All of the settings in one text, to tell whether they changed.
    QString key() const {
        return QStringList{layerName,
                           fieldName,
                           folder,
                           kindText,
                           QString::number(viewLimit),
                           QString::number(clickLimit),
                           clickLimitText,
                           QString::number(clearFirst),
                           QString::number(transparency),
                           QString::number(red),
                           QString::number(green),
                           QString::number(blue),
                           zone1,
                           zone2}
            .join(QChar(0x1f));
    }
};

bool readWindowSettings(int windowNo, WindowPhotoSettings& s) {
    const TfrmSettings* f = frmSettings;
    if (!f)
        return false;
    const bool one = windowNo == 1;
    s.layerName = (one ? f->editAutoRasterLayer1 : f->editAutoRasterLayer2)->text();
    s.fieldName = (one ? f->editAutoRasterField1 : f->editAutoRasterField2)->text();
    s.folder = (one ? f->editAutoRasterReadFolder1 : f->editAutoRasterReadFolder2)->text();
    s.kindText =
        upperAscii((one ? f->cmbAutoRasterFileExt1 : f->cmbAutoRasterFileExt2)->currentText());
    s.viewLimit =
        toIntOr((one ? f->cmbAutoRasterScale1 : f->cmbAutoRasterScale2)->currentText(), 1);
    s.clickLimitText =
        (one ? f->cmbAutoRasterSingleScale1 : f->cmbAutoRasterSingleScale2)->currentText();
    s.clickLimit = toIntOr(s.clickLimitText, 1);
    s.clearFirst = (one ? f->ckClearAutoRaster1 : f->ckClearAutoRaster2)->isChecked();
    s.transparency = toIntOr((one ? f->editTransparency1 : f->editTransparency2)->text(), 100);
    s.red = toIntOr((one ? f->editPixelRed1 : f->editPixelRed2)->text(), 0);
    s.green = toIntOr((one ? f->editPixelGreen1 : f->editPixelGreen2)->text(), 0);
    s.blue = toIntOr((one ? f->editPixelBlue1 : f->editPixelBlue2)->text(), 0);
    s.zone1 = (one ? f->editPixelZone11 : f->editPixelZone21)->text();
    s.zone2 = (one ? f->editPixelZone12 : f->editPixelZone22)->text();
    return true;
}

// One photo action per viewer at a time: a message box shown by an action
// runs the event loop, and an extent change arriving meanwhile must not start
// a second action on the same viewer.
class ViewerActionGuard {
public:
    explicit ViewerActionGuard(const TGIS_ViewerWnd* viewer) : m_viewer(viewer) {
        m_acquired = !busyViewers().contains(viewer);
        if (m_acquired)
            busyViewers().insert(viewer);
    }
    ~ViewerActionGuard() {
        if (m_acquired)
            busyViewers().remove(m_viewer);
    }
    ViewerActionGuard(const ViewerActionGuard&) = delete;
    ViewerActionGuard& operator=(const ViewerActionGuard&) = delete;
    bool acquired() const { return m_acquired; }

private:
    static QSet<const TGIS_ViewerWnd*>& busyViewers() {
        static QSet<const TGIS_ViewerWnd*> viewers;
        return viewers;
    }
    const TGIS_ViewerWnd* m_viewer;
    bool m_acquired = false;
};

// Asks for one redraw of the whole map when the flow ends, on every path.
class RedrawAtEnd {
public:
    explicit RedrawAtEnd(TGIS_ViewerWnd* viewer) : m_viewer(viewer) {}
    ~RedrawAtEnd() { m_viewer->InvalidateWholeMap(); }
    RedrawAtEnd(const RedrawAtEnd&) = delete;
    RedrawAtEnd& operator=(const RedrawAtEnd&) = delete;

private:
    TGIS_ViewerWnd* m_viewer;
};

// The message naming the sheets whose photos cannot be shown, one
// "sheet: reason" line each.
QString unshownSheetsMessage(const QStringList& lines) {
    return QStringLiteral("次の図郭の航空写真を表示できませんでした\r") +
           lines.join(QLatin1Char('\r'));
}

// Sheets whose photos cannot be shown, each with its line of the message
// ("sheet: reason"), by a key that tells the photo and the reason apart.
using UnshownPhotos = std::map<QString, QString>;

// The message naming the sheets of photos, one line each, by sheet.
QString unshownSheetsMessage(const UnshownPhotos& photos) {
    QStringList lines;
    for (const auto& [key, line] : photos)
        lines << line;
    lines.sort();
    return unshownSheetsMessage(lines);
}

// The messages of the in-view flow. That flow runs inside the viewer's
// extent change, which comes from show, resize and paint handling and from
// the event pumping of a project being opened: a modal box there would run a
// nested event loop under widgets half way through their work. A message is
// therefore kept here and shown from the event loop once the view has been
// still for a moment, its picture is complete (every photo of the view drawn
// or known not to show), the window is on screen, no mouse button is held (a
// drag is not cut short) and no modal box and no start-up loading is under
// way.
// Two kinds of message wait here. The photos that cannot be shown (refused
// when attached, or failed in decoding) gather into one message until it is
// shown, so that one view gives one box naming them all; each photo is named
// once for each reason. Any other message replaces one still waiting, and is
// dropped when its cause (the window's settings, the sheets in view) is the
// one of the last. Lives as a child of its viewer.
class InViewNotice : public QObject {
    // With its own meta-object the lookup below finds this class only, not
    // any other child of the viewer.
    Q_OBJECT
public:
    static InViewNotice& of(TGIS_ViewerWnd* viewer) {
        auto* notice = find(viewer);
        return notice ? *notice : *new InViewNotice(viewer);
    }
    static InViewNotice* find(const TGIS_ViewerWnd* viewer) {
        return viewer->findChild<InViewNotice*>(QString(), Qt::FindDirectChildrenOnly);
    }

    void post(platform::MessageKind kind, const QString& text, const QString& cause) {
        const QString fullCause = text + QChar(0x1e) + cause;
        if (fullCause == m_lastCause)
            return;
        m_lastCause = fullCause;
        m_kind = kind;
        m_text = text;
        m_timer.start(kQuietMs);
    }

    // Sheets refused when attached, or photos failed in decoding.
    void tellUnshown(const UnshownPhotos& photos) {
        bool found = false;
        for (const auto& [key, line] : photos) {
            if (m_toldPhotos.count(key) || m_untoldPhotos.count(key))
                continue;
            m_untoldPhotos.emplace(key, line);
            found = true;
        }
        if (found)
            m_timer.start(kQuietMs);
    }

    bool waiting() const { return !m_text.isEmpty() || !m_untoldPhotos.empty(); }

private:
    static constexpr int kQuietMs = 250;

    explicit InViewNotice(TGIS_ViewerWnd* viewer) : QObject(viewer), m_viewer(viewer) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { deliver(); });
        // A photo that opened but cannot be decoded is known once the
        // picture that tried to decode it is complete.
        connect(viewer, &TGIS_ViewerWnd::PictureCompleteEvent, this,
                [this] { reportUndecodedPhotos(); });
        // The view still moving: what waits is told once it rests.
        connect(viewer, &TGIS_ViewerWnd::VisibleExtentChangeEvent, this, [this] {
            if (waiting())
                m_timer.start(kQuietMs);
        });
    }

    void reportUndecodedPhotos() {
        UnshownPhotos failed;
        for (TGIS_Layer* layer : m_viewer->Items()) {
            auto* pixel = dynamic_cast<TGIS_LayerPixel*>(layer);
            const std::shared_ptr<gisphoto::Source> source = pixel ? pixel->Source() : nullptr;
            const QString why = source ? source->failure() : QString();
            if (!why.isEmpty())
                failed.emplace(pixel->Path() + QChar(0x1e) + why,
                               layer->Name() + QStringLiteral(": ") + why);
        }
        tellUnshown(failed);
    }

    bool ready() const {
        return m_viewer->window()->isVisible() && !m_viewer->IsLocked() &&
               m_viewer->IsPictureComplete() && !QApplication::activeModalWidget() &&
               LoadingFromCommandLine == 0 && QApplication::mouseButtons() == Qt::NoButton;
    }

    void deliver() {
        if (!waiting())
            return;
        if (!ready()) {
            m_timer.start(kQuietMs);
            return;
        }
        // One box a turn; the box runs an event loop that may take the
        // viewer, and this, away.
        platform::MessageKind kind = m_kind;
        QString text;
        if (!m_text.isEmpty()) {
            text = std::exchange(m_text, QString());
            if (!m_untoldPhotos.empty())
                m_timer.start(kQuietMs);
        } else {
            kind = platform::MessageKind::Error;
            text = unshownSheetsMessage(m_untoldPhotos);
            for (const auto& [key, line] : m_untoldPhotos)
                m_toldPhotos.insert(key);
            m_untoldPhotos.clear();
        }
        platform::showMessage(kind, text);
    }

    TGIS_ViewerWnd* m_viewer;
    QTimer m_timer;
    QString m_lastCause;
    // Photos that cannot be shown, by photo and reason: told in a box, and
    // found but not told yet (with their line of the message).
    std::set<QString> m_toldPhotos;
    UnshownPhotos m_untoldPhotos;
    platform::MessageKind m_kind = platform::MessageKind::Plain;
    QString m_text; // the other message waiting; empty when none
};

UnshownPhotos attachPhotoSheets(PhotoKind kind, const QStringList& sheetNumbers,
                                const QString& folder, const PhotoStyle& style,
                                TGIS_ViewerWnd* viewer, bool clearFirst,
                                const QHash<QString, TGIS_Extent>& sheets);

void attachSheetsInView(int windowNo, TGIS_ViewerWnd* viewer, bool attach) {
    WindowPhotoSettings s;
    if (!readWindowSettings(windowNo, s))
        return;
    RedrawAtEnd redraw(viewer);
    InViewNotice& notice = InViewNotice::of(viewer);
    const QString settings = s.key() + QChar(0x1e) + viewer->ProjectFile();
    try {
        if (attach && !s.layerName.isEmpty()) {
            QStringList numbers;
            if (ListSheetNumbersInView(numbers, viewer, s.layerName, s.fieldName) != 0) {
                notice.post(platform::MessageKind::Plain,
                            QStringLiteral("図郭線レイヤー(") + s.layerName +
                                QStringLiteral(")の認識ができませんでした"),
                            settings);
                return;
            }
            const QString cause = settings + QChar(0x1e) + numbers.join(QChar(0x1f));
            PhotoKind kind;
            if (!PhotoKindFromText(s.kindText, kind)) {
                notice.post(platform::MessageKind::Plain,
                            QStringLiteral("指定拡張子(") + s.kindText +
                                QStringLiteral(")には対応していません"),
                            cause);
                return;
            }
            // A refusal is told again once the settings change.
            UnshownPhotos refused;
            for (auto& [key, line] : attachPhotoSheets(
                     kind, numbers, s.folder, s.style(s.viewLimit), viewer, s.clearFirst,
                     SheetExtentsInView(viewer, s.layerName, s.fieldName)))
                refused.emplace(settings + QChar(0x1e) + key, line);
            notice.tellUnshown(refused);
            return;
        }
        PhotoKind kind;
        if (PhotoKindFromText(s.kindText, kind))
            RemovePhotoLayers(viewer, kind);
    } catch (const std::exception& error) {
        notice.post(platform::MessageKind::Error, platform::errorMessage(error), settings);
    }
}

void attachSheetAtPoint(int windowNo, TGIS_ViewerWnd* viewer, int x, int y) {
    WindowPhotoSettings s;
    if (!readWindowSettings(windowNo, s))
        return;
    RedrawAtEnd redraw(viewer);
    if (s.layerName.isEmpty() || s.fieldName.isEmpty()) {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("図郭線レイヤー使用するフィールドを設定してください"));
        return;
    }
    const TGIS_Point point = viewer->ScreenToMap(QPoint(x, y));
    const QString number = GetSheetNumberAtPoint(viewer, s.layerName, s.fieldName, point);
    if (number.isEmpty()) {
        platform::showMessage(platform::MessageKind::Warning,
                              QStringLiteral("その指定した場所では図郭番号を取得できませんでした"));
        return;
    }
    if (ScaleDenominator(viewer) >= s.clickLimit) {
        platform::showMessage(platform::MessageKind::Information,
                              QStringLiteral("ビューウィンドウを\r  ") + s.clickLimitText +
                                  QStringLiteral("分の1\rよりも拡大したときに表示できます"));
        return;
    }
    PhotoKind kind;
    if (!PhotoKindFromText(s.kindText, kind))
        return;
    const UnshownPhotos refused =
        attachPhotoSheets(kind, QStringList{number}, s.folder, s.style(s.clickLimit), viewer,
                          s.clearFirst, SheetExtentsInView(viewer, s.layerName, s.fieldName));
    if (!refused.empty())
        platform::showMessage(platform::MessageKind::Error, unshownSheetsMessage(refused));
}

} // namespace

bool PhotoKindFromText(const QString& text, PhotoKind& kind) {
    const QString upper = upperAscii(text);
    if (upper == QLatin1String("JPG")) {
        kind = PhotoKind::Jpg;
        return true;
    }
    if (upper == QLatin1String("TIF")) {
        kind = PhotoKind::Tif;
        return true;
    }
    return false;
}

double ScaleDenominator(const TGIS_ViewerWnd* viewer) {
    const double scale = viewer ? viewer->Scale() : 0.0;
    if (scale == 0)
        return 100000000;
    return (1000 / scale) / 1000;
}

namespace {

// The folders FindPhotoFile looks in, in order, worked out from the names
// alone (no file is touched).
QStringList photoFolders(const QString& folder, const QString& projectFile) {
    QString base = folder;
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!base.isEmpty() && QDir::isAbsolutePath(base))
        return {base};
    QStringList bases;
    if (!base.isEmpty())
        bases << QDir::current().filePath(base);
    bases << QDir(platform::programFolder()).filePath(base);
    if (!projectFile.isEmpty())
        bases << QFileInfo(projectFile).absoluteDir().filePath(base);
    return bases;
}

// The photo file name inside base when it exists as a file there.
QString existingFileIn(const QString& base, const QString& fileName) {
    const QDir dir(base);
    const QFileInfo info(dir.filePath(fileName));
    if (!info.isFile())
        return {};
    // The name was checked to hold no separator; this keeps it so should
    // the check ever be loosened.
    if (QDir::cleanPath(info.absolutePath()) != QDir::cleanPath(dir.absolutePath()))
        return {};
    return info.filePath();
}

// True when layer, a photo layer of sheet number, was set up with style from
// one of the places the folder setting points at now, so that loading it anew
// would give the same layer.
bool photoLayerMatches(const TGIS_Layer& layer, const QString& number, PhotoKind kind,
                       const QString& folder, const PhotoStyle& style, const QString& projectFile) {
    const TGIS_ParamsSection& params = layer.Params();
    const QStringList bases = photoFolders(folder, projectFile);
    return layer.Transparency() == std::clamp(style.transparency, 0, 100) &&
           params.MinScale == 1 / style.limit && params.MaxScale == 0.01 &&
           params.Pixel.Red == style.red && params.Pixel.Green == style.green &&
           params.Pixel.Blue == style.blue &&
           params.Pixel.TransparentZones ==
               QStringList{style.zone1 + QLatin1Char(',') + style.zone2} &&
           isPlainFileName(number) &&
           std::any_of(bases.cbegin(), bases.cend(), [&](const QString& base) {
               return QDir(base).filePath(number + extension(kind)) == layer.Path();
           });
}

// Removes the photo layers of the kind for which remove is true; see
// RemovePhotoLayers.
template <typename Predicate>
void removePhotoLayersIf(TGIS_ViewerWnd* viewer, PhotoKind kind, Predicate remove) {
    QStringList names;
    const QList<TGIS_Layer*> layers = viewer->Items();
    for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
        if (isPhotoLayer(*it, kind) && remove(**it))
            names << (*it)->Name();
    }
    for (const QString& name : std::as_const(names)) {
        // The viewer deletes the last layer of a name, letter case ignored;
        // should that be another kind of layer of the same name, it stays.
        const QList<TGIS_Layer*> now = viewer->Items();
        for (auto it = now.crbegin(); it != now.crend(); ++it) {
            if ((*it)->Name().compare(name, Qt::CaseInsensitive) != 0)
                continue;
            if (isPhotoLayer(*it, kind))
                viewer->Delete(name);
            break;
        }
    }
}

} // namespace

QString FindPhotoFile(const QString& folder, const QString& number, PhotoKind kind,
                      const QString& projectFile) {
    if (!isPlainFileName(number))
        return {};
    const QString fileName = number + extension(kind);
    for (const QString& base : photoFolders(folder, projectFile)) {
        const QString found = existingFileIn(base, fileName);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

bool IsPhotoLayerLoaded(const TGIS_ViewerWnd* viewer, const QString& number, PhotoKind kind) {
    if (!viewer)
        return false;
    const QList<TGIS_Layer*> layers = viewer->Items();
    return std::any_of(layers.begin(), layers.end(), [&](const TGIS_Layer* layer) {
        return isPhotoLayer(layer, kind) && layer->Name() == number;
    });
}

void RemovePhotoLayers(TGIS_ViewerWnd* viewer, PhotoKind kind) {
    if (!viewer)
        return;
    removePhotoLayersIf(viewer, kind, [](const TGIS_Layer&) { return true; });
}

void SendPhotoLayersToBack(TGIS_ViewerWnd* viewer, PhotoKind kind) {
    if (!viewer)
        return;
    for (TGIS_Layer* layer : viewer->Items()) {
        if (isPhotoLayer(layer, kind))
            layer->SetZOrder(99999);
    }
}

namespace {

// Why a photo placed over `photo` cannot stand for its sheet over `sheet`:
// its world file puts it more than the sheet's size away, or makes it a
// hundred times larger or smaller than the sheet. Empty when it fits (and
// for a sheet of no size).
QString placementProblem(const TGIS_Extent& photo, const TGIS_Extent& sheet) {
    const double sw = sheet.Width(), sh = sheet.Height();
    if (!(sw > 0 && sh > 0))
        return {};
    const double pw = photo.Width(), ph = photo.Height();
    const bool sized = pw <= 100 * sw && ph <= 100 * sh && pw * 100 >= sw && ph * 100 >= sh;
    const bool near = photo.XMax >= sheet.XMin - sw && photo.XMin <= sheet.XMax + sw &&
                      photo.YMax >= sheet.YMin - sh && photo.YMin <= sheet.YMax + sh;
    if (sized && near)
        return {};
    return QStringLiteral(
        "ワールドファイルが写真を図郭から大きく外れた位置や大きさに置いているため表示できません");
}

// AttachPhotoSheets without its message: returns the refused sheets, with
// their lines of the message. A photo that opens is checked against its
// sheet's extent in `sheets`, when it is there.
UnshownPhotos attachPhotoSheets(PhotoKind kind, const QStringList& sheetNumbers,
                                const QString& folder, const PhotoStyle& style,
                                TGIS_ViewerWnd* viewer, bool clearFirst,
                                const QHash<QString, TGIS_Extent>& sheets) {
    // A limit that cannot be ordered against the denominator lets the batch run.
    if (style.limit < ScaleDenominator(viewer))
        return {};
    UnshownPhotos refused;
    // Photos that open but cannot be decoded are told through the viewer's notice.
    InViewNotice::of(viewer);
    {
        TGIS_ViewerLock lock(viewer);
        // Photos of sheets still listed, set up as they would be now, stay:
        // an extent change then opens only the photos that came into view.
        if (clearFirst) {
            const QString projectFile = viewer->ProjectFile();
            removePhotoLayersIf(viewer, kind, [&](const TGIS_Layer& layer) {
                return !sheetNumbers.contains(layer.Name()) ||
                       !photoLayerMatches(layer, layer.Name(), kind, folder, style, projectFile);
            });
        }
        for (const QString& number : sheetNumbers) {
            if (IsPhotoLayerLoaded(viewer, number, kind))
                continue;
            const QString path = FindPhotoFile(folder, number, kind, viewer->ProjectFile());
            if (path.isEmpty())
                continue;
            std::unique_ptr<TGIS_LayerPixel> layer = newPhotoLayer(kind);
            layer->SetPath(path);
            layer->SetCodePage(932);
            layer->SetName(number);
            layer->Params().MinScale = 1 / style.limit;
            layer->Params().MaxScale = 0.01;
            layer->SetTransparency(style.transparency);
            layer->Params().Pixel.Red = style.red;
            layer->Params().Pixel.Green = style.green;
            layer->Params().Pixel.Blue = style.blue;
            layer->Params().Pixel.TransparentZones << style.zone1 + QLatin1Char(',') + style.zone2;
            layer->SetHideFromLegend(true);
            QString why;
            try {
                layer->Open();
                if (const auto sheet = sheets.constFind(number); sheet != sheets.cend())
                    why = placementProblem(layer->Extent(), *sheet);
                if (why.isEmpty())
                    viewer->Add(std::move(layer));
            } catch (const std::exception& error) {
                why = platform::errorMessage(error);
            }
            if (!why.isEmpty())
                refused.emplace(number + QChar(0x1e) + path + QChar(0x1e) + why,
                                number + QStringLiteral(": ") + why);
        }
        SendPhotoLayersToBack(viewer, kind);
    }
    return refused;
}

} // namespace

void AttachPhotoSheets(PhotoKind kind, const QStringList& sheetNumbers, const QString& folder,
                       const PhotoStyle& style, TGIS_ViewerWnd* viewer, bool clearFirst) {
    if (!viewer)
        return;
    const UnshownPhotos refused =
        attachPhotoSheets(kind, sheetNumbers, folder, style, viewer, clearFirst, {});
    if (!refused.empty())
        platform::showMessage(platform::MessageKind::Error, unshownSheetsMessage(refused));
}

bool InViewMessageWaiting(const TGIS_ViewerWnd* viewer) {
    const InViewNotice* notice = viewer ? InViewNotice::find(viewer) : nullptr;
    return notice && notice->waiting();
}

void AttachSheetsInView(int windowNo, TGIS_ViewerWnd* viewer, bool attach) {
    if (!viewer)
        return;
    ViewerActionGuard guard(viewer);
    if (!guard.acquired())
        return;
    attachSheetsInView(windowNo, viewer, attach);
}

void AttachSheetAtPoint(int windowNo, TGIS_ViewerWnd* viewer, int x, int y) {
    if (!viewer)
        return;
    ViewerActionGuard guard(viewer);
    if (!guard.acquired())
        return;
    platform::runShowingErrors([&] { attachSheetAtPoint(windowNo, viewer, x, y); });
}

void HandleAttachRasterClick(int windowNo, QObject* /*sender*/, Qt::MouseButton button,
                             Qt::KeyboardModifiers /*shift*/, int x, int y,
                             TGIS_ViewerWnd* viewer) {
    if (!viewer || viewer->IsEmpty())
        return;
    if (viewer->Mode() == TGIS_ViewerMode::UserDefined) {
        setStatusText(QStringLiteral("メッセージ > モードを指定してください"));
        return;
    }
    if (viewer->Mode() != TGIS_ViewerMode::Select || button != Qt::LeftButton ||
        WindowSetting(windowNo).CURRENT_mode != kAttachRasterSingleInPolygon)
        return;
    DeselectAllLayers(viewer);
    AttachSheetAtPoint(windowNo, viewer, x, y);
    setStatusText(QStringLiteral("表示完了."));
}

namespace {

// The map windows call the in-view routines through their hooks.
const bool hooksInstalled = [] {
    AttachSheetsInViewFor[0] = &AttachSheetsInView1;
    AttachSheetsInViewFor[1] = &AttachSheetsInView2;
    return true;
}();

} // namespace

} // namespace aerial

void AttachSheetsInView1(TGIS_ViewerWnd* viewer, bool on) {
    aerial::AttachSheetsInView(1, viewer, on);
}
void AttachSheetsInView2(TGIS_ViewerWnd* viewer, bool on) {
    aerial::AttachSheetsInView(2, viewer, on);
}
void AttachSheetAtPoint1(TGIS_ViewerWnd* viewer, int x, int y) {
    aerial::AttachSheetAtPoint(1, viewer, x, y);
}
void AttachSheetAtPoint2(TGIS_ViewerWnd* viewer, int x, int y) {
    aerial::AttachSheetAtPoint(2, viewer, x, y);
}
void HandleAttachRasterClick1(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                              int x, int y, TGIS_ViewerWnd* viewer) {
    aerial::HandleAttachRasterClick(1, sender, button, shift, x, y, viewer);
}
void HandleAttachRasterClick2(QObject* sender, Qt::MouseButton button, Qt::KeyboardModifiers shift,
                              int x, int y, TGIS_ViewerWnd* viewer) {
    aerial::HandleAttachRasterClick(2, sender, button, shift, x, y, viewer);
}

namespace {

void attachKindSheets(aerial::PhotoKind kind, const QStringList& sheetNumbers,
                      const QString& folder, double limit, int transparency, int red, int green,
                      int blue, const QString& zone1, const QString& zone2, TGIS_ViewerWnd* viewer,
                      bool clearFirst) {
    aerial::AttachPhotoSheets(kind, sheetNumbers, folder,
                              {limit, transparency, red, green, blue, zone1, zone2}, viewer,
                              clearFirst);
}

} // namespace

void AttachJpgSheets(const QStringList& sheetNumbers, const QString& folder, double limit,
                     int transparency, int red, int green, int blue, const QString& zone1,
                     const QString& zone2, TGIS_ViewerWnd* viewer, bool clearFirst) {
    attachKindSheets(aerial::PhotoKind::Jpg, sheetNumbers, folder, limit, transparency, red, green,
                     blue, zone1, zone2, viewer, clearFirst);
}
void AttachTifSheets(const QStringList& sheetNumbers, const QString& folder, double limit,
                     int transparency, int red, int green, int blue, const QString& zone1,
                     const QString& zone2, TGIS_ViewerWnd* viewer, bool clearFirst) {
    attachKindSheets(aerial::PhotoKind::Tif, sheetNumbers, folder, limit, transparency, red, green,
                     blue, zone1, zone2, viewer, clearFirst);
}
bool IsJpgLayerLoaded(const TGIS_ViewerWnd* viewer, const QString& number) {
    return aerial::IsPhotoLayerLoaded(viewer, number, aerial::PhotoKind::Jpg);
}
bool IsTifLayerLoaded(const TGIS_ViewerWnd* viewer, const QString& number) {
    return aerial::IsPhotoLayerLoaded(viewer, number, aerial::PhotoKind::Tif);
}
void RemoveJpgLayers(TGIS_ViewerWnd* viewer) {
    aerial::RemovePhotoLayers(viewer, aerial::PhotoKind::Jpg);
}
void RemoveTifLayers(TGIS_ViewerWnd* viewer) {
    aerial::RemovePhotoLayers(viewer, aerial::PhotoKind::Tif);
}
void SendJpgLayersToBack(TGIS_ViewerWnd* viewer) {
    aerial::SendPhotoLayersToBack(viewer, aerial::PhotoKind::Jpg);
}
void SendTifLayersToBack(TGIS_ViewerWnd* viewer) {
    aerial::SendPhotoLayersToBack(viewer, aerial::PhotoKind::Tif);
}

#include "aerial_photos.moc"
