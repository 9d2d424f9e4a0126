#include "gis/legend.h"

#include "gis/layer.h"
#include "gis/viewer.h"

#include <QDropEvent>
#include <QHash>
#include <QHeaderView>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace {

constexpr int LayerRole = Qt::UserRole + 1;

// The tree tells the legend when the user dropped a row elsewhere.
class LegendTree : public QTreeWidget {
public:
    explicit LegendTree(QWidget* parent) : QTreeWidget(parent) {}
    std::function<void()> dropped;

protected:
    void dropEvent(QDropEvent* event) override {
        // A moved row is taken out of the tree and put back at its new place;
        // meanwhile the tree selects the row that took its old place, which
        // would announce another layer as the chosen one. The moved row stays
        // the selected one, and nothing is announced for the detour.
        const QList<QTreeWidgetItem*> moving = selectedItems();
        {
            const QSignalBlocker blocker(this);
            QTreeWidget::dropEvent(event);
            if (!moving.isEmpty() && moving.front()->treeWidget() == this)
                setCurrentItem(moving.front());
        }
        if (dropped)
            dropped();
    }
};

QIcon swatch(const TGIS_Layer& layer) {
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const TGIS_ParamsSection& params = layer.Params();
    if (layer.IsPixel()) {
        p.fillRect(QRect(1, 1, 14, 10), QColor(120, 160, 120));
    } else {
        p.setPen(QPen(params.Area.OutlineColor, 1));
        p.setBrush(params.Area.NoFill ? QBrush(Qt::NoBrush) : QBrush(params.Area.Color));
        p.drawRect(QRect(1, 1, 13, 9));
    }
    return QIcon(pixmap);
}

} // namespace

TGIS_ControlLegend::TGIS_ControlLegend(QWidget* parent) : QWidget(parent) {
    // Lets queued connections and signal spies carry the selected layer.
    qRegisterMetaType<TGIS_Layer*>();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new LegendTree(this);
    m_tree = tree;
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setRootIsDecorated(false);
    layout->addWidget(m_tree);
    // Reordering waits for the drop to finish before the list is rebuilt.
    tree->dropped = [this] { QTimer::singleShot(0, this, [this] { ApplyOrder(); }); };
    // The selection is the highlighted row: the current row alone may sit on the
    // first row after the tree took the focus without anything being chosen.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] { onSelectionChanged(); });
    connect(m_tree, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* item, int column) { onItemChanged(item, column); });
    SetOptions(m_options);
}

TGIS_ControlLegend::~TGIS_ControlLegend() = default;

TGIS_ViewerWnd* TGIS_ControlLegend::GIS_Viewer() const {
    return m_viewer;
}

void TGIS_ControlLegend::SetGIS_Viewer(TGIS_ViewerWnd* viewer) {
    if (m_viewer == viewer)
        return;
    if (m_viewer) {
        disconnect(m_viewer, nullptr, this, nullptr);
    }
    m_viewer = viewer;
    if (m_viewer) {
        connect(m_viewer, &TGIS_ViewerWnd::LayersChangeEvent, this, [this] { Rebuild(); });
        // Visibility, captions and styles may change from code without a
        // layer-list change; a completed redraw is the moment to catch up.
        connect(m_viewer, &TGIS_ViewerWnd::AfterUpdateEvent, this, [this] { Rebuild(); });
        // destroyed() comes while the viewer is half gone: forget it first.
        connect(m_viewer, &QObject::destroyed, this, [this] {
            m_viewer = nullptr;
            Rebuild();
        });
    }
    Rebuild();
}

void TGIS_ControlLegend::SetMode(TGIS_ControlLegendMode mode) {
    if (m_mode == mode)
        return;
    m_mode = mode;
    m_tree->setRootIsDecorated(mode == TGIS_ControlLegendMode::Groups);
    Rebuild();
}

void TGIS_ControlLegend::SetOptions(TGIS_ControlLegendOptions options) {
    m_options = options;
    const bool move = options.testFlag(TGIS_ControlLegendOption::AllowMove);
    m_tree->setDragEnabled(move);
    m_tree->setAcceptDrops(move);
    m_tree->setDropIndicatorShown(move);
    m_tree->setDragDropMode(move ? QAbstractItemView::InternalMove : QAbstractItemView::NoDragDrop);
    m_tree->setSelectionMode(options.testFlag(TGIS_ControlLegendOption::AllowSelect)
                                 ? QAbstractItemView::SingleSelection
                                 : QAbstractItemView::NoSelection);
    m_tree->setItemsExpandable(options.testFlag(TGIS_ControlLegendOption::AllowExpand));
    Rebuild();
}

TGIS_Layer* TGIS_ControlLegend::GIS_Layer() const {
    const QList<QTreeWidgetItem*> selected = m_tree->selectedItems();
    return selected.isEmpty() ? nullptr : layerOf(selected.front());
}

void TGIS_ControlLegend::SetGIS_Layer(TGIS_Layer* layer) {
    const QSignalBlocker blocker(m_tree);
    QTreeWidgetItem* item = layer ? itemOf(layer) : nullptr;
    m_tree->setCurrentItem(item);
    if (!item)
        m_tree->clearSelection();
}

void TGIS_ControlLegend::Rebuild() {
    if (m_rebuilding)
        return;
    m_rebuilding = true;
    const QSignalBlocker blocker(m_tree);
    TGIS_Layer* selected = GIS_Layer();
    QHash<QString, bool> collapsed;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->childCount() > 0 && !(*it)->isExpanded())
            collapsed.insert((*it)->data(0, LayerRole + 1).toString(), true);
    m_tree->clear();

    const QList<TGIS_Layer*> items = m_viewer ? m_viewer->Items() : QList<TGIS_Layer*>();
    QHash<QString, QTreeWidgetItem*> groups;
    const bool grouped = m_mode == TGIS_ControlLegendMode::Groups;
    std::function<QTreeWidgetItem*(const QString&)> groupItem =
        [&](const QString& path) -> QTreeWidgetItem* {
        if (path.isEmpty())
            return nullptr;
        if (auto found = groups.find(path); found != groups.end())
            return *found;
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        QTreeWidgetItem* parent = groupItem(slash < 0 ? QString() : path.left(slash));
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, slash < 0 ? path : path.mid(slash + 1));
        item->setData(0, LayerRole + 1, path);
        item->setFlags(Qt::ItemIsEnabled);
        groups.insert(path, item);
        return item;
    };

    for (auto it = items.crbegin(); it != items.crend(); ++it) {
        TGIS_Layer* layer = *it;
        if (layer->HideFromLegend())
            continue;
        QTreeWidgetItem* parent = grouped ? groupItem(layer->Group().trimmed()) : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
        item->setText(0, layer->Caption());
        item->setData(0, LayerRole, QVariant::fromValue(reinterpret_cast<quintptr>(layer)));
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_options.testFlag(TGIS_ControlLegendOption::AllowMove))
            flags |= Qt::ItemIsDragEnabled;
        if (m_options.testFlag(TGIS_ControlLegendOption::AllowActive)) {
            flags |= Qt::ItemIsUserCheckable;
            item->setCheckState(0, layer->Active() ? Qt::Checked : Qt::Unchecked);
        }
        item->setFlags(flags);
        if (m_options.testFlag(TGIS_ControlLegendOption::AllowParamsVisible))
            item->setIcon(0, swatch(*layer));
    }
    // Groups accept drops only in group mode; the root accepts them always.
    for (QTreeWidgetItem* group : std::as_const(groups)) {
        group->setFlags(group->flags() | Qt::ItemIsDropEnabled);
        const bool keepClosed = collapsed.contains(group->data(0, LayerRole + 1).toString()) &&
                                m_options.testFlag(TGIS_ControlLegendOption::AllowExpand);
        group->setExpanded(!keepClosed);
    }
    if (QTreeWidgetItem* item = selected ? itemOf(selected) : nullptr)
        m_tree->setCurrentItem(item);
    else
        m_tree->clearSelection();
    m_rebuilding = false;
}

void TGIS_ControlLegend::onSelectionChanged() {
    if (m_rebuilding || !m_options.testFlag(TGIS_ControlLegendOption::AllowSelect))
        return;
    emit LayerSelectEvent(this, GIS_Layer());
}

void TGIS_ControlLegend::onItemChanged(QTreeWidgetItem* item, int column) {
    if (m_rebuilding || column != 0 || !m_options.testFlag(TGIS_ControlLegendOption::AllowActive))
        return;
    TGIS_Layer* layer = layerOf(item);
    if (!layer)
        return;
    const bool active = item->checkState(0) == Qt::Checked;
    // The row whose box was clicked becomes the selected one, as in any tree;
    // otherwise a row picked up earlier (or none) would be what the forms act on.
    if (m_options.testFlag(TGIS_ControlLegendOption::AllowSelect) && GIS_Layer() != layer)
        m_tree->setCurrentItem(item);
    if (layer->Active() != active)
        layer->SetActive(active);
}

void TGIS_ControlLegend::ApplyOrder() {
    if (!m_viewer)
        return;
    // The listed layers in their new order, top first.
    QList<TGIS_Layer*> listed;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if (TGIS_Layer* layer = layerOf(*it); layer && !listed.contains(layer))
            listed.append(layer);
    // Layers left out of the legend keep their places; the listed ones take
    // the places the listed ones held, in the new order.
    QList<TGIS_Layer*> order = m_viewer->Items();
    std::reverse(order.begin(), order.end());
    qsizetype next = 0;
    for (TGIS_Layer*& slot : order)
        if (!slot->HideFromLegend() && next < listed.size())
            slot = listed[next++];
    m_rebuilding = true;
    for (qsizetype z = 0; z < order.size(); ++z)
        m_viewer->SetLayerZOrder(order[z], static_cast<int>(z));
    m_rebuilding = false;
    Rebuild();
}

TGIS_Layer* TGIS_ControlLegend::layerOf(const QTreeWidgetItem* item) const {
    if (!item || !m_viewer)
        return nullptr;
    const auto address = item->data(0, LayerRole).value<quintptr>();
    if (address == 0)
        return nullptr;
    // Only a layer the viewer still holds is handed out.
    for (TGIS_Layer* layer : m_viewer->Items())
        if (reinterpret_cast<quintptr>(layer) == address)
            return layer;
    return nullptr;
}

QTreeWidgetItem* TGIS_ControlLegend::itemOf(const TGIS_Layer* layer) const {
    const auto address = reinterpret_cast<quintptr>(layer);
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        if ((*it)->data(0, LayerRole).value<quintptr>() == address)
            return *it;
    return nullptr;
}
