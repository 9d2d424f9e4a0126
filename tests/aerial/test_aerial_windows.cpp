// The aerial photos through the map windows: the sample ini switches the
// automatic display on, so opening the sample projects attaches the photos of
// the sheets in view; the popup command and a real mouse click attach one.

#include "aerial/aerial_photos.h"
#include "aerial/sheet_geometry.h"
#include "forms_fixture.h"
#include "gis/layer_pixel.h"
#include "mapwindow/map_tools.h"
#include "photo_layers.h"
#include "platform/status_bar.h"
#include "settings/settings_form.h"

#include <QCheckBox>

#include <QSignalSpy>

namespace {

using photolayers::photoNames;
using photolayers::photosAtBottom;

QStringList sheetsInView(const TGIS_ViewerWnd& viewer) {
    QStringList numbers;
    ListSheetNumbersInView(numbers, &viewer, QStringLiteral("図郭"), QStringLiteral("図郭No"));
    numbers.sort();
    return numbers;
}

using fixture::settle;

} // namespace

class TestAerialWindows : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void extentChangeAttachesInBothWindows();
    void popupAndClickAttachOneSheet();

private:
    std::unique_ptr<fixture::Forms> m_forms;
};

void TestAerialWindows::init() {
    m_forms = std::make_unique<fixture::Forms>();
    QFile sample(testsupport::sampleDir() + QStringLiteral("/quenlow_sync.ini"));
    QVERIFY(sample.open(QIODevice::ReadOnly));
    QByteArray ini = sample.readAll();
    ini.replace("@SAMPLE_DIR@", testsupport::sampleDir().toUtf8());
    fixture::writeText(m_forms->iniPath(), ini);
    m_forms->start({testsupport::sampleDir() + QStringLiteral("/2015/town_2015.ttkgp"),
                    testsupport::sampleDir() + QStringLiteral("/2024/town_2024.ttkproject")});
    settle();
}

void TestAerialWindows::cleanup() {
    m_forms.reset();
}

void TestAerialWindows::extentChangeAttachesInBothWindows() {
    TGIS_ViewerWnd& gis1 = *frmChildGIS1->GIS1;
    TGIS_ViewerWnd& gis2 = *frmChildGIS2->GIS2;
    QVERIFY(!sheetsInView(gis1).isEmpty());
    QCOMPARE(photoNames(gis1, QStringLiteral("GisLayerJPG")), sheetsInView(gis1));
    QCOMPARE(photoNames(gis2, QStringLiteral("GisLayerTIFF")), sheetsInView(gis2));
    QVERIFY(photosAtBottom(gis1));
    QVERIFY(photosAtBottom(gis2));

    // A move of window 1 is followed by window 2; with clear first on, each
    // keeps the photos of exactly the sheets now in view.
    frmChildGIS1->FormActivate();
    gis1.SetVisibleExtent({-5900, -29900, -5700, -29800});
    settle();
    QCOMPARE(sheetsInView(gis1), QStringList{QStringLiteral("09KD989F")});
    QCOMPARE(photoNames(gis1, QStringLiteral("GisLayerJPG")), sheetsInView(gis1));
    QCOMPARE(photoNames(gis2, QStringLiteral("GisLayerTIFF")), sheetsInView(gis2));
    QCOMPARE(sheetsInView(gis2), sheetsInView(gis1));
    QCOMPARE(m_forms->messages, QStringList{});
}

void TestAerialWindows::popupAndClickAttachOneSheet() {
    frmSettings->ckRasterAutoDisplayByViewExtent1->setChecked(false);
    TMapWindowTools& tools = *TMapWindowTools::of(*frmChildGIS1);
    TGIS_ViewerWnd& gis1 = *frmChildGIS1->GIS1;
    tools.C1Click();
    QCOMPARE(photoNames(gis1, QStringLiteral("GisLayerJPG")), QStringList{});

    // A left click before the command attaches nothing.
    const QPoint pixel = gis1.MapToScreen({-6750, -29350}); // sheet 09KD987D
    gis1.SetMode(TGIS_ViewerMode::Select);
    QTest::mouseClick(&gis1, Qt::LeftButton, Qt::NoModifier, pixel);
    QCOMPARE(photoNames(gis1, QStringLiteral("GisLayerJPG")), QStringList{});

    tools.W1Click();
    QCOMPARE(WindowSetting1.CURRENT_mode, kAttachRasterSingleInPolygon);
    QTest::mouseClick(&gis1, Qt::LeftButton, Qt::NoModifier, pixel);
    QCOMPARE(photoNames(gis1, QStringLiteral("GisLayerJPG")),
             QStringList{QStringLiteral("09KD987D")});
    QCOMPARE(frmMain->StatusBar1->panelText(1), QStringLiteral("表示完了."));
    QCOMPARE(m_forms->messages, QStringList{});

    // The popup's "all in view" command attaches the rest.
    tools.A1Click();
    QCOMPARE(photoNames(gis1, QStringLiteral("GisLayerJPG")), sheetsInView(gis1));
}

QTEST_MAIN(TestAerialWindows)
#include "test_aerial_windows.moc"
