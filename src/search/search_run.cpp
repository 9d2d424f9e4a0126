#include "search/search_run.h"

#include "gis/layer_vector.h"
#include "gis/viewer.h"
#include "mapwindow/viewer_helpers.h"
#include "platform/error.h"
#include "util/progress_form.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTableWidget>

#include <climits>

namespace {

// Pumping the event queue for every hit would cost more than the search on
// a layer with many hits; this keeps the window live without that.
constexpr qint64 kProgressIntervalMs = 40;

// The progress bar takes 32-bit positions; larger uids are scaled down
// together with the maximum so the bar still tells how far the run is.
struct ProgressScale {
    explicit ProgressScale(qint64 maximum) {
        while ((maximum >> shift) > INT_MAX)
            ++shift;
        this->maximum = static_cast<int>(maximum >> shift);
    }
    int position(qint64 uid) const { return static_cast<int>(uid >> shift); }
    int shift = 0;
    int maximum = 0;
};

// Hides the progress form when the run ends, also when an error leaves it.
class ProgressShown {
public:
    ProgressShown() = default;
    ~ProgressShown() {
        if (m_shown)
            HideProgress();
    }
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;
    void show(const QString& title, const QString& message, int position, int maximum) {
        m_shown = true;
        ShowProgress(title, message, position, maximum);
    }

private:
    bool m_shown = false;
};

// Tells whether the layer is still held by its viewer while the run lets other
// handlers in (opening another project deletes the layer under the run).
class LayerWatch {
public:
    explicit LayerWatch(TGIS_LayerVector* layer)
        : m_layer(layer), m_viewer(dynamic_cast<TGIS_ViewerWnd*>(layer->Owner())) {
        if (m_viewer) {
            m_connection =
                QObject::connect(m_viewer, &TGIS_ViewerWnd::LayersChangeEvent, [this] { check(); });
        }
    }
    ~LayerWatch() { QObject::disconnect(m_connection); }
    LayerWatch(const LayerWatch&) = delete;
    LayerWatch& operator=(const LayerWatch&) = delete;

    bool gone() {
        if (m_hadViewer && !m_viewer)
            m_gone = true;
        return m_gone;
    }

private:
    void check() {
        if (!m_viewer || !m_viewer->Items().contains(m_layer))
            m_gone = true;
    }

    TGIS_Layer* m_layer;
    QPointer<TGIS_ViewerWnd> m_viewer;
    bool m_hadViewer = !m_viewer.isNull();
    bool m_gone = false;
    QMetaObject::Connection m_connection;
};

} // namespace

int RunAttributeSearch(QTableWidget* grid, TGIS_LayerVector* layer, const QString& fieldName,
                       const QString& query) {
    if (!grid || !layer)
        throw platform::Error(QStringLiteral("検索対象のレイヤーまたは結果の表がありません"));

    const QString layerName = layer->Name();
    const ProgressScale scale(layer->GetLastUid());
    const QString title = layerName + QStringLiteral(" の属性を検索中");
    const QString message = QStringLiteral("しばらくお待ちください");

    // The layer's spatial index and attribute filter find the shapes in one go;
    // the loop below only reads one value per hit.
    const std::vector<TGIS_Shape> shapes = layer->Loop(layer->Extent(), query);
    const int ownField = fieldName.isEmpty() ? -1 : layer->FindField(fieldName);

    LayerWatch watch(layer);
    ProgressShown progress;
    QElapsedTimer sincePump;
    SearchHits hits;
    hits.reserve(shapes.size());
    for (const TGIS_Shape& shape : shapes) {
        const qint64 uid = shape.GIS_UID();
        QVariant value;
        if (ownField >= 0)
            value = layer->FieldValue(uid, ownField);
        else if (!fieldName.isEmpty())
            value = shape.GetField(fieldName);
        hits.push_back({layerName, QString::number(uid), AttributeText(value)});

        if (!sincePump.isValid() || sincePump.elapsed() >= kProgressIntervalMs) {
            progress.show(title, message, scale.position(uid), scale.maximum);
            sincePump.start();
            if (watch.gone()) {
                throw platform::Error(
                    QStringLiteral("検索中に「%1」が閉じられたため、検索を中止しました")
                        .arg(layerName));
            }
        }
    }

    if (!hits.empty()) {
        ResetSearchResultGrid(grid);
        FillSearchResultGrid(grid, hits);
    }
    return static_cast<int>(hits.size());
}

void ResetSearchResultGrid(QTableWidget* grid) {
    if (!grid)
        return;
    if (grid->columnCount() < 3)
        grid->setColumnCount(3);
    // Shrinking drops the items of the rows below the header.
    grid->setRowCount(1);
    const QString headers[] = {QStringLiteral("レイヤー"), QStringLiteral("要素ID"),
                               QStringLiteral("情報")};
    for (int column = 0; column < 3; ++column)
        grid->setItem(0, column, new QTableWidgetItem(headers[column]));
    grid->setRowCount(3);
}

void FillSearchResultGrid(QTableWidget* grid, const SearchHits& hits) {
    if (!grid)
        return;
    const bool updates = grid->updatesEnabled();
    grid->setUpdatesEnabled(false);
    grid->setRowCount(static_cast<int>(hits.size()) + 2);
    int row = 1;
    for (const TSearchHit& hit : hits) {
        grid->setItem(row, 0, new QTableWidgetItem(hit.LayerName));
        grid->setItem(row, 1, new QTableWidgetItem(hit.UidText));
        grid->setItem(row, 2, new QTableWidgetItem(hit.FieldValue));
        ++row;
    }
    grid->setUpdatesEnabled(updates);
}
