/*
 * Helpers that both map windows share: wheel zoom, the scope (stamp) marker, the attribute and
 * result grids, and look-ups of a shape by GIS_UID. Wheel events reach the window through
 * WheelZoomFilter, which activates the window, reads the zoom rate from the settings form and
 * zooms the viewer about the mouse point. The marker is the last-uid shape of the scope layer,
 * moved, shown or hidden in place. The uid functions take the first shape matching a "GIS_UID=n"
 * query; selecting and zooming hold a TGIS_ViewerLock over the layer work and warn of a missing
 * layer only once the lock is released.
 */
#include "mapwindow/viewer_helpers.h"

#include "gis/dataset.h"
#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"
#include "platform/error.h"
#include "platform/message_box.h"
#include "settings/settings_form.h"

#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMdiArea>
#include <QObject>
#include <QTableWidget>
#include <QWheelEvent>

#include <array>

namespace {

// Fields left out of the attribute grid.
const QStringList kSystemFields = {QStringLiteral("GIS_UID"), QStringLiteral("GIS_LENGTH"),
                                   QStringLiteral("GIS_AREA"), QStringLiteral("GIS_SELECTED"),
                                   QStringLiteral("GIS_HIDDEN")};

// Existing items are reused; a missing one is created and handed to the grid, which then owns it.
void setCell(QTableWidget* grid, int column, int row, const QString& text) {
    if (QTableWidgetItem* item = grid->item(row, column))
        item->setText(text);
    else
        grid->setItem(row, column, new QTableWidgetItem(text));
}

void setHeader(QTableWidget* grid) {
    // Row 0 is the header; column 0 holds field names, column 1 values.
    setCell(grid, 0, 0, QStringLiteral("(項目)"));
    setCell(grid, 1, 0, QStringLiteral("(内容)"));
}

QString uidQuery(qint32 uid) {
    // Uid 42 gives "GIS_UID=42".
    return QStringLiteral("GIS_UID=") + QString::number(uid);
}

// handled stays false for an empty or null viewer, so the wheel event goes on.
void wheelZoom(TGIS_ViewerWnd* viewer, const QPoint& mousePos, bool& handled, double rate) {
    if (!viewer || viewer->IsEmpty())
        return;
    viewer->ZoomBy(rate, viewer->mapFromGlobal(mousePos));
    handled = true;
}

// The scope marker of viewer: the shape with the highest uid of the scope
// layer; a null handle when there is none.
TGIS_Shape scopeMarker(TGIS_ViewerWnd* viewer) {
    if (!viewer || viewer->IsEmpty())
        return {};
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer->Get(ScopeLayerName));
    if (!layer)
        return {};
    // The marker is the shape with the layer's last uid; an empty handle means no marker.
    return layer->GetShape(layer->GetLastUid());
}

void warnLayerMissing(const QString& layerName) {
    platform::showMessage(platform::MessageKind::Warning,
                          layerName + QStringLiteral("が読み込まれていません"));
}

// The vector layer of that name for the look-ups by uid; null for a raster
// layer or none (missing is then set).
TGIS_LayerVector* shapeLayer(TGIS_ViewerWnd* viewer, const QString& layerName, bool& missing) {
    TGIS_Layer* layer = viewer->Get(layerName);
    // missing is set only when no layer has that name; a raster layer gives null without a
    // warning.
    missing = layer == nullptr;
    return layer && !layer->IsPixel() ? dynamic_cast<TGIS_LayerVector*>(layer) : nullptr;
}

TGIS_Shape firstShape(TGIS_LayerVector* layer, const TGIS_Extent& extent, qint32 uid) {
    // Only the first match is used.
    const std::vector<TGIS_Shape> shapes = layer->Loop(extent, uidQuery(uid));
    return shapes.empty() ? TGIS_Shape() : shapes.front();
}

class WheelZoomFilter : public QObject {
public:
    WheelZoomFilter(TfrmChildGIS& window) : QObject(&window), m_window(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return QObject::eventFilter(watched, event);
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int delta = wheel->angleDelta().y();
        // A wheel step with no vertical part is left unhandled.
        if (delta == 0)
            return false;
        // The window under the wheel leads from now on, as after a click:
        // zooming a window that does not lead would leave the other behind.
        if (QMdiArea* area = m_window.mdiArea(); area && area->activeSubWindow() != &m_window)
            area->setActiveSubWindow(&m_window);
        bool handled = false;
        try {
            const QPoint mousePos = wheel->globalPosition().toPoint();
            // A downward step uses the zoom-in rate and an upward one the zoom-out rate; both
            // reach ZoomBy, so the rate values decide the direction.
            if (delta < 0)
                FormMouseWheelDown(m_window, mousePos, handled);
            else
                FormMouseWheelUp(m_window, mousePos, handled);
        } catch (const std::exception& error) {
            platform::showException(error);
            // One box per step: the step goes no further.
            handled = true;
        }
        if (handled)
            wheel->accept();
        // True stops the event here; false lets it go on to the window.
        return handled;
    }

private:
    TfrmChildGIS& m_window;
};

} // namespace

// --- Wheel zoom ----------------------------------------------------------------

void MouseWheelZoomIn(TGIS_ViewerWnd* viewer, const QPoint& mousePos, bool& handled, double rate) {
    wheelZoom(viewer, mousePos, handled, rate);
}

void MouseWheelZoomOut(TGIS_ViewerWnd* viewer, const QPoint& mousePos, bool& handled, double rate) {
    wheelZoom(viewer, mousePos, handled, rate);
}

double ReadZoomRate(const QString& text) {
    bool ok = false;
    // Read in the default locale after trimming, so the decimal separator follows that locale;
    // text that does not parse throws, and the filter shows it.
    const double rate = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok)
        throw platform::Error(QStringLiteral("'%1' は数値ではありません").arg(text));
    return rate;
}

void FormMouseWheelDown(TfrmChildGIS& window, const QPoint& mousePos, bool& handled) {
    // Without a settings form there is no rate, and handled stays false.
    if (!frmSettings)
        return;
    MouseWheelZoomIn(window.Viewer(), mousePos, handled,
                     ReadZoomRate(frmSettings->editRateZoomin->text()));
}

void FormMouseWheelUp(TfrmChildGIS& window, const QPoint& mousePos, bool& handled) {
    if (!frmSettings)
        return;
    MouseWheelZoomOut(window.Viewer(), mousePos, handled,
                      ReadZoomRate(frmSettings->editRateZoomout->text()));
}

// The filter is parented to the window, which deletes it with itself.
void installWheelZoom(TfrmChildGIS& window) {
    // The viewer leaves wheel events alone, so they bubble up to the window.
    window.installEventFilter(new WheelZoomFilter(window));
}

// --- Scope marker ----------------------------------------------------------------

void MoveScopeMarker(TGIS_ViewerWnd* viewer, const TGIS_Point& ptg) {
    try {
        TGIS_Shape marker = scopeMarker(viewer);
        if (!marker)
            return;
        // Unhidden before it moves, so the marker appears at the new point.
        marker.SetIsHidden(false);
        // A zero matrix collapses every vertex onto the origin: the point lands on ptg.
        marker.Transform(TGIS_Point3D{ptg.X, ptg.Y, 0, 0}, std::array<double, 9>{}, TGIS_Point3D{});
        // Invalidate asks for the marker to be redrawn at its new place.
        marker.Invalidate();
    } catch (...) {
        // The stamp is a convenience: a viewer without its marker simply shows none.
    }
}

void HideScopeMarker(TGIS_ViewerWnd* viewer) {
    try {
        TGIS_Shape marker = scopeMarker(viewer);
        if (!marker)
            return;
        marker.SetIsHidden(true);
        marker.Invalidate();
    } catch (...) {
        // As in MoveScopeMarker.
    }
}

// --- Grids -------------------------------------------------------------------------

void SetResultGridDetail(QTableWidget* grid, int detailed) {
    if (!grid || grid->columnCount() < 2)
        return;
    // Detail 0 hides both columns by giving them width 0; any other value shows them.
    grid->setColumnWidth(0, detailed != 0 ? 100 : 0);
    grid->setColumnWidth(1, detailed != 0 ? 50 : 0);
}

QString AttributeText(const QVariant& value) {
    // Invalid or null values show as empty text.
    if (!value.isValid() || value.isNull())
        return {};
    QLocale locale;
    // Without group separators 12345.5 shows as "12345.5", not with a thousands mark.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        return locale.toString(value.toDouble(), 'g', 15);
    case QMetaType::Bool:
        // Fixed words, the same in every locale.
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    default:
        break;
    }
    if (!value.canConvert<QString>())
        return {};
    return value.toString();
}

void FillAttributeGrid(QTableWidget* grid, const TGIS_Shape& shape) {
    if (!grid || !shape)
        return;
    TGIS_DataSet dataSet;
    dataSet.Open(shape.Layer(), shape.Extent(), -1);
    // FieldCount + 2 rows is an upper bound; at the end the grid is cut to the header plus the
    // rows filled. Seven fields, five of them system fields, give 9 rows first and 3 at the end.
    grid->setRowCount(dataSet.FieldCount() + 2);
    setHeader(grid);
    int row = 1;
    for (int i = 0; i < dataSet.FieldCount(); ++i) {
        const QString name = dataSet.Field(i).FieldName;
        if (kSystemFields.contains(name))
            continue;
        QString value;
        try {
            value = AttributeText(shape.GetField(name));
        } catch (...) {
            // One unreadable value must not hide the other fields.
        }
        setCell(grid, 0, row, name);
        setCell(grid, 1, row, value);
        ++row;
    }
    grid->setRowCount(row);
}

void ClearAttributeGrid(QTableWidget* grid) {
    if (!grid)
        return;
    grid->setEnabled(false);
    // Rows from 1 down are blanked, then the grid keeps the header and one empty row.
    for (int row = 1; row < grid->rowCount(); ++row)
        for (int column = 0; column < 2; ++column)
            if (QTableWidgetItem* item = grid->item(row, column))
                item->setText(QString());
    setHeader(grid);
    grid->setRowCount(2);
    grid->setEnabled(true);
}

// --- Shapes by GIS_UID ----------------------------------------------------------------

void ShowShapeAttributesByUid(TGIS_ViewerWnd* viewer, const QString& layerName, qint32 uid,
                              int windowNo) {
    if (!viewer)
        return;
    // A raster layer or no layer of that name: nothing, and no warning here.
    auto* layer = dynamic_cast<TGIS_LayerVector*>(viewer->Get(layerName));
    if (!layer)
        return;
    try {
        // Searched over the layer's own extent, without a viewer lock.
        const TGIS_Shape shape = firstShape(layer, layer->Extent(), uid);
        TfrmChildGIS* window = MapWindow(windowNo);
        if (shape && window)
            FillAttributeGrid(window->StringGrid1, shape);
    } catch (...) {
        // The attribute page follows the result rows quietly; a row that no
        // longer fits the map just leaves the page as it was.
    }
}

void SelectShapeByUid(TGIS_ViewerWnd* viewer, const QString& layerName, qint32 uid, int flash) {
    if (!viewer)
        return;
    bool missing = false;
    {
        TGIS_ViewerLock lock(viewer);
        if (TGIS_LayerVector* layer = shapeLayer(viewer, layerName, missing)) {
            // The shape joins the current selection; other selected shapes stay selected.
            if (TGIS_Shape shape = firstShape(layer, viewer->Extent(), uid))
                shape.SetIsSelected(true);
            if (flash == 1)
                layer->FlashShape(static_cast<qint64>(uid), 2, 10);
        }
    }
    // Shown after the lock is gone, so that the map is not held during the box.
    if (missing)
        warnLayerMissing(layerName);
}

void ZoomToShapeByUid(TGIS_ViewerWnd* viewer, const QString& layerName, qint32 uid,
                      const QString& scaleText) {
    if (!viewer)
        return;
    bool missing = false;
    {
        TGIS_ViewerLock lock(viewer);
        if (TGIS_LayerVector* layer = shapeLayer(viewer, layerName, missing)) {
            if (const TGIS_Shape shape = firstShape(layer, viewer->Extent(), uid)) {
                // Centres on the shape's centroid first, then sets the scale from the text given.
                viewer->SetCenter(shape.Centroid());
                viewer->SetScaleAsText(scaleText);
            }
        }
    }
    if (missing)
        warnLayerMissing(layerName);
}
