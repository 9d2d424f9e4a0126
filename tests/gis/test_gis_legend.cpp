// The layer legend and the scale bar bound to a live viewer.

#include "gis/layer_vector.h"
#include "gis/legend.h"
#include "gis/scale_bar.h"
#include "gis/viewer.h"

#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Creates a vector layer with the given name, group and legend-hiding flag, and gives it one point
// shape with a part holding (0,0) and (1000,1000). Ownership moves into the viewer, and the
// returned pointer is the one the viewer hands back from Add.
TGIS_Layer* addLayer(TGIS_ViewerWnd& viewer, const QString& name, const QString& group = {},
                     bool hidden = false) {
    auto layer = std::make_unique<TGIS_LayerVector>();
    layer->SetName(name);
    layer->SetGroup(group);
    layer->SetHideFromLegend(hidden);
    TGIS_Shape shape = layer->CreateShape(TGIS_ShapeType::Point);
    shape.AddPart();
    shape.AddPoint({0, 0});
    shape.AddPoint({1000, 1000});
    shape.Unlock();
    return viewer.Add(std::move(layer));
}

// Walks the whole legend tree in pre-order and prefixes any row that has a parent with two spaces,
// so group members read as "  kasen" under their group row; deeper levels get the same single
// indent.
QStringList rows(const TGIS_ControlLegend& legend) {
    QStringList texts;
    for (QTreeWidgetItemIterator it(legend.Tree()); *it; ++it)
        texts << QString((*it)->parent() ? QStringLiteral("  ") : QString()) + (*it)->text(0);
    return texts;
}

} // namespace

// Each private slot is run by QtTest as one test, and a slot paired with an _data slot runs once
// per data row.
class TestGisLegend : public QObject {
    Q_OBJECT

private slots:
    void layersModeFollowsTheViewer();
    void groupsModeNestsByGroup();
    void checkBoxSwitchesVisibility();
    void clickOnCheckBoxSelectsItsRow_data();
    void clickOnCheckBoxSelectsItsRow();
    void selectionEvents();
    void dropReordersLayers();
    void scaleBarPicksRoundLengths_data();
    void scaleBarPicksRoundLengths();
};

void TestGisLegend::layersModeFollowsTheViewer() {
    TGIS_ViewerWnd viewer;
    viewer.SetDelayedUpdate(0);
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    addLayer(viewer, QStringLiteral("a"));
    TGIS_Layer* b = addLayer(viewer, QStringLiteral("b"));
    addLayer(viewer, QStringLiteral("_work"), {}, true);
    addLayer(viewer, QStringLiteral("c"));
    QCOMPARE(rows(legend), (QStringList{"c", "b", "a"})); // top first, hidden left out
    // Z order 0 puts b at the top of the viewer, so the legend must move it to the first row.
    b->SetZOrder(0);
    QCOMPARE(rows(legend), (QStringList{"b", "c", "a"}));
    viewer.Delete(QStringLiteral("c"));
    QCOMPARE(rows(legend), (QStringList{"b", "a"}));
    // Closing the viewer removes its layers, and the legend must empty with them.
    viewer.Close();
    QVERIFY(rows(legend).isEmpty());
    {
        // The legend is bound to a viewer that is destroyed at the end of this block, so the
        // legend has to drop its pointer rather than keep a dangling one.
        TGIS_ViewerWnd shortLived;
        legend.SetGIS_Viewer(&shortLived);
        addLayer(shortLived, QStringLiteral("x"));
        QCOMPARE(rows(legend), QStringList{"x"});
    }
    QCOMPARE(legend.GIS_Viewer(), nullptr);
    QVERIFY(rows(legend).isEmpty());
}

void TestGisLegend::groupsModeNestsByGroup() {
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    // The mode is set before the viewer is bound, so building grouped rows does not depend on
    // calling these in a set order.
    legend.SetMode(TGIS_ControlLegendMode::Groups);
    legend.SetGIS_Viewer(&viewer);
    addLayer(viewer, QStringLiteral("kasen"), QStringLiteral("水系"));
    addLayer(viewer, QStringLiteral("douro"), QStringLiteral("交通"));
    addLayer(viewer, QStringLiteral("shokasen"), QStringLiteral("水系"));
    addLayer(viewer, QStringLiteral("zukaku"));
    // Ungrouped "zukaku" stays a top-level row. Each group row sits where its topmost layer would,
    // so "水系" comes first because "shokasen" is above "douro", and its members keep their own
    // top-first order.
    QCOMPARE(rows(legend),
             (QStringList{"zukaku", "水系", "  shokasen", "  kasen", "交通", "  douro"}));
    legend.SetMode(TGIS_ControlLegendMode::Layers);
    QCOMPARE(rows(legend), (QStringList{"zukaku", "shokasen", "douro", "kasen"}));
}

void TestGisLegend::checkBoxSwitchesVisibility() {
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    TGIS_Layer* a = addLayer(viewer, QStringLiteral("a"));
    // Item pointers are fetched again after each check change, since a change of visibility may
    // rebuild the tree.
    QTreeWidgetItem* item = legend.Tree()->topLevelItem(0);
    QCOMPARE(item->checkState(0), Qt::Checked);
    item->setCheckState(0, Qt::Unchecked);
    QVERIFY(!a->Active());
    item = legend.Tree()->topLevelItem(0);
    item->setCheckState(0, Qt::Checked);
    QVERIFY(a->Active());
    // Without AllowActive there is no check box.
    legend.SetOptions(TGIS_ControlLegendOption::AllowSelect);
    QVERIFY(!(legend.Tree()->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable));
}

void TestGisLegend::clickOnCheckBoxSelectsItsRow_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("shown"); // the viewer on screen redraws after the switch
    // With "a" added last and shown on top, row 1 is "b" and row 2 is "c".
    QTest::newRow("middle row") << 1 << true;
    QTest::newRow("bottom row") << 2 << true;
    QTest::newRow("bottom row, viewer hidden") << 2 << false;
}

void TestGisLegend::clickOnCheckBoxSelectsItsRow() {
    QFETCH(int, row);
    QFETCH(bool, shown);
    TGIS_ViewerWnd viewer;
    viewer.resize(200, 150);
    viewer.SetDelayedUpdate(0);
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    addLayer(viewer, QStringLiteral("c"));
    addLayer(viewer, QStringLiteral("b"));
    addLayer(viewer, QStringLiteral("a")); // top row
    if (shown) {
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    }
    legend.show();
    QVERIFY(QTest::qWaitForWindowExposed(&legend));
    QSignalSpy selects(&legend, &TGIS_ControlLegend::LayerSelectEvent);

    QTreeWidget* tree = legend.Tree();
    QTreeWidgetItem* item = tree->topLevelItem(row);
    TGIS_Layer* layer = viewer.Get(item->text(0));
    QVERIFY(layer && layer->Active());
    // The check indicator's rectangle is worked out through the tree's own style from an option
    // built like an item view's, so the click lands on the box and not on the label.
    QStyleOptionViewItem option;
    option.initFrom(tree->viewport());
    option.rect = tree->visualItemRect(item);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    option.text = item->text(0);
    const QRect box =
        tree->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree);
    // Guards against a style that places the indicator outside the row, where the click would hit
    // nothing.
    QVERIFY(option.rect.contains(box.center()));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    // Lets any handlers the click queued run before the state is checked.
    QCoreApplication::processEvents();

    QVERIFY(!layer->Active());
    // The clicked row is the one highlighted, selected and reported; no other.
    QCOMPARE(legend.GIS_Layer(), layer);
    QCOMPARE(tree->currentItem()->text(0), layer->Name());
    const QList<QTreeWidgetItem*> highlighted = tree->selectedItems();
    QCOMPARE(highlighted.size(), 1);
    QCOMPARE(highlighted.front()->text(0), layer->Name());
    QVERIFY(!selects.isEmpty());
    // Every reported selection carries the clicked layer as its second argument, so no other row
    // was reported along the way.
    for (const QList<QVariant>& event : std::as_const(selects))
        QCOMPARE(event.at(1).value<TGIS_Layer*>(), layer);
    QCOMPARE(tree->topLevelItem(row)->checkState(0), Qt::Unchecked);

    // A second click on the box shows the layer again and keeps the selection.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, box.center());
    QCoreApplication::processEvents();
    QVERIFY(layer->Active());
    QCOMPARE(legend.GIS_Layer(), layer);
    QCOMPARE(tree->selectedItems().size(), 1);
    QCOMPARE(tree->selectedItems().front()->text(0), layer->Name());
}

void TestGisLegend::selectionEvents() {
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    TGIS_Layer* a = addLayer(viewer, QStringLiteral("a"));
    TGIS_Layer* b = addLayer(viewer, QStringLiteral("b"));
    QSignalSpy selects(&legend, &TGIS_ControlLegend::LayerSelectEvent);

    legend.SetGIS_Layer(a); // from code: no event
    QCOMPARE(legend.GIS_Layer(), a);
    QCOMPARE(selects.count(), 0);

    legend.show();
    QVERIFY(QTest::qWaitForWindowExposed(&legend));
    // The top row is "b", because it was added last.
    const QRect row = legend.Tree()->visualItemRect(legend.Tree()->topLevelItem(0));
    QTest::mouseClick(legend.Tree()->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(selects.count(), 1);
    QCOMPARE(selects.front().at(1).value<TGIS_Layer*>(), b);
    QCOMPARE(legend.GIS_Layer(), b);
    // The selection survives a rebuild and is cleared when its layer goes.
    addLayer(viewer, QStringLiteral("c"));
    QCOMPARE(legend.GIS_Layer(), b);
    viewer.Delete(QStringLiteral("b"));
    QCOMPARE(legend.GIS_Layer(), nullptr);
}

void TestGisLegend::dropReordersLayers() {
    TGIS_ViewerWnd viewer;
    TGIS_ControlLegend legend;
    legend.SetGIS_Viewer(&viewer);
    TGIS_Layer* a = addLayer(viewer, QStringLiteral("a"));
    TGIS_Layer* work = addLayer(viewer, QStringLiteral("_work"), {}, true);
    TGIS_Layer* b = addLayer(viewer, QStringLiteral("b"));
    TGIS_Layer* c = addLayer(viewer, QStringLiteral("c"));
    // The tree after the user dragged "a" (bottom row) to the top.
    QTreeWidget* tree = legend.Tree();
    // The viewer holds a, _work, b, c from bottom to top, and the hidden "_work" has no row.
    QCOMPARE(rows(legend), (QStringList{"c", "b", "a"}));
    // Moves the bottom row "a" to the top, as a drag would leave the tree.
    tree->insertTopLevelItem(0, tree->takeTopLevelItem(2));
    // Writes the tree's row order back to the viewer's layer order.
    legend.ApplyOrder();
    // The working layer left out of the legend stays second from the bottom.
    QCOMPARE(viewer.Items(), (QList<TGIS_Layer*>{b, work, c, a}));
    QCOMPARE(rows(legend), (QStringList{"a", "c", "b"}));
    // A drop that leaves a copy of the row beside the original moves it once.
    tree->insertTopLevelItem(0, tree->topLevelItem(2)->clone());
    legend.ApplyOrder();
    QCOMPARE(viewer.Items(), (QList<TGIS_Layer*>{c, work, a, b}));
    QCOMPARE(rows(legend), (QStringList{"b", "a", "c"}));
}

void TestGisLegend::scaleBarPicksRoundLengths_data() {
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("text");
    // A 166-pixel bar area (150 px of room) at 96 dpi: 1 px = denominator x 0.2646 mm.
    QTest::newRow("1:1000") << QStringLiteral("1:1000") << QStringLiteral("20 m");
    QTest::newRow("1:2500") << QStringLiteral("1:2500") << QStringLiteral("50 m");
    QTest::newRow("1:10000") << QStringLiteral("1:10000") << QStringLiteral("200 m");
    QTest::newRow("1:50000") << QStringLiteral("1:50000") << QStringLiteral("1 km");
    // At 1:100000, 150 px is about 3969 m, so 2 km fits where 5 km would not.
    QTest::newRow("1:100000") << QStringLiteral("1:100000") << QStringLiteral("2 km");
}

void TestGisLegend::scaleBarPicksRoundLengths() {
    QFETCH(QString, scale);
    QFETCH(QString, text);
    TGIS_ViewerWnd viewer;
    viewer.resize(400, 300);
    viewer.SetDelayedUpdate(0);
    addLayer(viewer, QStringLiteral("a"));
    TGIS_ControlScale bar;
    // 166 px of width, of which the data rows count 150 px as usable bar length.
    bar.resize(166, 36);
    bar.SetGIS_Viewer(&viewer);
    viewer.SetScaleAsText(scale);
    // Polls until the bar shows the expected text, since the bar may update after the scale change
    // rather than during it.
    QTRY_COMPARE(bar.BarText(), text);
    if (viewer.logicalDpiX() == 96)
        QCOMPARE(bar.BarText(), text);
    // Zoom is used here as pixels per metre, so its inverse converts the bar's length in metres
    // back into pixels.
    const double metresPerPixel = 1.0 / viewer.Zoom();
    // The chosen round length must fit in the 150 px of room but still be longer than 150/2.5 = 60
    // px, so the bar never shrinks to a small stub.
    QVERIFY(bar.BarLengthMetres() / metresPerPixel <= 150 + 1e-9);
    QVERIFY(bar.BarLengthMetres() / metresPerPixel > 150 / 2.5);
}

// Creates the application object that the widgets need and runs every test slot of TestGisLegend.
QTEST_MAIN(TestGisLegend)
#include "test_gis_legend.moc"
