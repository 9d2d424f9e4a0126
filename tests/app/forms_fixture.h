#pragma once

// Builds the program's whole form set in-process, as the start-up does, in a
// temporary program folder, with message boxes caught instead of shown.

#include "app/app_forms.h"
#include "app/main_form.h"
#include "gis/viewer.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"
#include "platform/message_box.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <ogr_core.h>

namespace fixture {

class Forms {
public:
    Forms() = default;
    ~Forms() { forms.destroy(); }

    // Creates the forms with these command-line arguments and shows the main
    // window, as the start-up does before entering the event loop.
    void start(const QStringList& arguments = {}) {
        forms.create(arguments);
        frmMain->show();
        QVERIFY(QTest::qWaitForWindowExposed(frmMain));
    }
    // Destroys the forms (this writes the ini file).
    void stop() { forms.destroy(); }

    QString iniPath() const { return folder.filePath(QStringLiteral("quenlow_sync.ini")); }

    testsupport::TempProgramFolder folder;
    QStringList messages;
    platform::ScopedMessageSink sink{
        [this](platform::MessageKind, const QString& text) { messages << text; }};
    app::AppForms forms;
};

// A polygon shapefile of three squares in EPSG:6677 in dir, named name.
inline QString writeSquares(const QString& dir, const QString& name) {
    using testsupport::FixtureFeature;
    using testsupport::FixtureField;
    std::vector<FixtureFeature> features;
    for (int i = 0; i < 3; ++i) {
        const double x = -10000 + i * 400, y = -30000 + i * 300;
        features.push_back({QStringLiteral("POLYGON((%1 %2,%3 %2,%3 %4,%1 %4,%1 %2))")
                                .arg(x)
                                .arg(y)
                                .arg(x + 200)
                                .arg(y + 200),
                            {QVariant(i + 1)}});
    }
    return testsupport::writeShapefile(
        QDir(dir).filePath(name + QStringLiteral(".shp")), wkbPolygon,
        {{QStringLiteral("NO"), FixtureField::Type::Integer}}, features);
}

// A project file fileName in dir showing one squares layer.
inline QString writeProject(const QString& dir, const QString& fileName) {
    const QString layerName = QFileInfo(fileName).completeBaseName() + QStringLiteral("_data");
    writeSquares(dir, layerName);
    const QString path = QDir(dir).filePath(fileName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write the project fixture");
    file.write(QStringLiteral("[Project]\nCS=EPSG:6677\n[Layer]\nPath=%1.shp\nName=%1\n")
                   .arg(layerName)
                   .toUtf8());
    return path;
}

// Waits until neither map viewer has redrawn for a while (the delayed
// redraws and the copy to the other window have run); fails the test when
// they never stop.
inline void settle() {
    QSignalSpy redraw1(frmChildGIS1->GIS1, &TGIS_ViewerWnd::AfterUpdateEvent);
    QSignalSpy redraw2(frmChildGIS2->GIS2, &TGIS_ViewerWnd::AfterUpdateEvent);
    for (int round = 0; round < 50; ++round) {
        const qsizetype before = redraw1.size() + redraw2.size();
        QTest::qWait(300);
        if (redraw1.size() + redraw2.size() == before)
            return;
    }
    QFAIL("the viewers keep redrawing");
}

inline QString writeText(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("cannot write a fixture file");
    file.write(bytes);
    return path;
}

} // namespace fixture
