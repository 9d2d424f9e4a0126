#include "app/application.h"

#include "app/app_forms.h"
#include "app/main_form.h"
#include "app/program_end.h"
#include "gis/viewer.h"
#include "login/auth_user_form.h"
#include "mapwindow/map_window.h"
#include "platform/message_box.h"

#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTimer>
#include <QTranslator>

#include <memory>

namespace app {
namespace {

// With QUENLOW_SCREENSHOT set, the whole screen is saved to that file once
// start-up has finished and every viewer holding a project has completed its
// redraws (including the copy to the other window), and the program closes.
// scripts/run.sh uses it where there is no display of its own.
void scheduleScreenshot() {
    const QString target = qEnvironmentVariable("QUENLOW_SCREENSHOT");
    if (target.isEmpty())
        return;
    auto grab = [target] {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(target);
        RequestProgramEnd();
    };
    // A redraw restarts the quiet period; the picture is taken once all
    // loaded viewers have drawn every layer, photos included, and nothing has
    // redrawn for a moment.
    auto* quiet = new QTimer(qApp);
    quiet->setSingleShot(true);
    quiet->setInterval(800);
    QObject::connect(quiet, &QTimer::timeout, qApp, [grab] {
        for (int n : {1, 2}) {
            TfrmChildGIS* window = MapWindow(n);
            if (window && !window->Viewer()->IsPictureComplete())
                return;
        }
        grab();
    });
    for (int n : {1, 2})
        if (TfrmChildGIS* window = MapWindow(n)) {
            QObject::connect(window->Viewer(), &TGIS_ViewerWnd::AfterUpdateEvent, quiet,
                             [quiet] { quiet->start(); });
            QObject::connect(window->Viewer(), &TGIS_ViewerWnd::PictureCompleteEvent, quiet,
                             [quiet] { quiet->start(); });
        }
    quiet->start();
    // However the redraws go, the picture is taken in the end.
    QTimer::singleShot(60000, qApp, grab);
}

} // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        platform::showException(error);
    } catch (...) {
        platform::showMessage(platform::MessageKind::Error,
                              QStringLiteral("不明なエラーが発生しました"));
    }
    return false;
}

bool installQtTranslation(QCoreApplication& app) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                          QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    // Owned by the application from here, so it lives as long as texts are asked for.
    translator->setParent(&app);
    return app.installTranslator(translator.release());
}

int runMainLoop(const QStringList& arguments) {
    // Only the main window ends the program (its close), not the last window
    // that happens to close.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    AppForms forms;
    forms.create(arguments);
    if (ProgramEndRequested()) {
        // Asked for while the forms were created: the loop ends at its first
        // turn. It still runs once, so that the shut-down after it can show
        // its own errors as at any end.
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    } else {
        // A pending login shows the main window once it succeeds.
        if (!LoginPending())
            frmMain->show();
        scheduleScreenshot();
    }
    const int status = QCoreApplication::exec();
    forms.destroy();
    return status;
}

int runApplication(int argc, char* argv[]) {
    TApplication application(argc, argv);
    installQtTranslation(application);
    return runMainLoop(application.arguments().mid(1));
}

} // namespace app
