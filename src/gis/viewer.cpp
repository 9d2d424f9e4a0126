#include "gis/viewer.h"

#include "gis/errors.h"

#include <QPaintEvent>
#include <QPainter>

struct TGIS_ViewerWnd::Private {
    std::vector<std::unique_ptr<TGIS_Layer>> layers;
    TGIS_CSCoordinateSystem cs;
    TGIS_Extent visible = TGIS_Extent::Empty();
    double zoom = 1;
    int lockCount = 0;
    int delayedUpdate = 100;
    int progressiveUpdate = 25;
    bool inPaint = false;
    TGIS_ViewerMode mode = TGIS_ViewerMode::Select;
    QImage picture;
    QString projectFile;
    QString projectName;
};

TGIS_ViewerWnd::TGIS_ViewerWnd(QWidget* parent) : QWidget(parent), d(std::make_unique<Private>()) {}
TGIS_ViewerWnd::~TGIS_ViewerWnd() = default;

void TGIS_ViewerWnd::Open(const QString& path) {
    throw EGIS_Exception(path + QStringLiteral(" を開けません"));
}
void TGIS_ViewerWnd::Close() {
    d->layers.clear();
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
    return {};
}
TGIS_Layer* TGIS_ViewerWnd::Add(std::unique_ptr<TGIS_Layer> layer) {
    d->layers.push_back(std::move(layer));
    return d->layers.back().get();
}
TGIS_Layer* TGIS_ViewerWnd::Get(const QString&) const {
    return nullptr;
}
void TGIS_ViewerWnd::Delete(const QString&) {}
int TGIS_ViewerWnd::LayerZOrder(const TGIS_Layer*) const {
    return -1;
}
void TGIS_ViewerWnd::SetLayerZOrder(TGIS_Layer*, int) {}
void TGIS_ViewerWnd::LayerChanged(TGIS_Layer*) {}
void TGIS_ViewerWnd::FlashShape(TGIS_Layer*, qint64, int, int) {}
TGIS_CSCoordinateSystem TGIS_ViewerWnd::CS() const {
    return d->cs;
}
void TGIS_ViewerWnd::SetCS(const TGIS_CSCoordinateSystem& cs) {
    d->cs = cs;
}
TGIS_Extent TGIS_ViewerWnd::Extent() const {
    return TGIS_Extent::Empty();
}
TGIS_Extent TGIS_ViewerWnd::VisibleExtent() const {
    return d->visible;
}
void TGIS_ViewerWnd::SetVisibleExtent(const TGIS_Extent&) {}
double TGIS_ViewerWnd::Zoom() const {
    return d->zoom;
}
void TGIS_ViewerWnd::SetZoom(double) {}
double TGIS_ViewerWnd::ZoomEx() const {
    return d->zoom;
}
void TGIS_ViewerWnd::SetZoomEx(double) {}
void TGIS_ViewerWnd::ZoomBy(double, int, int) {}
double TGIS_ViewerWnd::Scale() const {
    return 0;
}
void TGIS_ViewerWnd::SetScale(double) {}
QString TGIS_ViewerWnd::ScaleAsText() const {
    return {};
}
void TGIS_ViewerWnd::SetScaleAsText(const QString&) {}
TGIS_Point TGIS_ViewerWnd::Center() const {
    return {};
}
void TGIS_ViewerWnd::SetCenter(const TGIS_Point&) {}
TGIS_Point TGIS_ViewerWnd::CenterPtg() const {
    return {};
}
void TGIS_ViewerWnd::FullExtent() {}
TGIS_Point TGIS_ViewerWnd::ScreenToMap(const QPoint&) const {
    return {};
}
TGIS_Point TGIS_ViewerWnd::ScreenToMap(const QPointF&) const {
    return {};
}
QPoint TGIS_ViewerWnd::MapToScreen(const TGIS_Point&) const {
    return {};
}
QPointF TGIS_ViewerWnd::MapToScreenF(const TGIS_Point&) const {
    return {};
}
void TGIS_ViewerWnd::Lock() {
    ++d->lockCount;
}
void TGIS_ViewerWnd::Unlock() {
    --d->lockCount;
}
bool TGIS_ViewerWnd::IsLocked() const {
    return d->lockCount > 0;
}
void TGIS_ViewerWnd::InvalidateWholeMap() {}
void TGIS_ViewerWnd::Redraw() {}
bool TGIS_ViewerWnd::InPaint() const {
    return d->inPaint;
}
int TGIS_ViewerWnd::DelayedUpdate() const {
    return d->delayedUpdate;
}
void TGIS_ViewerWnd::SetDelayedUpdate(int ms) {
    d->delayedUpdate = ms;
}
int TGIS_ViewerWnd::ProgressiveUpdate() const {
    return d->progressiveUpdate;
}
void TGIS_ViewerWnd::SetProgressiveUpdate(int ms) {
    d->progressiveUpdate = ms;
}
const QImage& TGIS_ViewerWnd::MapPicture() const {
    return d->picture;
}
TGIS_ViewerMode TGIS_ViewerWnd::Mode() const {
    return d->mode;
}
void TGIS_ViewerWnd::SetMode(TGIS_ViewerMode mode) {
    d->mode = mode;
}
TGIS_Shape TGIS_ViewerWnd::Locate(const TGIS_Point&, double) const {
    return {};
}
void TGIS_ViewerWnd::paintEvent(QPaintEvent*) {}
void TGIS_ViewerWnd::resizeEvent(QResizeEvent*) {}
void TGIS_ViewerWnd::mousePressEvent(QMouseEvent*) {}
void TGIS_ViewerWnd::mouseMoveEvent(QMouseEvent*) {}
void TGIS_ViewerWnd::mouseReleaseEvent(QMouseEvent*) {}
