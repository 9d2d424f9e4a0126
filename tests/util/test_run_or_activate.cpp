/*
 * Tests RunOrActivate, which starts a program with one parameter unless a window titled exactly as
 * given already exists on the X display; in that case it brings that window forward instead.
 * RecordingScript stands in for the program and writes down the arguments it received.
 * EnvironmentOverride sets DISPLAY for the length of one test. A private Xvfb server, started once
 * and shared by all window tests, holds windows made with createWindow. Window tests pass a
 * program that does not exist, so a normal return shows a window was found and a platform::Error
 * shows the program would have been started.
 */
#include "util/mvlib.h"

#include "platform/error.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

#ifdef QUENLOW_TEST_HAVE_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace {

// Title searched for in most cases, and the title given to the window that should match.
const QString kUpdaterTitle = QStringLiteral("クエンロウ自動バージョンアップ");

// Sets or removes an environment variable while it lives.
class EnvironmentOverride {
public:
    // Records whether the variable was set and its old value before changing it, so the destructor
    // restores exactly: a variable that was unset is removed again, and one set to an empty value
    // stays set. A nullopt value unsets the variable.
    EnvironmentOverride(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    ~EnvironmentOverride() {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // Copying is deleted because two copies would each restore the variable.
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

private:
    // Only the pointer is kept, so the name string must outlive the object; every caller passes a
    // literal.
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

// A shell script in a folder whose name has blanks; it records how many
// arguments it got and the first one, then renames the record into place so
// the test never reads it half written.
class RecordingScript {
public:
    // The folder name has a blank and non-ASCII letters, and the script name has a blank, so any
    // splitting of the program path would break the start. Only the owner gets execute permission,
    // and that is enough for the process to run it.
    RecordingScript() {
        QDir(m_dir.path()).mkpath(QStringLiteral("更新 フォルダ"));
        m_folder = m_dir.filePath(QStringLiteral("更新 フォルダ"));
        m_path = m_folder + QStringLiteral("/_Updater run.sh");
        QFile script(m_path);
        if (!script.open(QIODevice::WriteOnly))
            qFatal("cannot write the script");
        // The record file holds "$#" and "$1" on separate lines. For example, the single argument
        // p q gives "1" then "p q", and no argument gives "0" then an empty line.
        script.write("#!/bin/sh\n"
                     "dir=$(dirname \"$0\")\n"
                     "printf '%s\\n%s' \"$#\" \"$1\" > \"$dir/record.tmp\"\n"
                     "mv \"$dir/record.tmp\" \"$dir/record.txt\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString path() const { return m_path; }
    QString recordPath() const { return m_folder + QStringLiteral("/record.txt"); }
    QString folder() const { return m_folder; }

    // Waits for the script to finish; the arguments it saw.
    std::optional<QStringList> record() const {
        // Waits up to 20 seconds for record.txt, and returns nullopt if it never appears or cannot
        // be opened. The first line gives the count and that many following lines are returned.
        // For example, "1\np q" gives {"p q"}, and a count of 0 gives an empty list even though an
        // empty second line follows.
        if (!QTest::qWaitFor([&] { return QFile::exists(recordPath()); }, 20000))
            return std::nullopt;
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        const int count = lines.value(0).toInt();
        return count == 0 ? QStringList() : QStringList(lines.mid(1, count));
    }

private:
    QTemporaryDir m_dir;
    QString m_folder;
    QString m_path;
};

#ifdef QUENLOW_TEST_HAVE_X11

// A private X server for the test; never the user's own display.
class XServer {
public:
    // If Xvfb is not found, does not start or prints no display number, the display stays null and
    // xserver() treats the server as unavailable. -displayfd 1 makes Xvfb choose a free display
    // number and print it on standard output. The loop reads until a newline arrives or 20 seconds
    // pass without output.
    XServer() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return;
        m_process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("640x480x24")});
        if (!m_process.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(20000))
            number += m_process.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        // The name becomes ":" plus the printed number, the form DISPLAY expects.
        m_name = ":" + number.trimmed();
        m_display.reset(XOpenDisplay(m_name.constData()));
    }
    // The connection is closed before the server is stopped, so XCloseDisplay never talks to a
    // server that is gone.
    ~XServer() {
        m_display.reset();
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            m_process.waitForFinished(10000);
        }
    }
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    Display* display() const { return m_display.get(); }
    QByteArray name() const { return m_name; }

private:
    // Lets unique_ptr release the connection with XCloseDisplay.
    struct Closer {
        void operator()(Display* d) const { XCloseDisplay(d); }
    };
    QProcess m_process;
    QByteArray m_name;
    std::unique_ptr<Display, Closer> m_display;
};

struct WindowOptions {
    QString netWmName;   // _NET_WM_NAME (UTF-8), unset when empty
    QByteArray wmName;   // WM_NAME (Latin-1), unset when empty
    bool mapped = true;  // shown
    bool iconic = false; // WM_STATE says minimised
    // Window this one is transient for; 0 sets no hint.
    Window transientFor = 0;
};

// Options for a mapped, non-iconic window with the given titles; an empty title leaves that
// property unset.
WindowOptions titled(const QString& netWmName, const QByteArray& wmName = {}) {
    WindowOptions options;
    options.netWmName = netWmName;
    options.wmName = wmName;
    return options;
}

// Every property is set before the window is mapped, so a search sees the title as soon as the
// window is shown. The final XSync makes the server apply all requests before RunOrActivate
// queries it over its own connection.
Window createWindow(Display* display, const WindowOptions& options) {
    const Window window =
        XCreateSimpleWindow(display, DefaultRootWindow(display), 10, 10, 200, 100, 0, 0, 0);
    if (!options.netWmName.isEmpty()) {
        const QByteArray utf8 = options.netWmName.toUtf8();
        XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(utf8.constData()),
                        static_cast<int>(utf8.size()));
    }
    if (!options.wmName.isEmpty())
        XStoreName(display, window, options.wmName.constData());
    // Writes WM_STATE as two 32-bit values, with the property's type being the WM_STATE atom
    // itself.
    if (options.iconic) {
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        const long state[2] = {3, 0};
        XChangeProperty(display, window, wmState, wmState, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(state), 2);
    }
    if (options.transientFor)
        XSetTransientForHint(display, window, options.transientFor);
    if (options.mapped)
        XMapWindow(display, window);
    XSync(display, False);
    return window;
}

// False also when the attribute query fails. IsViewable requires the window and all its ancestors
// to be mapped.
bool isViewable(Display* display, Window window) {
    XWindowAttributes attributes{};
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// XQueryTree lists the root's children from bottom to top in stacking order, so the last one is
// the topmost. Returns 0 when the root has no children, and frees the list Xlib allocated.
Window topmostChild(Display* display) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count);
    const Window top = count > 0 ? children[count - 1] : 0;
    if (children)
        XFree(children);
    return top;
}

#endif

} // namespace

class TestRunOrActivate : public QObject {
    Q_OBJECT
private slots:
    void startsProgramWithArgumentWhole_data();
    void startsProgramWithArgumentWhole();
    void unreachableDisplayStillStarts();
    void failedStartRaises_data();
    void failedStartRaises();

    void existingWindowStartsNothing_data();
    void existingWindowStartsNothing();
    void otherTitlesDoNotMatch();
    void noMatchingWindowStartsProgram();
    void minimisedOwnerIsRestored();
    void foundWindowIsRaised();
    void windowManagerIsAskedToActivate();

private:
#ifdef QUENLOW_TEST_HAVE_X11
    // The private X server, started on first use; null when none can run.
    XServer* xserver();
    // Shared by every window test of this object, so Xvfb starts at most once per run.
    std::unique_ptr<XServer> m_xserver;
    // Set after the first attempt, so a server that cannot start is not tried again for each test.
    bool m_xserverTried = false;
#endif
};

#ifdef QUENLOW_TEST_HAVE_X11
// Starts the server on the first call and drops it if no display connection was opened, so later
// calls return null at once.
XServer* TestRunOrActivate::xserver() {
    if (!m_xserverTried) {
        m_xserverTried = true;
        m_xserver = std::make_unique<XServer>();
        if (!m_xserver->display())
            m_xserver.reset();
    }
    return m_xserver.get();
}
// Declares server and display in the test's scope and points DISPLAY at the private server until
// the test returns, so RunOrActivate searches that server's windows. Skips the test when no server
// can run. Without X11 the macro only skips.
#define REQUIRE_X_SERVER(server)                                                                   \
    XServer* server = xserver();                                                                   \
    if (!server)                                                                                   \
        QSKIP("no X server (Xvfb) available");                                                     \
    const EnvironmentOverride displayOverride("DISPLAY", server->name());                          \
    Display* const display = server->display()
#else
#define REQUIRE_X_SERVER(server) QSKIP("built without X11")
#endif

// Each row expects the parameter to arrive as one unchanged argument: blanks, quotes, $ and ; are
// not split or read by a shell. An empty parameter passes no argument at all rather than one empty
// argument.
void TestRunOrActivate::startsProgramWithArgumentWhole_data() {
    QTest::addColumn<QString>("parameter");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("program path with blanks")
        << "/opt/GIS Quenlow/quenlow sync" << QStringList{"/opt/GIS Quenlow/quenlow sync"};
    QTest::newRow("blank runs and edges") << "  a   b  " << QStringList{"  a   b  "};
    QTest::newRow("Japanese path") << "/home/利用者/地図 比較/quenlow_sync"
                                   << QStringList{"/home/利用者/地図 比較/quenlow_sync"};
    QTest::newRow("shell characters stay text")
        << "a \"b\" 'c' $HOME; touch x" << QStringList{"a \"b\" 'c' $HOME; touch x"};
    QTest::newRow("empty parameter passes nothing") << "" << QStringList{};
}

void TestRunOrActivate::startsProgramWithArgumentWhole() {
    QFETCH(QString, parameter);
    QFETCH(QStringList, expected);
    // With DISPLAY unset no window can be found, so the program is always started.
    const EnvironmentOverride noDisplay("DISPLAY", std::nullopt);
    const RecordingScript script;
    RunOrActivate(script.path(), parameter, kUpdaterTitle);
    const std::optional<QStringList> arguments = script.record();
    QVERIFY(arguments);
    QCOMPARE(*arguments, expected);
}

void TestRunOrActivate::unreachableDisplayStillStarts() {
    // DISPLAY names a display the test never starts. Failing to connect must not stop the program
    // from being started.
    const EnvironmentOverride badDisplay("DISPLAY", QByteArray(":9876"));
    const RecordingScript script;
    RunOrActivate(script.path(), QStringLiteral("p q"), kUpdaterTitle);
    const std::optional<QStringList> arguments = script.record();
    QVERIFY(arguments);
    QCOMPARE(*arguments, QStringList{"p q"});
}

// Rows, in order: a file under a folder that does not exist; a file without execute permission;
// the empty name, which filePath turns into the temporary folder itself; and a null path, which
// stays empty.
void TestRunOrActivate::failedStartRaises_data() {
    QTest::addColumn<QString>("exePath");
    QTest::addColumn<bool>("makeFile");
    QTest::newRow("missing") << "missing/_Updater.exe" << false;
    QTest::newRow("not executable") << "_Updater.exe" << true;
    QTest::newRow("folder") << "" << false;
    QTest::newRow("empty path") << QString() << false;
}

void TestRunOrActivate::failedStartRaises() {
    QFETCH(QString, exePath);
    QFETCH(bool, makeFile);
    const EnvironmentOverride noDisplay("DISPLAY", std::nullopt);
    QTemporaryDir dir;
    // isNull separates the null row, which keeps an empty path, from the empty-string row, which
    // goes through filePath.
    QString path = exePath.isNull() ? QString() : dir.filePath(exePath);
    if (makeFile) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is written without setPermissions, so it has no execute bit and starting it
        // must fail.
        file.write("#!/bin/sh\n");
    }
    try {
        RunOrActivate(path, QStringLiteral("/opt/quenlow sync"), kUpdaterTitle);
        QFAIL("no error raised");
    } catch (const platform::Error& e) {
        // Every failure is expected to raise platform::Error with this fixed message.
        QCOMPARE(e.message(), QStringLiteral("プロセスの生成に失敗しました"));
    }
}

#ifdef QUENLOW_TEST_HAVE_X11
namespace {
// A path expected not to exist, so any attempt to start it raises; a normal return means a window
// was found.
const QString kMissingProgram = QStringLiteral("/nonexistent/_Updater.exe");
}
#endif

// Rows cover a _NET_WM_NAME title alone, that title with a different WM_NAME, and a WM_NAME title
// alone. The second row must match through _NET_WM_NAME, since its WM_NAME is updater.
void TestRunOrActivate::existingWindowStartsNothing_data() {
    QTest::addColumn<QString>("netWmName");
    QTest::addColumn<QByteArray>("wmName");
    QTest::addColumn<QString>("title");
    QTest::newRow("UTF-8 title") << kUpdaterTitle << QByteArray() << kUpdaterTitle;
    QTest::newRow("UTF-8 title wins over the old one")
        << kUpdaterTitle << QByteArray("updater") << kUpdaterTitle;
    QTest::newRow("old-style title only")
        << QString() << QByteArray("Quenlow Updater") << QStringLiteral("Quenlow Updater");
}

void TestRunOrActivate::existingWindowStartsNothing() {
    QFETCH(QString, netWmName);
    QFETCH(QByteArray, wmName);
    QFETCH(QString, title);
#ifdef QUENLOW_TEST_HAVE_X11
    REQUIRE_X_SERVER(server);
    const Window window = createWindow(display, titled(netWmName, wmName));
    // The program does not exist: starting it would raise, so returning
    // normally proves that nothing was started, however often it is called.
    for (int i = 0; i < 3; ++i)
        RunOrActivate(kMissingProgram, QStringLiteral("/opt/quenlow sync"), title);
    XDestroyWindow(display, window);
    XSync(display, False);
#else
    Q_UNUSED(netWmName);
    Q_UNUSED(wmName);
    Q_UNUSED(title);
    QSKIP("built without X11");
#endif
}

// Windows titled longer than, shorter than, or without the searched title must not match.
// Searching for the full title, a prefix no window has, or an empty title must therefore fall
// through to starting the missing program and raise. An empty title must not match the untitled
// window.
void TestRunOrActivate::otherTitlesDoNotMatch() {
#ifdef QUENLOW_TEST_HAVE_X11
    REQUIRE_X_SERVER(server);
    const Window longer = createWindow(display, titled(kUpdaterTitle + QStringLiteral(" (2)")));
    const Window shorter = createWindow(display, titled(kUpdaterTitle.left(5)));
    const Window untitled = createWindow(display, WindowOptions());
    for (const QString& title : {kUpdaterTitle, QStringLiteral("クエンロウ自動"), QString()})
        QVERIFY_THROWS_EXCEPTION(platform::Error,
                                 RunOrActivate(kMissingProgram, QStringLiteral("x"), title));
    for (Window w : {longer, shorter, untitled})
        XDestroyWindow(display, w);
    XSync(display, False);
#else
    QSKIP("built without X11");
#endif
}

void TestRunOrActivate::noMatchingWindowStartsProgram() {
#ifdef QUENLOW_TEST_HAVE_X11
    REQUIRE_X_SERVER(server);
    // The macro declares display, but this test creates no window with it.
    Q_UNUSED(display);
    const RecordingScript script;
    RunOrActivate(script.path(), QStringLiteral("/opt/GIS Quenlow/quenlow sync"), kUpdaterTitle);
    const std::optional<QStringList> arguments = script.record();
    QVERIFY(arguments);
    QCOMPARE(*arguments, QStringList{"/opt/GIS Quenlow/quenlow sync"});
#else
    QSKIP("built without X11");
#endif
}

// The owner is unmapped, marked iconic through WM_STATE and has no matching title; only its
// transient dialog carries the title. The owner being viewable afterwards shows that the owner
// found through the transient hint was mapped again.
void TestRunOrActivate::minimisedOwnerIsRestored() {
#ifdef QUENLOW_TEST_HAVE_X11
    REQUIRE_X_SERVER(server);
    WindowOptions ownerOptions;
    ownerOptions.wmName = "application";
    ownerOptions.mapped = false;
    ownerOptions.iconic = true;
    const Window owner = createWindow(display, ownerOptions);
    WindowOptions dialogOptions;
    dialogOptions.netWmName = kUpdaterTitle;
    dialogOptions.transientFor = owner;
    const Window dialog = createWindow(display, dialogOptions);
    QVERIFY(!isViewable(display, owner));

    RunOrActivate(kMissingProgram, QString(), kUpdaterTitle);
    QVERIFY(isViewable(display, owner));

    XDestroyWindow(display, dialog);
    XDestroyWindow(display, owner);
    XSync(display, False);
#else
    QSKIP("built without X11");
#endif
}

// The window created later starts on top. After the call the matching window must be both topmost
// and viewable.
void TestRunOrActivate::foundWindowIsRaised() {
#ifdef QUENLOW_TEST_HAVE_X11
    REQUIRE_X_SERVER(server);
    const Window target = createWindow(display, titled(kUpdaterTitle));
    const Window above = createWindow(display, titled(QStringLiteral("GIS Quenlow Synchronize")));
    QCOMPARE(topmostChild(display), above);

    RunOrActivate(kMissingProgram, QString(), kUpdaterTitle);
    QCOMPARE(topmostChild(display), target);
    QVERIFY(isViewable(display, target));

    XDestroyWindow(display, above);
    XDestroyWindow(display, target);
    XSync(display, False);
#else
    QSKIP("built without X11");
#endif
}

// The dialog is transient for the owner, and the owner is the window expected in the activation
// request.
void TestRunOrActivate::windowManagerIsAskedToActivate() {
#ifdef QUENLOW_TEST_HAVE_X11
    REQUIRE_X_SERVER(server);
    const Window owner = createWindow(display, titled(QString(), "application"));
    WindowOptions dialogOptions;
    dialogOptions.netWmName = kUpdaterTitle;
    dialogOptions.transientFor = owner;
    const Window dialog = createWindow(display, dialogOptions);

    // Stand in for a window manager: requests addressed to it arrive here.
    const Window root = DefaultRootWindow(display);
    // Only one client may select SubstructureRedirectMask on the root. Once this connection holds
    // it, requests meant for a window manager are sent here as events. The XSync makes the
    // selection take effect before RunOrActivate sends anything.
    XSelectInput(display, root, SubstructureRedirectMask);
    XSync(display, False);
    RunOrActivate(kMissingProgram, QString(), kUpdaterTitle);
    // Makes sure events caused by the call have reached this connection before the queue is
    // drained.
    XSync(display, False);

    const Atom activeWindow = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    bool asked = false;
    // Any _NET_ACTIVE_WINDOW message must name the owner rather than the dialog. At least one such
    // message is required.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && event.xclient.message_type == activeWindow) {
            QCOMPARE(event.xclient.window, owner);
            asked = true;
        }
    }
    XSelectInput(display, root, NoEventMask);
    XDestroyWindow(display, dialog);
    XDestroyWindow(display, owner);
    XSync(display, False);
    QVERIFY(asked);
#else
    QSKIP("built without X11");
#endif
}

// No QApplication is needed, because the tests open their X connections through Xlib directly.
QTEST_GUILESS_MAIN(TestRunOrActivate)
#include "test_run_or_activate.moc"
