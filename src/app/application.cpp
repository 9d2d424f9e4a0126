#include "app/application.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

namespace app {
namespace {

// With QUENLOW_SCREENSHOT set, the whole screen is saved to that file once
// start-up has finished and the windows have drawn, and the program closes.
// scripts/run.sh uses it where there is no display of its own.
void scheduleScreenshot() {
    const QString target = qEnvironmentVariable("QUENLOW_SCREENSHOT");
    if (target.isEmpty())
        return;
    QTimer::singleShot(1500, qApp, [target] {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(target);
        QApplication::quit();
    });
}

} // namespace

int runApplication(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("GIS Quenlow Synchronize"));
    window.resize(1280, 1024);
    window.show();
    scheduleScreenshot();
    return application.exec();
}

} // namespace app
