#pragma once

// Runs the real program in-process (app::runMainLoop: the forms' creation,
// the start-up loading and the message loop) in a temporary program folder,
// with two small projects on the command line and messages caught, and acts
// at chosen moments of it.

#include "app/application.h"
#include "app/main_form.h"
#include "forms_fixture.h"
#include "mapwindow/map_window.h"
#include "mapwindow/window_state.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <functional>

namespace startup {

// The moments at which the user can act while the program runs. The
// start-up's loading lets events through only in its progress reports, and
// the loop turns at its own pace, so a moment is a state of the program,
// never a time.
enum class Moment {
    Project1Loading, // map window 1 opens its command-line project
    Project2Loading, // map window 2 opens its command-line project
    LoopRunning,     // every form exists and the message loop runs
};

inline bool reached(Moment moment) {
    switch (moment) {
    case Moment::Project1Loading:
        return LoadingFromCommandLine == 1 && frmChildGIS1 && !frmChildGIS2;
    case Moment::Project2Loading:
        return LoadingFromCommandLine == 1 && frmChildGIS2;
    case Moment::LoopRunning:
        return QThread::currentThread()->loopLevel() > 0;
    }
    return false;
}

// Runs action once, at the first handling of events at which when() holds:
// a zero timer fires at every turn of the loop and at every pumping of
// events during the start-up, and at nothing else.
class AtMoment {
public:
    AtMoment(std::function<bool()> when, std::function<void()> action)
        : m_when(std::move(when)), m_action(std::move(action)) {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (!m_when())
                return;
            m_timer.stop();
            m_done = true;
            m_action();
        });
        m_timer.start();
    }
    AtMoment(Moment moment, std::function<void()> action)
        : AtMoment([moment] { return reached(moment); }, std::move(action)) {}
    bool done() const { return m_done; }

private:
    std::function<bool()> m_when;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_done = false;
};

// Calls onShow for every window (a form, a message box) as it is shown.
class WindowShows : public QObject {
public:
    explicit WindowShows(std::function<void(QWidget& window)> onShow)
        : m_onShow(std::move(onShow)) {
        qApp->installEventFilter(this);
    }
    ~WindowShows() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            if (auto* widget = qobject_cast<QWidget*>(watched); widget && widget->isWindow())
                m_onShow(*widget);
        return false;
    }

private:
    std::function<void(QWidget& window)> m_onShow;
};

inline bool isMainWindow(const QWidget& window) {
    return frmMain && &window == frmMain.data();
}

// True once the main window stands on the screen.
inline bool mainWindowExposed() {
    return frmMain && frmMain->isVisible() && frmMain->windowHandle() &&
           frmMain->windowHandle()->isExposed();
}

// One run of the program in a temporary program folder.
struct Run {
    Run() {
        arguments = {fixture::writeProject(folder.path(), QStringLiteral("one.ttkproject")),
                     fixture::writeProject(folder.path(), QStringLiteral("two.ttkproject"))};
        // Should the program not end by itself, the loop is stopped with a
        // status of its own; again and again, as a request to stop made in
        // a loop of the start-up may only end that loop.
        QObject::connect(&watchdog, &QTimer::timeout, [this] {
            timedOut = true;
            QCoreApplication::exit(99);
        });
    }

    // Runs the program to its end; returns its exit status.
    int exec() {
        watchdog.start(60000);
        const int status = app::runMainLoop(arguments);
        watchdog.stop();
        return status;
    }

    QString iniPath() const { return folder.filePath(QStringLiteral("quenlow_sync.ini")); }

    testsupport::TempProgramFolder folder;
    QStringList arguments;
    QStringList messages;
    platform::ScopedMessageSink sink{
        [this](platform::MessageKind, const QString& text) { messages << text; }};
    QTimer watchdog;
    // The watchdog stopped a loop (the program's own loop or a box's).
    bool timedOut = false;
};

} // namespace startup

Q_DECLARE_METATYPE(startup::Moment)
