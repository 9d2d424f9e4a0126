#include "../login/message_box_catcher.h"
#include "forms_fixture.h"

#include "gis/layer_vector.h"
#include "mapwindow/viewer_sync.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/status_bar.h"
#include "settings/radio_group.h"
#include "settings/settings_form.h"
#include "util/progress_form.h"

#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QProgressBar>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

const QString kRealPoly = QStringLiteral("gdal-shp-poly/poly.shp");

using fixture::settle;

// Same within rounding: relative difference below 1e-9.
bool same(double a, double b) {
    return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

bool samePlace(const TGIS_ViewerWnd* a, const TGIS_ViewerWnd* b) {
    const double pixel = 1 / a->Zoom();
    return std::abs(a->Center().X - b->Center().X) < 0.01 * pixel &&
           std::abs(a->Center().Y - b->Center().Y) < 0.01 * pixel && same(a->Zoom(), b->Zoom());
}

// Columns of the picture where a map-sheet frame (pure blue) runs down more
// than a quarter of the height; a line two pixels wide counts once, at its left.
QList<int> sheetLineColumns(const QImage& picture) {
    QList<int> columns;
    for (int x = 0; x < picture.width(); ++x) {
        int blue = 0;
        for (int y = 0; y < picture.height(); ++y)
            blue += picture.pixel(x, y) == qRgb(0, 0, 255);
        if (blue * 4 > picture.height() && (columns.isEmpty() || columns.back() < x - 2))
            columns << x;
    }
    return columns;
}

// The zoom at which extent just fits the viewer's present size.
double fittingZoom(const TGIS_ViewerWnd* viewer, const TGIS_Extent& extent) {
    return std::min(viewer->width() / extent.Width(), viewer->height() / extent.Height());
}

bool sameCentre(const TGIS_Extent& a, const TGIS_Extent& b) {
    const TGIS_Point ca = a.Center(), cb = b.Center();
    const double tolerance = std::max(a.Width(), a.Height()) * 1e-6;
    return std::abs(ca.X - cb.X) <= tolerance && std::abs(ca.Y - cb.Y) <= tolerance;
}

// Two squares projects in data, one per window.
QStringList twoProjects(const QTemporaryDir& data) {
    return {fixture::writeProject(data.path(), QStringLiteral("one.ttkproject")),
            fixture::writeProject(data.path(), QStringLiteral("two.ttkproject"))};
}

QMimeData* fileUrls(const QStringList& paths) {
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls << QUrl::fromLocalFile(path);
    mime->setUrls(urls);
    return mime;
}

} // namespace

class TestMapWindow : public QObject {
    Q_OBJECT
private slots:
    void layoutAndCaptions();
    void buttonSize();
    void dropShapefileProjectShapefile();
    void dropMixedCaseProject();
    void dropTextFile();
    void dropCorruptFile();
    void damagedRecordsAreToldOnce();
    void dropLongPath();
    void dropThroughDragAndDrop();
    void synchronisation();
    void noCopyBeforeActivation();
    void handOversKeepCentreAndScale();
    void handOversThroughTheWindows();
    void openingViewFillsTheViewer();
    void onePointShapefileCentred();
    void busyReports();
    void scopeLayers();
    void scopeLayersBadSetting();
};

void TestMapWindow::layoutAndCaptions() {
    fixture::Forms forms;
    forms.start();
    for (int n : {1, 2}) {
        TfrmChildGIS* window = MapWindow(n);
        QCOMPARE(window->Viewer()->objectName(), QStringLiteral("GIS%1").arg(n));
        QCOMPARE(window->StatusBar1->panelCount(), 2);
        QCOMPARE(window->StatusBar1->panelWidth(0), 200);
        QCOMPARE(window->PageControlLegend->tabText(0), QStringLiteral("レイヤー"));
        QCOMPARE(window->PageControlAttr->tabText(1), QStringLiteral("結果"));
        // The value column and the hit's text take the grid's remaining width.
        window->resize(900, 600);
        window->setLegendPanelWidth(400);
        for (QTableWidget* grid : {window->StringGrid1, window->StringGrid2}) {
            window->PageControlAttr->setCurrentIndex(grid == window->StringGrid1 ? 0 : 1);
            settle();
            int total = 0;
            for (int column = 0; column < grid->columnCount(); ++column)
                total += grid->columnWidth(column);
            QVERIFY2(grid->viewport()->width() > 300, qPrintable(grid->objectName()));
            QCOMPARE(total, grid->viewport()->width());
        }
        window->PageControlAttr->setCurrentIndex(0);
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        // A map window cannot be closed by the user.
        window->close();
        QVERIFY(window->isVisible());
    }
    QVERIFY(frmChildGIS1->PanelGIS);
    QVERIFY(!frmChildGIS2->PanelGIS);
    // A custom caption with an empty text falls back to the design caption.
    frmSettings->radiobtnTitleCulsomGIS2->setChecked(true);
    frmSettings->editTitleGIS2->setText(QStringLiteral("比較用"));
    ApplyWindowTitles();
    QCOMPARE(frmChildGIS2->windowTitle(), QStringLiteral("比較用"));
    frmSettings->editTitleGIS2->clear();
    ApplyWindowTitles();
    QCOMPARE(frmChildGIS2->windowTitle(), QStringLiteral("GISウィンドウ2"));
}

void TestMapWindow::buttonSize() {
    fixture::Forms forms;
    forms.start();
    // The whole caption fits the button under its icon, in either window: on
    // two lines where they fit, else on one.
    for (TfrmChildGIS* window : {MapWindow(1), MapWindow(2)}) {
        const QToolButton* button = window->bbtnAreazoominEx;
        QCOMPARE(button->text().remove(QLatin1Char('\n')), QStringLiteral("ズームEx"));
        const QStringList lines = button->text().split(QLatin1Char('\n'));
        const QFontMetrics metrics(button->font());
        const int icon = button->icon().isNull() ? 0 : button->iconSize().height();
        QVERIFY(icon + lines.size() * metrics.lineSpacing() <= button->height() - 6);
        for (const QString& line : lines)
            QVERIFY(metrics.horizontalAdvance(line) <= button->width() - 6);
        QVERIFY(button->font().pointSizeF() >= 7.0);
    }
    QCOMPARE(frmChildGIS1->bbtnPan->width(), 70);
    frmChildGIS2->SetViewingButtonSize(true);
    for (QToolButton* button : {frmChildGIS2->bbtnSelectSingle, frmChildGIS2->bbtnPrint}) {
        QCOMPARE(button->width(), 35);
        QVERIFY(button->text().isEmpty());
    }
    QCOMPARE(frmChildGIS2->bbtnFreeSelect->width(), 34);
    forms.stop();

    // Read at creation: the small size set in the settings applies at the next start.
    {
        platform::TIniFile ini(forms.iniPath());
        ini.WriteInteger(QStringLiteral("作業環境"), QStringLiteral("ビューイングボタンサイズ"), 1);
    }
    forms.start();
    QCOMPARE(frmChildGIS1->bbtnZoomin->width(), 35);
    QVERIFY(frmChildGIS1->bbtnZoomin->text().isEmpty());
}

void TestMapWindow::dropShapefileProjectShapefile() {
    QTemporaryDir data;
    const QString first = fixture::writeSquares(data.path(), QStringLiteral("first"));
    const QString project = fixture::writeProject(data.path(), QStringLiteral("town.ttkproject"));
    const QString second = fixture::writeSquares(data.path(), QStringLiteral("second"));
    fixture::Forms forms;
    forms.start();
    QSignalSpy opened(frmChildGIS1->GIS1, &TGIS_ViewerWnd::LayersChangeEvent);
    frmChildGIS1->WMDropFiles({first, project, second});
    QVERIFY(forms.messages.isEmpty());
    // The project replaced the first shapefile, and the list ended there.
    QCOMPARE(frmChildGIS1->GIS1->ProjectFile(), project);
    QCOMPARE(ProjectPath1, project);
    QVERIFY(frmChildGIS1->GIS1->Get(QStringLiteral("_Generate_Scope")));
    QVERIFY(!frmChildGIS1->GIS1->Get(QStringLiteral("second")));
    QCOMPARE(frmChildGIS1->windowTitle(), QStringLiteral("town"));
    QVERIFY(frmChildGIS2->GIS2->IsEmpty());

    // A shapefile alone opens without working layers.
    frmChildGIS2->WMDropFiles({testsupport::realData(kRealPoly)});
    QVERIFY(!frmChildGIS2->GIS2->IsEmpty());
    QVERIFY(!frmChildGIS2->GIS2->Get(QStringLiteral("_Generate_Scope")));
    QCOMPARE(frmChildGIS2->windowTitle(), QStringLiteral("poly"));
}

void TestMapWindow::dropMixedCaseProject() {
    QTemporaryDir data;
    const QString project = fixture::writeProject(data.path(), QStringLiteral("Mixed.TtkGp"));
    fixture::Forms forms;
    forms.start();
    frmChildGIS2->WMDropFiles({project});
    QCOMPARE(frmChildGIS2->GIS2->ProjectFile(), project);
    QVERIFY(frmChildGIS2->GIS2->Get(QStringLiteral("_SelectMulti_Buffers")));
}

void TestMapWindow::dropTextFile() {
    QTemporaryDir data;
    const QString text =
        fixture::writeText(QDir(data.path()).filePath(QStringLiteral("memo.txt")), "memo");
    fixture::Forms forms;
    forms.start();
    frmChildGIS1->WMDropFiles({text});
    QVERIFY(frmChildGIS1->GIS1->IsEmpty());
    QVERIFY(forms.messages.isEmpty());
    QCOMPARE(ProjectPath1, text);
    // The caption follows only at the next caption update.
    QCOMPARE(frmChildGIS1->windowTitle(), QStringLiteral("GISウィンドウ1"));
}

void TestMapWindow::dropCorruptFile() {
    QTemporaryDir data;
    const QString broken = fixture::writeText(
        QDir(data.path()).filePath(QStringLiteral("broken.shp")), "not a shapefile");
    const QString project = fixture::writeProject(data.path(), QStringLiteral("after.ttkproject"));
    fixture::Forms forms;
    forms.start();
    frmChildGIS1->WMDropFiles({broken, project});
    QCOMPARE(forms.messages, QStringList{broken + QStringLiteral("の読み込み時にエラーが発生")});
    // The files after the failing one are ignored.
    QCOMPARE(ProjectPath1, broken);
    QVERIFY(frmChildGIS1->GIS1->ProjectFile() != project);
}

// A record with a damaged geometry does not keep the layer out: the file opens, the other
// shapes show, and one warning names the file and the number of records passed over, at
// start-up and when the file is dropped (there through the real message box).
void TestMapWindow::damagedRecordsAreToldOnce() {
    QTemporaryDir data;
    const QString shapefile = fixture::writeSquares(data.path(), QStringLiteral("damaged"));
    testsupport::damageShapefileRecord(shapefile, 1, 36, 100000000); // part count
    const QString expected =
        QStringLiteral("シェープファイル「%1」の 1 件のレコードは図形が壊れているため、"
                       "図形なしで読み込みました。")
            .arg(QDir::toNativeSeparators(shapefile));
    fixture::Forms forms;
    forms.start({shapefile});
    QCOMPARE(forms.messages, QStringList{expected});
    auto* layer = dynamic_cast<TGIS_LayerVector*>(frmChildGIS1->GIS1->Items().value(0));
    QVERIFY(layer);
    QCOMPARE(layer->GetLastUid(), 3);
    QCOMPARE(layer->GetShape(2).GetNumParts(), 0);
    QCOMPARE(layer->GetShape(2).GetField(QStringLiteral("NO")).toInt(), 2);
    QCOMPARE(layer->Loop(layer->Extent()).size(), size_t(2));

    platform::ScopedMessageSink realBoxes{{}};
    MessageBoxCatcher catcher;
    frmChildGIS2->WMDropFiles({shapefile});
    QTRY_COMPARE(catcher.messages().size(), size_t(1));
    QCOMPARE(catcher.messages().front().icon, QMessageBox::Warning);
    QCOMPARE(catcher.messages().front().title, QStringLiteral("警告"));
    QCOMPARE(catcher.messages().front().text, expected);
    QVERIFY(!frmChildGIS2->GIS2->IsEmpty());
    QCOMPARE(frmChildGIS2->GIS2->ProjectFile(), shapefile);
    settle();
    QCOMPARE(catcher.messages().size(), size_t(1));
}

void TestMapWindow::dropLongPath() {
    QTemporaryDir data;
    QString folder = data.path();
    while (folder.size() < 300)
        folder += QStringLiteral("/long_folder_name_for_a_deep_tree");
    QVERIFY(QDir().mkpath(folder));
    const QString project = fixture::writeProject(folder, QStringLiteral("deep.ttkproject"));
    QVERIFY(project.size() > 255);
    fixture::Forms forms;
    forms.start();
    frmChildGIS1->WMDropFiles({project});
    QVERIFY2(forms.messages.isEmpty(), qPrintable(forms.messages.join('\n')));
    QCOMPARE(ProjectPath1, project);
    QCOMPARE(frmChildGIS1->GIS1->ProjectFile(), project);
}

void TestMapWindow::dropThroughDragAndDrop() {
    QTemporaryDir data;
    const QString shapefile = fixture::writeSquares(data.path(), QStringLiteral("dropped"));
    fixture::Forms forms;
    forms.start();
    const QPoint at = frmChildGIS2->rect().center();
    QMimeData* mime = fileUrls({shapefile});
    QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frmChildGIS2, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frmChildGIS2, &drop);
    delete mime;
    QCOMPARE(frmChildGIS2->GIS2->ProjectFile(), shapefile);
    QVERIFY(frmChildGIS1->GIS1->IsEmpty());
}

void TestMapWindow::synchronisation() {
    QTemporaryDir data;
    fixture::Forms forms;
    forms.start(twoProjects(data));
    frmMain->V1Click();
    QCOMPARE(ActiveWindowNo, 1);
    settle();

    TGIS_ViewerWnd* gis1 = frmChildGIS1->GIS1;
    TGIS_ViewerWnd* gis2 = frmChildGIS2->GIS2;
    // Window 2 of another shape shows more than window 1: a copy back would
    // change window 1's extent again.
    frmChildGIS2->resize(frmChildGIS2->width() - 120, frmChildGIS2->height() - 200);
    settle();
    // Pan window 1: window 2 follows, and shows window 1's zoom text.
    QSignalSpy extent1(gis1, &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    QSignalSpy extent2(gis2, &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    const TGIS_Point centre = gis1->Center();
    gis1->SetCenter({centre.X + 150, centre.Y - 80});
    settle();
    QVERIFY(sameCentre(gis1->VisibleExtent(), gis2->VisibleExtent()));
    QCOMPARE(frmChildGIS2->StatusBar1->panelText(1),
             platform::formatZoomInfo(gis1->Zoom(), gis1->ZoomEx(), gis1->ScaleAsText()));
    // The copy's redraw of window 2 did not echo back into window 1.
    QCOMPARE(extent1.size(), 1);
    QCOMPARE(extent2.size(), 1);

    // Activating window 2 reverses the direction.
    frmMain->ClientArea->setActiveSubWindow(frmChildGIS2);
    QCOMPARE(ActiveWindowNo, 2);
    QCOMPARE(frmMain->StatusBar1->panelText(4), QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:2"));
    gis2->SetZoom(gis2->Zoom() * 2);
    settle();
    QVERIFY(sameCentre(gis2->VisibleExtent(), gis1->VisibleExtent()));
    QCOMPARE(frmChildGIS1->StatusBar1->panelText(1),
             platform::formatZoomInfo(gis2->Zoom(), gis2->ZoomEx(), gis2->ScaleAsText()));
}

void TestMapWindow::noCopyBeforeActivation() {
    QTemporaryDir data;
    fixture::Forms forms;
    forms.start(twoProjects(data));
    settle();
    ActiveWindowNo = 0;
    frmChildGIS2->StatusBar1->setPanelText(1, {});
    const TGIS_Extent before = frmChildGIS2->GIS2->VisibleExtent();
    const TGIS_Point centre = frmChildGIS1->GIS1->Center();
    frmChildGIS1->GIS1->SetCenter({centre.X + 300, centre.Y});
    frmChildGIS1->GIS1->Redraw();
    settle();
    QVERIFY(frmChildGIS2->GIS2->VisibleExtent() == before);
    QVERIFY(frmChildGIS2->StatusBar1->panelText(1).isEmpty());
}

void TestMapWindow::handOversKeepCentreAndScale() {
    // Two viewers of different shapes; the lead goes back and forth.
    QTemporaryDir data;
    const QString squares = fixture::writeSquares(data.path(), QStringLiteral("squares"));
    TGIS_ViewerWnd wide, tall;
    wide.resize(628, 410);
    tall.resize(355, 520);
    wide.Open(squares);
    tall.Open(squares);
    wide.SetCenter({-9650.25, -29712.5});
    wide.SetScaleAsText(QStringLiteral("1:4486"));
    const TGIS_Point centre = wide.Center();
    const double zoom = wide.Zoom();
    QSignalSpy wideChanges(&wide, &TGIS_ViewerWnd::VisibleExtentChangeEvent);
    QSignalSpy tallChanges(&tall, &TGIS_ViewerWnd::VisibleExtentChangeEvent);

    for (int i = 0; i < 200; ++i) {
        SyncVisibleExtent(&wide, &tall);
        SyncVisibleExtent(&tall, &wide);
    }
    QVERIFY(same(wide.Zoom(), zoom));
    QVERIFY(same(tall.Zoom(), zoom));
    QVERIFY(samePlace(&wide, &tall));
    QVERIFY(std::abs(wide.Center().X - centre.X) < 1e-6 &&
            std::abs(wide.Center().Y - centre.Y) < 1e-6);
    // Only the first copy moved anything: a follower already in place is left alone.
    QCOMPARE(tallChanges.count(), 1);
    QCOMPARE(wideChanges.count(), 0);

    // An empty follower stays as it is.
    TGIS_ViewerWnd empty;
    const TGIS_Point emptyCentre = empty.Center();
    SyncVisibleExtent(&wide, &empty);
    QVERIFY(empty.Center().X == emptyCentre.X && empty.Zoom() == 1.0);
}

void TestMapWindow::handOversThroughTheWindows() {
    // The two sample projects; window 1 with its legend opened, window 2
    // with it closed: the viewers differ in shape. Each small pan is made in the
    // other window, which a press of the mouse makes the leading one.
    const QString samples = testsupport::sampleDir();
    fixture::Forms forms;
    forms.start({samples + QStringLiteral("/2015/town_2015.ttkgp"),
                 samples + QStringLiteral("/2024/town_2024.ttkproject")});
    QVERIFY(!frmChildGIS1->GIS1->IsEmpty() && !frmChildGIS2->GIS2->IsEmpty());
    frmMain->V1Click();
    frmChildGIS1->bbtnLayerPanelChange->click();
    settle();
    TGIS_ViewerWnd* gis[] = {frmChildGIS1->GIS1, frmChildGIS2->GIS2};
    QVERIFY(frmChildGIS1->legendPanelWidth() > 100 && frmChildGIS2->legendPanelWidth() <= 1);
    QVERIFY(std::abs(gis[0]->width() - gis[1]->width()) > 100);
    gis[0]->SetScaleAsText(QStringLiteral("1:12000"));
    settle();
    QVERIFY(samePlace(gis[0], gis[1]));
    const double zoom = gis[0]->Zoom();
    frmChildGIS1->bbtnPan->click();
    frmChildGIS2->bbtnPan->click();

    for (int step = 0; step < 6; ++step) {
        const int lead = step % 2 == 0 ? 2 : 1;
        TGIS_ViewerWnd* viewer = gis[lead - 1];
        const QPoint from = viewer->rect().center();
        const QPoint to = from + QPoint(step % 3 == 0 ? 25 : -15, step % 2 == 0 ? 10 : -20);
        const TGIS_Point grabbed = viewer->ScreenToMap(from);
        QTest::mousePress(viewer, Qt::LeftButton, {}, from);
        QCOMPARE(ActiveWindowNo, lead);
        QTest::mouseMove(viewer, to);
        QTest::mouseRelease(viewer, Qt::LeftButton, {}, to);
        settle();
        // The map followed the mouse, and the other window followed the map.
        const TGIS_Point under = viewer->ScreenToMap(to);
        QVERIFY(std::abs(under.X - grabbed.X) < 1 / zoom &&
                std::abs(under.Y - grabbed.Y) < 1 / zoom);
        QVERIFY2(samePlace(gis[0], gis[1]), qPrintable(QStringLiteral("hand-over %1").arg(step)));
    }
    QCOMPARE(frmMain->StatusBar1->panelText(4), QStringLiteral("ｱｸﾃｨﾌﾞｳｨﾝﾄﾞｳ:1"));
    for (TGIS_ViewerWnd* viewer : gis) {
        QVERIFY(std::abs(viewer->Zoom() / zoom - 1) < 0.03);
        QCOMPARE(viewer->ScaleAsText(), QStringLiteral("1:12000"));
    }
    // The pictures: the map-sheet frames stand at the same spacing and at the
    // same distance from the centre in both windows.
    QList<int> lines[2];
    for (int i = 0; i < 2; ++i) {
        for (int x : sheetLineColumns(gis[i]->MapPicture()))
            lines[i] << x - gis[i]->width() / 2;
    }
    // Window 1 is the narrower: each of its lines stands in window 2 as well.
    QVERIFY2(lines[0].size() >= 2, qPrintable(QString::number(lines[0].size())));
    for (int x : lines[0])
        QVERIFY(std::any_of(lines[1].begin(), lines[1].end(),
                            [x](int other) { return std::abs(other - x) <= 1; }));
}

void TestMapWindow::openingViewFillsTheViewer() {
    // Window 2 alone holds a project, and both: each opening view fits the
    // viewer's size as laid out, not the size it had while being built.
    QTemporaryDir data;
    const QStringList both = twoProjects(data);
    for (const QStringList& arguments : {QStringList{QString(), both[1]}, both}) {
        fixture::Forms forms;
        forms.start(arguments);
        settle();
        TfrmChildGIS* window = MapWindow(arguments.front().isEmpty() ? 2 : 1);
        TGIS_ViewerWnd* viewer = window->Viewer();
        const TGIS_Extent squares = viewer->Items().front()->Extent();
        QVERIFY(viewer->width() > 300 && viewer->height() > 200);
        QVERIFY2(std::abs(viewer->Zoom() / fittingZoom(viewer, squares) - 1) < 1e-6,
                 qPrintable(viewer->ScaleAsText()));
        QVERIFY(sameCentre(viewer->VisibleExtent(), squares));
    }
}

void TestMapWindow::onePointShapefileCentred() {
    QTemporaryDir data;
    const TGIS_Point spot{-9123.5, -29876.25};
    const QString shapefile = testsupport::writeShapefile(
        data.filePath(QStringLiteral("spot.shp")), wkbPoint,
        {{QStringLiteral("NO"), testsupport::FixtureField::Type::Integer}},
        {{QStringLiteral("POINT(%1 %2)").arg(spot.X, 0, 'f', 3).arg(spot.Y, 0, 'f', 3),
          {QVariant(1)}}});
    fixture::Forms forms;
    forms.start({shapefile});
    settle();
    TGIS_ViewerWnd* viewer = frmChildGIS1->GIS1;
    const auto centredOnSpot = [&] {
        return std::abs(viewer->Center().X - spot.X) < 1e-6 &&
               std::abs(viewer->Center().Y - spot.Y) < 1e-6 &&
               viewer->ScaleAsText() == QStringLiteral("1:1000");
    };
    QVERIFY(centredOnSpot());

    // 全体 after a pan and a zoom: the point and the scope marker at it, nothing else.
    viewer->SetCenter({0, 0});
    viewer->SetScaleAsText(QStringLiteral("1:25000"));
    settle();
    frmChildGIS1->bbtnFullExtent->click();
    settle();
    QVERIFY(centredOnSpot());
}

void TestMapWindow::busyReports() {
    fixture::Forms forms;
    forms.start();
    bool abort = false;
    frmChildGIS1->GISBusyEvent(50, 200, abort);
    QVERIFY(frmChildGIS1->ProgressBar1->isVisible());
    QCOMPARE(frmChildGIS1->ProgressBar1->value(), 25);
    frmChildGIS1->GISBusyEvent(0, 0, abort);
    QVERIFY(!frmChildGIS1->ProgressBar1->isVisible());
    QVERIFY(!abort);

    // While the command-line project loads, the reports go to the progress form.
    LoadingFromCommandLine = 1;
    frmChildGIS2->GISBusyEvent(50, 200, abort);
    LoadingFromCommandLine = 0;
    QCOMPARE(frmProgress->labelTitle->text(), QStringLiteral("プロジェクト２を読込中"));
    QCOMPARE(frmProgress->labelMessage->text(), QStringLiteral("50 / 200"));
    QCOMPARE(frmProgress->ProgressBar1->value(), 25);
    QCOMPARE(frmProgress->ProgressBar1->maximum(), 100);
    QVERIFY(!frmChildGIS2->ProgressBar1->isVisible());
    // A report past the end shows a full bar.
    LoadingFromCommandLine = 1;
    frmChildGIS1->GISBusyEvent(300, 200, abort);
    LoadingFromCommandLine = 0;
    QCOMPARE(frmProgress->ProgressBar1->value(), 100);
}

void TestMapWindow::scopeLayers() {
    QTemporaryDir data;
    const QString project = fixture::writeProject(data.path(), QStringLiteral("scope.ttkproject"));
    fixture::Forms forms;
    forms.start();
    frmSettings->editScopeColor->setText(QStringLiteral("300:128:7"));
    frmSettings->editScopeSize->setText(QStringLiteral("-12"));
    frmSettings->editScopeTransParent->setText(QStringLiteral("40"));
    frmSettings->radiogrpScopeShape->setItemIndex(1);
    frmChildGIS1->WMDropFiles({project});
    TGIS_ViewerWnd* viewer = frmChildGIS1->GIS1;

    const QList<TGIS_Layer*> items = viewer->Items();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[1]->Name(), QStringLiteral("_SelectMulti_Buffers"));
    QCOMPARE(items[1]->Transparency(), 60);
    QVERIFY(items[1]->HideFromLegend());
    auto* scope = dynamic_cast<TGIS_LayerVector*>(items[2]);
    QVERIFY(scope);
    QCOMPARE(scope->Name(), QStringLiteral("_Generate_Scope"));
    QCOMPARE(scope->Transparency(), 40);
    QCOMPARE(scope->Params().Marker.Size, -12);
    QCOMPARE(scope->Params().Marker.Color, QColor(300 & 0xFF, 128, 7));
    QCOMPARE(scope->Params().Marker.Style, TGIS_MarkerStyle::Box);
    QCOMPARE(scope->ShapeCount(), 1);
    const TGIS_Point marker = scope->GetShape(scope->GetLastUid()).GetPoint(0, 0);
    const TGIS_Point centre = viewer->CenterPtg();
    QCOMPARE(marker.X, centre.X);
    QCOMPARE(marker.Y, centre.Y);
}

void TestMapWindow::scopeLayersBadSetting() {
    QTemporaryDir data;
    const QString project = fixture::writeProject(data.path(), QStringLiteral("bad.ttkproject"));
    fixture::Forms forms;
    forms.start();
    frmSettings->editScopeColor->setText(QStringLiteral("255:0"));
    frmChildGIS1->WMDropFiles({project});
    QCOMPARE(forms.messages, QStringList{project + QStringLiteral("の読み込み時にエラーが発生")});
    // The buffers layer was added before the colour was read; the scope layer was not.
    QVERIFY(frmChildGIS1->GIS1->Get(QStringLiteral("_SelectMulti_Buffers")));
    QVERIFY(!frmChildGIS1->GIS1->Get(QStringLiteral("_Generate_Scope")));
    int red = 0, green = 0, blue = 0;
    QVERIFY_THROWS_EXCEPTION(std::exception, ParseRGB(QStringLiteral("1:a:3"), red, green, blue));
    ParseRGB(QStringLiteral("12:34:56"), red, green, blue);
    QCOMPARE(blue, 56);
}

QTEST_MAIN(TestMapWindow)
#include "test_mapwindow.moc"
