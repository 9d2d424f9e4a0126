/*
 * Widget that draws a metric scale bar for a bound viewer. recompute() works out the bar's length
 * in metres, its width in pixels and its caption from the viewer's zoom and the widget's width.
 * paintEvent() draws only from those stored values. Binding a viewer hooks its redraw,
 * extent-change and destroyed signals, so the bar is recomputed and repainted as the view changes.
 * Resizing the widget also recomputes it.
 */
#include "gis/scale_bar.h"

#include "gis/viewer.h"

#include <QPainter>
#include <cmath>

namespace {

// Room left and right of the bar, pixels.
constexpr int Margin = 8;

} // namespace

TGIS_ControlScale::TGIS_ControlScale(QWidget* parent) : QWidget(parent) {}

TGIS_ControlScale::~TGIS_ControlScale() = default;

TGIS_ViewerWnd* TGIS_ControlScale::GIS_Viewer() const {
    return m_viewer;
}

void TGIS_ControlScale::SetGIS_Viewer(TGIS_ViewerWnd* viewer) {
    if (m_viewer == viewer)
        return;
    // Drops every connection from the old viewer to this widget, including the destroyed handler.
    if (m_viewer)
        disconnect(m_viewer, nullptr, this, nullptr);
    m_viewer = viewer;
    if (m_viewer) {
        auto follow = [this] {
            recompute();
            update();
        };
        connect(m_viewer, &TGIS_ViewerWnd::AfterUpdateEvent, this, follow);
        connect(m_viewer, &TGIS_ViewerWnd::VisibleExtentChangeEvent, this, follow);
        // destroyed() comes while the viewer is half gone: forget it first.
        connect(m_viewer, &QObject::destroyed, this, [this, follow] {
            m_viewer = nullptr;
            follow();
        });
    }
    recompute();
    update();
}

void TGIS_ControlScale::SetUnitsEPSG(int epsg) {
    m_unitsEpsg = epsg;
    update();
}

void TGIS_ControlScale::SetTransparent(bool transparent) {
    m_transparent = transparent;
    update();
}

QSize TGIS_ControlScale::sizeHint() const {
    return {150, 36};
}

void TGIS_ControlScale::recompute() {
    m_barMetres = 0;
    m_barPixels = 0;
    m_barText.clear();
    // The fields are cleared first, so when there is no viewer, an empty viewer or a non-positive
    // zoom, paintEvent() draws only the background.
    if (!m_viewer || m_viewer->IsEmpty() || !(m_viewer->Zoom() > 0))
        return;
    const TGIS_CSCoordinateSystem cs = m_viewer->CS();
    // When the coordinate system is not valid, map units are taken as metres.
    const double metresPerUnit = cs.IsValid() ? cs.MetresPerUnit() : 1.0;
    const double metresPerPixel = metresPerUnit / m_viewer->Zoom();
    // Keeps at least 10 pixels of room even when the widget is narrower than its two margins.
    const int room = std::max(10, width() - 2 * Margin);
    const double most = metresPerPixel * room;
    if (!(most > 0) || !std::isfinite(most))
        return;
    // The longest 1, 2 or 5 times a power of ten that fits.
    const double power = std::pow(10.0, std::floor(std::log10(most)));
    // Example: most = 730 m gives power = 100; 5×100 = 500 fits, so the bar is 500 m.
    double length = power;
    for (double step : {5.0, 2.0, 1.0}) {
        if (step * power <= most) {
            length = step * power;
            break;
        }
    }
    m_barMetres = length;
    // The pixel width is rounded and never less than 1.
    m_barPixels = std::max(1, static_cast<int>(std::lround(length / metresPerPixel)));
    // 1000 m and over is shown in km, e.g. 2000 gives "2 km". With 'g' and 12 digits no trailing
    // zeros are written, e.g. "0.5 m".
    if (length >= 1000)
        m_barText = QStringLiteral("%1 km").arg(length / 1000, 0, 'g', 12);
    else
        m_barText = QStringLiteral("%1 m").arg(length, 0, 'g', 12);
}

void TGIS_ControlScale::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    recompute();
}

void TGIS_ControlScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!m_transparent)
        p.fillRect(rect(), Qt::white);
    if (m_barPixels <= 0)
        return;
    const int barHeight = 6;
    const int y = height() - Margin - barHeight;
    // The bar is four quarters in alternating black and white. The last quarter takes any
    // remainder, e.g. 103 pixels gives 25, 25, 25, 28.
    const int quarter = m_barPixels / 4;
    for (int i = 0; i < 4; ++i) {
        const int x0 = Margin + i * quarter;
        const int x1 = i == 3 ? Margin + m_barPixels : x0 + quarter;
        p.fillRect(QRect(x0, y, x1 - x0, barHeight), i % 2 == 0 ? Qt::black : Qt::white);
    }
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(Margin, y, m_barPixels, barHeight));
    // The caption sits above the bar, aligned to its bottom, 2 pixels clear of the bar.
    p.drawText(QRect(Margin, 0, width() - 2 * Margin, y - 2), Qt::AlignLeft | Qt::AlignBottom,
               m_barText);
}
