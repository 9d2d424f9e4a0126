#pragma once

#include <QFlags>
#include <QPointer>
#include <QWidget>

class QTreeWidget;
class QTreeWidgetItem;
class TGIS_Layer;
class TGIS_ViewerWnd;

// How a legend lists its viewer's layers.
enum class TGIS_ControlLegendMode {
    Layers, // a flat list, the top layer first
    Groups  // a tree by the layers' groups ("a/b" nests b under a)
};

// Behaviour switches of a legend.
enum class TGIS_ControlLegendOption {
    AllowMove = 0x01,         // layers may be dragged to another place in the drawing order
    AllowActive = 0x02,       // a check box per layer switches its visibility
    AllowExpand = 0x04,       // groups may be expanded and collapsed
    AllowSelect = 0x08,       // the user may select a layer (LayerSelectEvent)
    ShowSubLayers = 0x10,     // sub-layers are listed under their layer
    AllowParamsVisible = 0x20 // a small style swatch beside each layer
};
Q_DECLARE_FLAGS(TGIS_ControlLegendOptions, TGIS_ControlLegendOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(TGIS_ControlLegendOptions)

// A layer legend bound to a viewer. Leaves out layers hidden from the legend
// and follows layers added, deleted and reordered in the viewer.
class TGIS_ControlLegend : public QWidget {
    Q_OBJECT
public:
    explicit TGIS_ControlLegend(QWidget* parent = nullptr);
    ~TGIS_ControlLegend() override;

    // The viewer listed; nullptr unbinds (the legend is then empty).
    TGIS_ViewerWnd* GIS_Viewer() const;
    // Binds the legend to a viewer; a destroyed viewer unbinds itself.
    void SetGIS_Viewer(TGIS_ViewerWnd* viewer);

    // Flat list or group tree.
    TGIS_ControlLegendMode Mode() const { return m_mode; }
    // Switches between flat list and group tree; the selection is kept.
    void SetMode(TGIS_ControlLegendMode mode);

    // Behaviour switches (default: AllowMove | AllowActive | AllowExpand | AllowSelect).
    TGIS_ControlLegendOptions Options() const { return m_options; }
    // Sets the behaviour switches and rebuilds the list.
    void SetOptions(TGIS_ControlLegendOptions options);

    // The layer of the selected (highlighted) row, or nullptr.
    TGIS_Layer* GIS_Layer() const;
    // Selects a layer of the bound viewer (nullptr or a layer not listed clears
    // the selection); raises no LayerSelectEvent.
    void SetGIS_Layer(TGIS_Layer* layer);

    // Rebuilds the list from the viewer's layers (also done on every layer change).
    void Rebuild();
    // Gives the viewer's layers the order the rows now show (run after the user
    // dropped a row elsewhere); layers left out of the legend keep their places.
    void ApplyOrder();

    // The underlying tree (tests and styling).
    QTreeWidget* Tree() const { return m_tree; }

signals:
    // The user selected a layer (nullptr when the selection was cleared).
    void LayerSelectEvent(QObject* sender, TGIS_Layer* layer);

private:
    void onSelectionChanged();
    void onItemChanged(QTreeWidgetItem* item, int column);
    TGIS_Layer* layerOf(const QTreeWidgetItem* item) const;
    QTreeWidgetItem* itemOf(const TGIS_Layer* layer) const;

    QPointer<TGIS_ViewerWnd> m_viewer;
    QMetaObject::Connection m_layersConnection;
    QTreeWidget* m_tree = nullptr;
    TGIS_ControlLegendMode m_mode = TGIS_ControlLegendMode::Layers;
    TGIS_ControlLegendOptions m_options =
        TGIS_ControlLegendOption::AllowMove | TGIS_ControlLegendOption::AllowActive |
        TGIS_ControlLegendOption::AllowExpand | TGIS_ControlLegendOption::AllowSelect;
    bool m_rebuilding = false;
};
