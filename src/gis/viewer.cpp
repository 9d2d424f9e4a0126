/*
 * A Qt widget that holds the layers of a project or a single file, a view defined by a centre map
 * point and a zoom in pixels per map unit, and a cached picture of that view. Every view change
 * goes through Private::setView, which cancels photo decoding, repaints the old picture stretched
 * into place and starts a delayed Redraw. Redraw draws all layers into the picture, requests
 * raster parts from the photo scheduler, and composes those parts into the picture as they arrive.
 * Locks, the opening flag and a running render hold back redraws and view reports, marking
 * changedWhileLocked so the work happens later. Mouse events pan, zoom by band or click, or zoom
 * by vertical drag.
 */
#include "gis/viewer.h"

#include "gis/errors.h"
#include "gis/layer_pixel.h"
#include "gis/layer_vector.h"
#include "gis/map_painter.h"
#include "gis/photo_scheduler.h"
#include "gis/project_file.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Bounds for the zoom; setView and ZoomBy clamp into them.
constexpr double MinZoom = 1e-12;
constexpr double MaxZoom = 1e12;
constexpr double MetresPerInch = 0.0254;
// ZoomEx is the zoom in twips per map unit. At 96 dpi, zoom 2 gives 2 × 1440 / 96 = 30.
constexpr double TwipsPerInch = 1440.0;
// A drag shorter than this (pixels) in Zoom mode counts as a click.
constexpr int ClickSlop = 4;
// Zoom factor per pixel dragged in ZoomEx mode.
constexpr double ZoomExStep = 1.01;
// The scale at which data without width or height is shown (1:1000).
constexpr double DegenerateScaleDenominator = 1000.0;
// Colour of the shape FlashShape highlights.
const QColor FlashColor(255, 0, 255);

bool isProjectPath(const QString& path) {
    // The suffix is lowered first, so "Map.TTKPROJECT" also goes to ReadProjectFile.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("ttkproject") || suffix == QLatin1String("ttkgp") ||
           suffix == QLatin1String("ttkls");
}

// Extents equal up to rounding of the centre/zoom arithmetic.
bool sameExtent(const TGIS_Extent& a, const TGIS_Extent& b) {
    if (a.IsEmpty() || b.IsEmpty())
        return a.IsEmpty() == b.IsEmpty();
    // The tolerance scales with the larger dimension: a 1000-unit-wide view tolerates 1e-6 units.
    // If every width and height is zero, the comparison is exact.
    const double tolerance = 1e-9 * std::max({a.Width(), a.Height(), b.Width(), b.Height()});
    return std::abs(a.XMin - b.XMin) <= tolerance && std::abs(a.XMax - b.XMax) <= tolerance &&
           std::abs(a.YMin - b.YMin) <= tolerance && std::abs(a.YMax - b.YMax) <= tolerance;
}

// Sets a flag for a scope; the previous value comes back on every way out.
class FlagScope {
public:
    // Restoring the previous value rather than false keeps nested scopes on the same flag correct.
    explicit FlagScope(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_previous; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace

struct TGIS_ViewerWnd::Private {
    explicit Private(TGIS_ViewerWnd* owner)
        : q(owner), photos(std::make_unique<gisphoto::Scheduler>()) {}

    TGIS_ViewerWnd* q;
    std::vector<std::unique_ptr<TGIS_Layer>> layers;
    TGIS_CSCoordinateSystem cs;
    QString projectFile;
    QString projectName;

    // View: the map point at the widget's centre and pixels per map unit.
    TGIS_Point center;
    // Pixels per map unit, always within MinZoom..MaxZoom once set through setView.
    double zoom = 1;
    // The rectangle an Open showed, kept while nothing else has set the view:
    // a window laid out after the opening fits it again to its real size.
    std::optional<TGIS_Extent> openingView;

    // The cached picture and the view it was drawn for.
    QImage picture;
    // Empty while no finished picture exists, for example during drawPicture or after Open and
    // Close.
    TGIS_Extent pictureExtent = TGIS_Extent::Empty();
    // Non-null only during the synchronous repaint inside drawPicture's progressive step.
    const QImage* partialPicture = nullptr;

    // Nesting depth of Lock. Only the outermost Lock and Unlock act.
    int lockCount = 0;
    // Set when a redraw or report was held back by a lock, the opening flag or a running render.
    bool changedWhileLocked = false;
    // Visible extent when the outermost Lock began; Unlock reports only if the view has moved from
    // it.
    TGIS_Extent extentAtLock;
    bool opening = false;
    bool rendering = false;
    bool painting = false;
    QTimer redrawTimer;
    // Milliseconds between a view change and the redraw it schedules.
    int delayedUpdate = 100;
    // Milliseconds between partial repaints of a long redraw; 0 turns them off.
    int progressiveUpdate = 25;

    TGIS_ViewerMode mode = TGIS_ViewerMode::Select;
    bool pressed = false;
    QPoint pressPos;
    QPoint lastPos;
    QPoint dragOffset;

    QTimer flashTimer;
    TGIS_LayerVector* flashLayer = nullptr;
    qint64 flashUid = 0;
    int flashPhases = 0;
    bool flashOn = false;

    TGIS_RendererAbstract renderer;

    // Raster layers are decoded by the scheduler for the view of photoExtent
    // and photoSize; the picture is drawn again as they come in.
    // Not a child of the viewer: the viewer's children are the application's.
    std::unique_ptr<gisphoto::Scheduler> photos;
    // Decoded photo per pixel layer for the view photoExtent and photoSize.
    gisphoto::ReadyPhotos readyPhotos;
    TGIS_Extent photoExtent = TGIS_Extent::Empty();
    QSize photoSize;
    QTimer composeTimer;
    // sinceCompose and composeMs pace scheduleCompose. completionOwed is set by Redraw and cleared
    // when PictureCompleteEvent goes out.
    QElapsedTimer sinceCompose;
    qint64 composeMs = 0;
    bool completionOwed = false;

    // At least 1×1, so a collapsed widget still has a non-empty visible extent and fit has no zero
    // to work with.
    QSize viewSize() const { return {std::max(1, q->width()), std::max(1, q->height())}; }

    double dpi() const {
        const int value = q->logicalDpiX();
        // 96 is used when Qt reports no logical DPI.
        return value > 0 ? value : 96.0;
    }

    TGIS_Extent visibleExtent() const {
        const QSize size = viewSize();
        // A widget of 800×600 at zoom 2 centred on (100, 50) shows (−100, −100)–(300, 200).
        const double halfW = size.width() / zoom / 2, halfH = size.height() / zoom / 2;
        return {center.X - halfW, center.Y - halfH, center.X + halfW, center.Y + halfH};
    }

    GisViewTransform transform() const {
        const TGIS_Extent e = visibleExtent();
        // Anchored at the top-left map corner, XMin and YMax, because screen y grows downward.
        return {e.XMin, e.YMax, zoom, dpi()};
    }

    bool holds(const TGIS_Layer* layer) const {
        return std::any_of(layers.begin(), layers.end(),
                           [layer](const auto& held) { return held.get() == layer; });
    }

    // Index into layers, where index 0 is drawn first (bottom). Returns −1 for a layer not held.
    int indexOf(const TGIS_Layer* layer) const {
        for (size_t i = 0; i < layers.size(); ++i)
            if (layers[i].get() == layer)
                return static_cast<int>(i);
        return -1;
    }

    // An unknown system counts as metres.
    double metresPerUnit() const { return cs.IsValid() ? cs.MetresPerUnit() : 1.0; }

    // Pixels per map unit at a scale ratio.
    double zoomAtScale(double scale) const {
        // At 1:1000, 96 dpi and metres: 0.001 × 96 × 1 / 0.0254 ≈ 3.78 pixels per metre.
        return scale * dpi() * metresPerUnit() / MetresPerInch;
    }

    // The one place where the view changes: reports the change unless the
    // extent came out the same, and asks for a (delayed) redraw. Whoever sets
    // the view ends the opening view. True when the view changed.
    bool setView(const TGIS_Point& newCenter, double newZoom, bool report = true) {
        // Cleared even when the call is rejected or changes nothing, because any explicit setting
        // of the view ends the opening view.
        openingView.reset();
        if (!std::isfinite(newCenter.X) || !std::isfinite(newCenter.Y) || !std::isfinite(newZoom) ||
            newZoom <= 0)
            return false;
        newZoom = std::clamp(newZoom, MinZoom, MaxZoom);
        const TGIS_Extent before = visibleExtent();
        const TGIS_Point oldCenter = center;
        const double oldZoom = zoom;
        center = newCenter;
        zoom = newZoom;
        // If the visible extent is unchanged, the old centre and zoom are restored. Nothing is
        // then cancelled, redrawn or reported.
        if (sameExtent(before, visibleExtent())) {
            center = oldCenter;
            zoom = oldZoom;
            return false;
        }
        // Decoding for the old view stops first. update repaints the old picture stretched, and
        // the full redraw follows after delayedUpdate.
        cancelPhotos();
        q->update();
        scheduleRedraw();
        if (report)
            reportView();
        return true;
    }

    // Raises VisibleExtentChangeEvent, or holds it back while locked.
    void reportView() {
        if (lockCount > 0) {
            changedWhileLocked = true;
            return;
        }
        emit q->VisibleExtentChangeEvent(q);
    }

    // Centre and zoom that show the whole rectangle in the widget.
    bool fit(const TGIS_Extent& extent, TGIS_Point& fitCenter, double& fitZoom) const {
        if (extent.IsEmpty() || !std::isfinite(extent.Width()) || !std::isfinite(extent.Height()))
            return false;
        const QSize size = viewSize();
        const double zx = extent.Width() > 0 ? size.width() / extent.Width() : 0;
        const double zy = extent.Height() > 0 ? size.height() / extent.Height() : 0;
        if (zx <= 0 && zy <= 0)
            return false;
        // A widget of 800×600 and an extent of 400×100 give zx 2 and zy 6; zoom 2 makes the whole
        // width fit. A zero-height extent uses zx alone.
        fitZoom = zx <= 0 ? zy : zy <= 0 ? zx : std::min(zx, zy);
        fitCenter = extent.Center();
        return true;
    }

    // Centre and zoom that show the whole of the data in extent: fitted into
    // the widget, or centred at 1:1000 when the data has no width or no height
    // (a single point, points on one line), where fitting has no zoom to give.
    bool fitData(const TGIS_Extent& extent, TGIS_Point& fitCenter, double& fitZoom) const {
        if (extent.IsEmpty() || !std::isfinite(extent.Width()) || !std::isfinite(extent.Height()))
            return false;
        if (extent.Width() > 0 && extent.Height() > 0)
            return fit(extent, fitCenter, fitZoom);
        fitCenter = extent.Center();
        fitZoom = zoomAtScale(1.0 / DegenerateScaleDenominator);
        return true;
    }

    // Shows the data of extent (fitData) as the opening view.
    // Shows a project's opening view; `report`: a project just opened, whose
    // view is reported even when it is the one the viewer had (it shows other
    // content there).
    void showOpeningView(const TGIS_Extent& extent, bool report) {
        TGIS_Point fitCenter;
        double fitZoom = 1;
        // setView is not called when fitData fails. openingView is set afterwards because setView
        // resets it.
        const bool changed =
            fitData(extent, fitCenter, fitZoom) && setView(fitCenter, fitZoom, report);
        openingView = extent;
        // A just-opened project is reported even though setView found the view unchanged.
        if (report && !changed)
            reportView();
    }

    void scheduleRedraw() {
        // The redraw held back here is started by Unlock. During opening, Open calls Redraw itself
        // once it is done.
        if (lockCount > 0 || opening) {
            changedWhileLocked = true;
            return;
        }
        // The running timer is not restarted, so a burst of changes redraws delayedUpdate ms after
        // the first change, not the last.
        if (!redrawTimer.isActive())
            redrawTimer.start(delayedUpdate);
    }

    void layersChanged() { emit q->LayersChangeEvent(q); }

    void detachAll() {
        // Decoding stops before photos and layers go. Owners are cleared before the layers are
        // destroyed by clear.
        cancelPhotos();
        readyPhotos.clear();
        stopFlash();
        for (auto& layer : layers)
            layer->SetOwner(nullptr);
        layers.clear();
    }

    void stopFlash() {
        flashTimer.stop();
        flashLayer = nullptr;
        flashPhases = 0;
        flashOn = false;
    }

    void render();
    void drawPicture(bool progressive);
    void scheduleCompose();
    void compose();
    void completeIfDone();

    // The view was left: its photos still decoding stop at their next block.
    void cancelPhotos() {
        photos->cancel();
        composeTimer.stop();
    }
};

TGIS_ViewerWnd::TGIS_ViewerWnd(QWidget* parent)
    : QWidget(parent), d(std::make_unique<Private>(this)) {
    // Lets queued connections and signal spies carry the event arguments.
    qRegisterMetaType<TGIS_RendererAbstract*>();
    qRegisterMetaType<TGIS_DrawMode>();
    setMouseTracking(true);
    // paintEvent fills the whole widget itself, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    d->redrawTimer.setSingleShot(true);
    // Redraw checks locks again, so a timer firing during a lock only marks the change.
    connect(&d->redrawTimer, &QTimer::timeout, this, [this] { Redraw(); });
    connect(d->photos.get(), &gisphoto::Scheduler::photoReady, this,
            [this](const TGIS_Layer* layer, const gisphoto::ReadyPhoto& photo) {
                // A newer photo for the same layer replaces the earlier one.
                d->readyPhotos[layer] = photo;
                d->scheduleCompose();
            });
    d->composeTimer.setSingleShot(true);
    connect(&d->composeTimer, &QTimer::timeout, this, [this] { d->compose(); });
    connect(&d->flashTimer, &QTimer::timeout, this, [this] {
        // flashPhases counts half-cycles. With times 3 there are 6 phases: the shape is shown,
        // toggles 5 times, and the sixth tick stops it, giving three flashes.
        if (--d->flashPhases <= 0)
            d->stopFlash();
        else
            d->flashOn = !d->flashOn;
        update();
    });
}

TGIS_ViewerWnd::~TGIS_ViewerWnd() {
    // Layers are detached and decoding is cancelled before Private destroys them.
    d->detachAll();
}

// --- Content -----------------------------------------------------------------

void TGIS_ViewerWnd::Open(const QString& path) {
    // Busy handlers pump events, so Open can be reached again while a file is loading.
    if (d->opening)
        throw EGIS_Exception(QStringLiteral("別のファイルを読込中のため開けません: %1").arg(path));

    // Busy handlers pump events: the flag keeps redraws and a second Open out
    // until the new content is in place, and the last report goes out on every
    // way out of here.
    struct OpeningScope {
        TGIS_ViewerWnd* viewer;
        FlagScope flag;
        // Sets opening for the scope. The destructor sends a final BusyEvent(0, 0) even when
        // loading throws.
        explicit OpeningScope(TGIS_ViewerWnd* v) : viewer(v), flag(v->d->opening) {}
        ~OpeningScope() {
            // Swallowed because the destructor can run while an exception is unwinding.
            try {
                bool abort = false;
                emit viewer->BusyEvent(viewer, 0, 0, abort);
            } catch (...) {
            }
        }
        OpeningScope(const OpeningScope&) = delete;
        OpeningScope& operator=(const OpeningScope&) = delete;
    };

    auto busy = [this](int pos, int end) {
        bool abort = false;
        emit BusyEvent(this, pos, end, abort);
    };

    // Declared outside the scope so its View is still available for showOpeningView after the
    // opening flag is cleared.
    TGIS_Project project;
    {
        OpeningScope scope(this);
        d->redrawTimer.stop();
        d->openingView.reset();
        // The old content goes before loading, so a failed load leaves an empty viewer and
        // layersChanged reports it as empty.
        d->detachAll();
        d->picture = QImage();
        d->pictureExtent = TGIS_Extent::Empty();
        d->projectFile.clear();
        d->projectName.clear();
        d->cs = TGIS_CSCoordinateSystem();
        d->layersChanged();
        update();

        // Thrown after clearing: the viewer stays empty.
        if (!QFileInfo(path).isFile())
            throw EGIS_Exception(QStringLiteral("ファイルが見つかりません: %1").arg(path));
        if (isProjectPath(path)) {
            project = ReadProjectFile(path, busy);
        } else {
            busy(0, 1);
            std::unique_ptr<TGIS_Layer> layer = OpenLayerFile(path);
            if (!layer)
                throw EGIS_Exception(QStringLiteral("ファイルを開けません: %1").arg(path));
            if (!layer->IsOpened())
                layer->Open();
            // A single file becomes a one-layer project named after the file's base name.
            layer->SetName(QFileInfo(path).completeBaseName());
            project.Name = layer->Name();
            project.CS = layer->CS();
            project.Layers.push_back(std::move(layer));
            busy(1, 1);
        }
        d->layers = std::move(project.Layers);
        for (auto& layer : d->layers)
            layer->SetOwner(this);
        d->cs = project.CS;
        // Without a project system, the first layer with a valid system supplies it.
        for (size_t i = 0; i < d->layers.size() && !d->cs.IsValid(); ++i)
            d->cs = d->layers[i]->CS();
        d->projectFile = path;
        d->projectName = project.Name;
        // Changes held back before or during the load are dropped, because Redraw below draws
        // everything anew.
        d->changedWhileLocked = false;
    }

    d->layersChanged();
    // The project's saved view is used when it is non-empty; otherwise the whole data extent is
    // shown.
    d->showOpeningView(project.View && !project.View->IsEmpty() ? *project.View : Extent(), true);
    Redraw();
    QStringList warnings;
    // Warnings from all layers go out as one event, one per line.
    for (const auto& layer : d->layers)
        if (!layer->OpenWarning().isEmpty())
            warnings << layer->OpenWarning();
    if (!warnings.isEmpty())
        emit OpenWarningEvent(this, warnings.join(QLatin1Char('\n')));
}

void TGIS_ViewerWnd::Close() {
    d->openingView.reset();
    d->detachAll();
    d->picture = QImage();
    d->pictureExtent = TGIS_Extent::Empty();
    d->projectFile.clear();
    d->projectName.clear();
    d->layersChanged();
    update();
}

QString TGIS_ViewerWnd::ProjectFile() const {
    return d->projectFile;
}

QString TGIS_ViewerWnd::ProjectName() const {
    return d->projectName;
}

bool TGIS_ViewerWnd::IsEmpty() const {
    return d->layers.empty();
}

QList<TGIS_Layer*> TGIS_ViewerWnd::Items() const {
    QList<TGIS_Layer*> items;
    items.reserve(static_cast<qsizetype>(d->layers.size()));
    for (const auto& layer : d->layers)
        items.append(layer.get());
    return items;
}

TGIS_Layer* TGIS_ViewerWnd::Add(std::unique_ptr<TGIS_Layer> layer) {
    if (!layer)
        return nullptr;
    // Get matches names case-insensitively, so "Roads" clashes with "roads".
    if (Get(layer->Name()))
        throw EGIS_Exception(
            QStringLiteral("同じ名前のレイヤーが既にあります: %1").arg(layer->Name()));
    // The warning below is reported only when the layer was opened here.
    const bool openedHere = !layer->IsOpened();
    if (openedHere)
        layer->Open();
    const bool wasEmpty = IsEmpty();
    TGIS_Layer* added = layer.get();
    added->SetOwner(this);
    d->layers.push_back(std::move(layer));
    // Only a viewer without a valid system takes the new layer's system.
    if (!d->cs.IsValid())
        d->cs = added->CS();
    if (wasEmpty) {
        // The first layer of an empty viewer sets where the map is; that is
        // not a change of the view the user has seen.
        TGIS_Point fitCenter;
        double fitZoom = 1;
        if (d->fitData(Extent(), fitCenter, fitZoom))
            d->setView(fitCenter, fitZoom, false);
    }
    d->layersChanged();
    d->scheduleRedraw();
    if (openedHere && !added->OpenWarning().isEmpty())
        emit OpenWarningEvent(this, added->OpenWarning());
    return added;
}

TGIS_Layer* TGIS_ViewerWnd::Get(const QString& name) const {
    for (const auto& layer : d->layers)
        if (layer->Name().compare(name, Qt::CaseInsensitive) == 0)
            return layer.get();
    return nullptr;
}

void TGIS_ViewerWnd::Delete(const QString& name) {
    // Searching from the top, the last layer with the name is removed. std::next(it).base() turns
    // the reverse iterator into the matching forward one.
    for (auto it = d->layers.rbegin(); it != d->layers.rend(); ++it) {
        if ((*it)->Name().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (d->flashLayer == it->get())
            d->stopFlash();
        // Its decoding and photo go before the layer is destroyed by erase.
        d->photos->cancel(it->get());
        d->readyPhotos.erase(it->get());
        (*it)->SetOwner(nullptr);
        d->layers.erase(std::next(it).base());
        d->layersChanged();
        d->scheduleRedraw();
        return;
    }
}

int TGIS_ViewerWnd::LayerZOrder(const TGIS_Layer* layer) const {
    const int index = d->indexOf(layer);
    // Z order 0 is the top layer, the last in the vector. With 3 layers, index 0 has z order 2.
    return index < 0 ? -1 : static_cast<int>(d->layers.size()) - 1 - index;
}

void TGIS_ViewerWnd::SetLayerZOrder(TGIS_Layer* layer, int order) {
    const int from = d->indexOf(layer);
    if (from < 0)
        return;
    const int count = static_cast<int>(d->layers.size());
    // The order is clamped: order 10 with 3 layers becomes 2, which maps to index 0, the bottom.
    const int to = count - 1 - std::clamp(order, 0, count - 1);
    if (to == from)
        return;
    auto moved = std::move(d->layers[from]);
    d->layers.erase(d->layers.begin() + from);
    // to is a final index, so inserting after the erase places the layer exactly at to.
    d->layers.insert(d->layers.begin() + to, std::move(moved));
    d->layersChanged();
    d->scheduleRedraw();
}

void TGIS_ViewerWnd::LayerChanged(TGIS_Layer* layer) {
    // Changes of layers the viewer does not hold are ignored.
    if (d->holds(layer))
        d->scheduleRedraw();
}

void TGIS_ViewerWnd::FlashShape(TGIS_Layer* layer, qint64 uid, int times, int delay) {
    auto* vector = dynamic_cast<TGIS_LayerVector*>(layer);
    // uid is 1-based and at most ShapeCount; it is drawn as index uid − 1.
    if (!vector || !d->holds(layer) || times <= 0 || uid <= 0 ||
        uid > static_cast<qint64>(vector->Geometry().ShapeCount()))
        return;
    d->stopFlash();
    d->flashLayer = vector;
    d->flashUid = uid;
    d->flashPhases = 2 * times;
    d->flashOn = true;
    // delay is in tens of milliseconds: delay 5 gives 50 ms per phase, and the minimum is 10 ms.
    d->flashTimer.start(std::max(1, delay) * 10);
    update();
}

TGIS_CSCoordinateSystem TGIS_ViewerWnd::CS() const {
    return d->cs;
}

void TGIS_ViewerWnd::SetCS(const TGIS_CSCoordinateSystem& cs) {
    // Neither redraws nor reports.
    d->cs = cs;
}

// --- View --------------------------------------------------------------------

TGIS_Extent TGIS_ViewerWnd::Extent() const {
    // Union ignores empty extents, so with no layers the result stays empty.
    TGIS_Extent extent = TGIS_Extent::Empty();
    for (const auto& layer : d->layers)
        extent = extent.Union(layer->Extent());
    return extent;
}

TGIS_Extent TGIS_ViewerWnd::VisibleExtent() const {
    return d->visibleExtent();
}

void TGIS_ViewerWnd::SetVisibleExtent(const TGIS_Extent& extent) {
    if (IsEmpty())
        return;
    TGIS_Point fitCenter;
    double fitZoom = 1;
    // fit rejects extents that have neither width nor height.
    if (d->fit(extent, fitCenter, fitZoom))
        d->setView(fitCenter, fitZoom);
}

double TGIS_ViewerWnd::Zoom() const {
    return d->zoom;
}

void TGIS_ViewerWnd::SetZoom(double zoom) {
    // Keeps the centre and changes only the zoom.
    d->setView(d->center, zoom);
}

double TGIS_ViewerWnd::ZoomEx() const {
    return d->zoom * TwipsPerInch / d->dpi();
}

void TGIS_ViewerWnd::SetZoomEx(double zoomEx) {
    SetZoom(zoomEx * d->dpi() / TwipsPerInch);
}

void TGIS_ViewerWnd::ZoomBy(double factor, int x, int y) {
    // Rejects NaN, zero, negative and infinite factors.
    if (!(factor > 0) || !std::isfinite(factor))
        return;
    const TGIS_Point anchor = ScreenToMap(QPoint(x, y));
    const double newZoom = std::clamp(d->zoom * factor, MinZoom, MaxZoom);
    const QSize size = d->viewSize();
    // The map point under (x, y) stays there. With an 800-wide widget, x = 600 and new zoom 4, the
    // centre X becomes anchor.X − 200 / 4 = anchor.X − 50. Y is added because screen y grows
    // downward.
    const TGIS_Point newCenter{anchor.X - (x - size.width() / 2.0) / newZoom,
                               anchor.Y + (y - size.height() / 2.0) / newZoom};
    d->setView(newCenter, newZoom);
}

double TGIS_ViewerWnd::Scale() const {
    // The scale ratio: zoom 3.78 at 96 dpi in metres gives about 0.001.
    return d->zoom / d->zoomAtScale(1.0);
}

void TGIS_ViewerWnd::SetScale(double scale) {
    if (!(scale > 0) || !std::isfinite(scale))
        return;
    SetZoom(d->zoomAtScale(scale));
}

QString TGIS_ViewerWnd::ScaleAsText() const {
    const double scale = Scale();
    if (!(scale > 0))
        return QStringLiteral("1:0");
    // A scale of 0.001 gives "1:1000"; the denominator is rounded to an integer.
    return QStringLiteral("1:%1").arg(std::llround(1.0 / scale));
}

void TGIS_ViewerWnd::SetScaleAsText(const QString& text) {
    // Accepts "1:1000", " 1 / 2500.5 " and similar. "1:1e3" and "1,000" do not match.
    static const QRegularExpression pattern(
        QStringLiteral(R"(^\s*1\s*[:/]\s*([0-9]+(?:\.[0-9]*)?)\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    const double denominator = match.hasMatch() ? match.captured(1).toDouble() : 0.0;
    // "1:0" and text that does not match both fail here, so SetScale is never called with a
    // non-positive scale.
    if (!(denominator > 0) || !std::isfinite(denominator))
        throw EGIS_Exception(
            QStringLiteral("縮尺「%1」を読み取れません。「1:1000」の形で入力してください。")
                .arg(text));
    SetScale(1.0 / denominator);
}

TGIS_Point TGIS_ViewerWnd::Center() const {
    return d->center;
}

void TGIS_ViewerWnd::SetCenter(const TGIS_Point& point) {
    d->setView(point, d->zoom);
}

void TGIS_ViewerWnd::SetCenterZoom(const TGIS_Point& point, double zoom) {
    d->setView(point, zoom);
}

TGIS_Point TGIS_ViewerWnd::CenterPtg() const {
    return d->center;
}

void TGIS_ViewerWnd::FullExtent() {
    if (IsEmpty())
        return;
    TGIS_Point fitCenter;
    double fitZoom = 1;
    // fitData shows a single point at 1:1000 instead of refusing it.
    if (d->fitData(Extent(), fitCenter, fitZoom))
        d->setView(fitCenter, fitZoom);
}

TGIS_Point TGIS_ViewerWnd::ScreenToMap(const QPoint& point) const {
    return ScreenToMap(QPointF(point));
}

TGIS_Point TGIS_ViewerWnd::ScreenToMap(const QPointF& point) const {
    const TGIS_Extent e = d->visibleExtent();
    // Inverse of MapToScreenF: x runs right from XMin, and y runs down from YMax.
    return {e.XMin + point.x() / d->zoom, e.YMax - point.y() / d->zoom};
}

QPoint TGIS_ViewerWnd::MapToScreen(const TGIS_Point& point) const {
    return MapToScreenF(point).toPoint();
}

QPointF TGIS_ViewerWnd::MapToScreenF(const TGIS_Point& point) const {
    const GisViewTransform t = d->transform();
    return {t.toX(point.X), t.toY(point.Y)};
}

// --- Drawing -----------------------------------------------------------------

void TGIS_ViewerWnd::Lock() {
    // Only the outermost Lock records the extent and starts a fresh change record.
    if (d->lockCount++ == 0) {
        d->extentAtLock = d->visibleExtent();
        d->changedWhileLocked = false;
    }
}

void TGIS_ViewerWnd::Unlock() {
    // An Unlock without a Lock is ignored, and inner Unlocks only count down.
    if (d->lockCount == 0 || --d->lockCount > 0)
        return;
    if (!d->changedWhileLocked)
        return;
    d->changedWhileLocked = false;
    d->scheduleRedraw();
    // Returning to the extent held at Lock is not reported, although the redraw still happens.
    if (!sameExtent(d->extentAtLock, d->visibleExtent()))
        emit VisibleExtentChangeEvent(this);
}

bool TGIS_ViewerWnd::IsLocked() const {
    return d->lockCount > 0;
}

void TGIS_ViewerWnd::InvalidateWholeMap() {
    d->scheduleRedraw();
}

void TGIS_ViewerWnd::Redraw() {
    // A running render also defers the redraw, which stops a progressive repaint's handlers from
    // starting a second one.
    if (d->lockCount > 0 || d->opening || d->rendering) {
        d->changedWhileLocked = true;
        return;
    }
    d->redrawTimer.stop();
    d->render();
    update();
    // Set before AfterUpdateEvent. completeIfDone fires PictureCompleteEvent now only if no photos
    // are pending; otherwise compose fires it later.
    d->completionOwed = true;
    emit AfterUpdateEvent(this, &d->renderer, TGIS_DrawMode::Normal);
    d->completeIfDone();
}

gisphoto::Scheduler& TGIS_ViewerWnd::PhotoScheduler() const {
    return *d->photos;
}

bool TGIS_ViewerWnd::IsPictureComplete() const {
    // An empty viewer counts as complete.
    if (IsEmpty())
        return true;
    return !d->redrawTimer.isActive() && !d->composeTimer.isActive() && !d->photos->busy() &&
           d->lockCount == 0 && !d->opening && !d->picture.isNull() &&
           sameExtent(d->pictureExtent, d->visibleExtent());
}

void TGIS_ViewerWnd::Private::render() {
    const TGIS_Extent visible = visibleExtent();
    const QSize size = viewSize();
    // Photos belong to one view. A new extent or size cancels and discards them before the
    // scheduler is asked again.
    if (!sameExtent(photoExtent, visible) || photoSize != size) {
        cancelPhotos();
        readyPhotos.clear();
        photoExtent = visible;
        photoSize = size;
    }
    std::vector<TGIS_Layer*> held;
    held.reserve(layers.size());
    for (const auto& layer : layers)
        held.push_back(layer.get());
    photos->request(held, visible, size, q->Scale(), readyPhotos);
    // Progressive, so a long first draw is shown as it proceeds.
    drawPicture(true);
}

// Photos coming in are drawn together when they come close after each other:
// the event loop spends at most about a third of its time on drawing them.
void TGIS_ViewerWnd::Private::scheduleCompose() {
    if (composeTimer.isActive())
        return;
    // If drawing takes composeMs = 60 and the last compose was 30 ms ago, the wait is 90 ms.
    // Drawing then takes about a third of the time. The wait is clamped to 0..1000 ms.
    const qint64 wait = std::clamp<qint64>(2 * composeMs - sinceCompose.elapsed(), 0, 1000);
    composeTimer.start(static_cast<int>(wait));
}

void TGIS_ViewerWnd::Private::compose() {
    if (lockCount > 0 || opening || rendering) {
        // The redraw at the end of the lock draws them.
        changedWhileLocked = true;
        return;
    }
    // A view left meanwhile is drawn by its own redraw.
    if (!sameExtent(photoExtent, visibleExtent()) || photoSize != viewSize())
        return;
    drawPicture(false);
    q->update();
    completeIfDone();
}

void TGIS_ViewerWnd::Private::completeIfDone() {
    // Completion waits for pending decoding and a pending compose.
    if (!completionOwed || photos->busy() || composeTimer.isActive())
        return;
    completionOwed = false;
    emit q->PictureCompleteEvent(q);
}

void TGIS_ViewerWnd::Private::drawPicture(bool progressive) {
    // Holds off Redraw and compose while this draw runs, including during the partial repaints.
    FlagScope flag(rendering);
    const QSize size = viewSize();
    // The new picture is drawn over the old one when nobody else holds it:
    // nothing paints in between, and a fresh picture per redraw would fault in
    // megabytes of new pages each time.
    QImage image;
    // isDetached fails when a copy of the picture, for example one taken from MapPicture, shares
    // its pixels.
    if (picture.size() == size && picture.isDetached())
        image = std::move(picture);
    else
        image = QImage(size, QImage::Format_ARGB32_Premultiplied);
    // Until the draw ends there is no finished picture, so IsPictureComplete is false and
    // paintEvent draws only the partial one.
    picture = QImage();
    pictureExtent = TGIS_Extent::Empty();
    const TGIS_Extent visible = visibleExtent();

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer total;
    total.start();
    const auto photoPart = [this](const TGIS_LayerPixel& layer) {
        const auto ready = readyPhotos.find(&layer);
        // A pixel layer without a ready photo gets an empty part.
        return ready == readyPhotos.end() ? TGIS_PixelPart{} : ready->second.part;
    };
    // A long redraw shows what it has so far; only the picture is painted
    // then, no application overlay, so no outside code runs meanwhile. Photos
    // coming in are drawn over a picture the user already sees: no partial one.
    const auto showSoFar = [&] {
        if (progressive && progressiveUpdate > 0 && clock.elapsed() >= progressiveUpdate &&
            q->isVisible()) {
            // Pointed at only for the synchronous repaint, and cleared before the draw continues.
            partialPicture = &image;
            q->repaint();
            partialPicture = nullptr;
            clock.restart();
        }
    };
    drawMapLayers(image, q->Items(), visible, transform(), q->Scale(), showSoFar, photoPart);
    picture = std::move(image);
    pictureExtent = visible;
    // Drawing time that scheduleCompose uses to space the next compose.
    composeMs = total.elapsed();
    sinceCompose.restart();
}

bool TGIS_ViewerWnd::InPaint() const {
    return d->rendering || d->painting;
}

int TGIS_ViewerWnd::DelayedUpdate() const {
    return d->delayedUpdate;
}

void TGIS_ViewerWnd::SetDelayedUpdate(int ms) {
    // Negative values become 0, which redraws on the next turn of the event loop.
    d->delayedUpdate = std::max(0, ms);
}

int TGIS_ViewerWnd::ProgressiveUpdate() const {
    return d->progressiveUpdate;
}

void TGIS_ViewerWnd::SetProgressiveUpdate(int ms) {
    // Negative values become 0, which turns partial repaints off.
    d->progressiveUpdate = std::max(0, ms);
}

const QImage& TGIS_ViewerWnd::MapPicture() const {
    return d->picture;
}

// --- Interaction -------------------------------------------------------------

TGIS_ViewerMode TGIS_ViewerWnd::Mode() const {
    return d->mode;
}

void TGIS_ViewerWnd::SetMode(TGIS_ViewerMode mode) {
    d->mode = mode;
    // A press or drag in progress is dropped, so the old mode's release does nothing.
    d->pressed = false;
    d->dragOffset = QPoint();
    update();
}

TGIS_Shape TGIS_ViewerWnd::Locate(const TGIS_Point& point, double tolerance) const {
    if (!std::isfinite(point.X) || !std::isfinite(point.Y))
        return {};
    // A NaN, infinite or negative tolerance becomes 0.
    tolerance = std::isfinite(tolerance) ? std::max(0.0, tolerance) : 0.0;
    const double scale = Scale();
    // From the top layer down, the first hit wins. Pixel, hidden, inactive and out-of-scale layers
    // are skipped.
    for (auto it = d->layers.rbegin(); it != d->layers.rend(); ++it) {
        TGIS_Layer* layer = it->get();
        if (layer->IsPixel() || layer->HideFromLegend() || !layer->Active() ||
            !layer->Params().InScale(scale))
            continue;
        auto* vector = dynamic_cast<TGIS_LayerVector*>(layer);
        if (!vector)
            continue;
        const TGIS_Shape shape = vector->Locate(point, tolerance);
        if (shape)
            return shape;
    }
    return {};
}

void TGIS_ViewerWnd::paintEvent(QPaintEvent*) {
    FlagScope flag(d->painting);
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);

    const QImage& picture = d->partialPicture ? *d->partialPicture : d->picture;
    if (!picture.isNull()) {
        const TGIS_Extent shown = d->partialPicture ? d->visibleExtent() : d->pictureExtent;
        // During a Drag the picture is only shifted by dragOffset; the view itself changes on
        // release.
        if (sameExtent(shown, d->visibleExtent()) && picture.size() == d->viewSize()) {
            painter.drawImage(d->dragOffset, picture);
        } else {
            // The view moved since the picture was drawn: show it where it
            // belongs until the new one is ready.
            const QPointF topLeft = MapToScreenF({shown.XMin, shown.YMax});
            const QPointF bottomRight = MapToScreenF({shown.XMax, shown.YMin});
            painter.drawImage(QRectF(topLeft, bottomRight).translated(d->dragOffset), picture);
        }
    }
    // A partial repaint stops here: no flash, band or PaintExtraEvent, so no application code runs
    // during a render.
    if (d->partialPicture)
        return;

    // Checks that the flashed layer is still held, because Delete can remove it between ticks.
    if (d->flashOn && d->flashLayer && d->holds(d->flashLayer))
        drawShapeHighlight(painter, *d->flashLayer, static_cast<size_t>(d->flashUid - 1),
                           d->transform(), FlashColor);

    if (d->pressed && d->mode == TGIS_ViewerMode::Zoom) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRect(d->pressPos, d->lastPos).normalized());
    }

    struct PainterAttachment {
        TGIS_RendererAbstract& renderer;
        // The renderer has a painter only for the duration of PaintExtraEvent. The destructor
        // clears it even if a handler throws.
        PainterAttachment(TGIS_RendererAbstract& r, QPainter* p) : renderer(r) {
            renderer.SetPainter(p);
        }
        ~PainterAttachment() { renderer.SetPainter(nullptr); }
        PainterAttachment(const PainterAttachment&) = delete;
        PainterAttachment& operator=(const PainterAttachment&) = delete;
    } attachment(d->renderer, &painter);
    painter.setRenderHint(QPainter::Antialiasing, false);
    emit PaintExtraEvent(this, &d->renderer, TGIS_DrawMode::Extra);
}

void TGIS_ViewerWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (IsEmpty())
        return;
    // The old photos were decoded for the old size.
    d->cancelPhotos();
    // The change of size itself is reported below.
    if (d->openingView)
        d->showOpeningView(*d->openingView, false);
    update();
    d->scheduleRedraw();
    // Resizing always reports unless locked, since the visible extent follows the widget size.
    if (d->lockCount > 0)
        d->changedWhileLocked = true;
    else
        emit VisibleExtentChangeEvent(this);
}

void TGIS_ViewerWnd::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit MouseDownEvent(this, event->button(), event->modifiers(), pos.x(), pos.y());
    // MouseDownEvent goes out for every button, but only the left button starts an interaction,
    // and only with layers present.
    if (event->button() != Qt::LeftButton || IsEmpty())
        return;
    d->pressed = true;
    d->pressPos = pos;
    d->lastPos = pos;
    d->dragOffset = QPoint();
}

void TGIS_ViewerWnd::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    emit MouseMoveEvent(this, event->modifiers(), pos.x(), pos.y());
    if (!d->pressed || !(event->buttons() & Qt::LeftButton))
        return;
    switch (d->mode) {
    case TGIS_ViewerMode::Drag:
        d->dragOffset = pos - d->pressPos;
        update();
        break;
    case TGIS_ViewerMode::Zoom:
        update();
        break;
    case TGIS_ViewerMode::ZoomEx: {
        // Moving up gives a positive dy and zooms in: 10 pixels up gives 1.01^10 ≈ 1.105, anchored
        // at the press point.
        const int dy = d->lastPos.y() - pos.y();
        if (dy != 0)
            ZoomBy(std::pow(ZoomExStep, dy), d->pressPos);
        break;
    }
    case TGIS_ViewerMode::Select:
    case TGIS_ViewerMode::Edit:
    case TGIS_ViewerMode::UserDefined:
        break;
    }
    d->lastPos = pos;
}

void TGIS_ViewerWnd::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (d->pressed && event->button() == Qt::LeftButton) {
        d->pressed = false;
        d->lastPos = pos;
        switch (d->mode) {
        case TGIS_ViewerMode::Drag: {
            const QPoint offset = pos - d->pressPos;
            d->dragOffset = QPoint();
            // The centre moves against the drag. At zoom 2, dragging 100 px right moves the centre
            // X by −50.
            d->setView({d->center.X - offset.x() / d->zoom, d->center.Y + offset.y() / d->zoom},
                       d->zoom);
            update();
            break;
        }
        case TGIS_ViewerMode::Zoom: {
            const QRect band = QRect(d->pressPos, pos).normalized();
            // A band under 4 pixels in both directions is a click and zooms in 2× at the release
            // point.
            if (band.width() < ClickSlop && band.height() < ClickSlop) {
                ZoomBy(2.0, pos);
            } else {
                const TGIS_Point a = ScreenToMap(band.topLeft());
                const TGIS_Point b = ScreenToMap(band.bottomRight());
                // min and max reorder the corners, because the band's top has the larger map Y.
                SetVisibleExtent({std::min(a.X, b.X), std::min(a.Y, b.Y), std::max(a.X, b.X),
                                  std::max(a.Y, b.Y)});
            }
            update();
            break;
        }
        case TGIS_ViewerMode::ZoomEx:
        case TGIS_ViewerMode::Select:
        case TGIS_ViewerMode::Edit:
        case TGIS_ViewerMode::UserDefined:
            break;
        }
    }
    // MouseUpEvent goes out after any view change and for every button.
    emit MouseUpEvent(this, event->button(), event->modifiers(), pos.x(), pos.y());
}
