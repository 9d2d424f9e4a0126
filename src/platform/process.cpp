#include "platform/process.h"

#include "platform/error.h"

#include <QProcess>

#include <memory>
#include <optional>
#include <vector>

#ifdef QUENLOW_HAVE_X11
// Xlib defines macros such as None, Bool and Status; it comes after every Qt
// header.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#endif

namespace platform {

#ifdef QUENLOW_HAVE_X11
namespace {

// Longest title read, in 32-bit units; real titles are far shorter.
constexpr long kMaxTitleUnits = 4096;
// Longest client list read, in windows.
constexpr long kMaxClientListWindows = 65536;
constexpr long kIconicState = 3;

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct XFreeDeleter {
    void operator()(unsigned char* data) const {
        if (data)
            XFree(data);
    }
};
using XData = std::unique_ptr<unsigned char, XFreeDeleter>;

// A window may close between being listed and being asked for its title;
// Xlib's default handler would then end the whole program. While this lives,
// such errors are ignored; pending ones are drained before the previous
// handler returns.
class IgnoreXErrors {
public:
    explicit IgnoreXErrors(Display* display)
        : m_display(display), m_previous(XSetErrorHandler(&ignore)) {}
    ~IgnoreXErrors() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    IgnoreXErrors(const IgnoreXErrors&) = delete;
    IgnoreXErrors& operator=(const IgnoreXErrors&) = delete;

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* m_display;
    XErrorHandler m_previous;
};

struct Property {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    XData data;
};

std::optional<Property> readProperty(Display* display, Window window, Atom name, Atom type,
                                     long maxUnits) {
    Property property;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status =
        XGetWindowProperty(display, window, name, 0, maxUnits, False, type, &property.type,
                           &property.format, &property.count, &after, &data);
    property.data.reset(data);
    if (status != Success || !property.data || property.type == 0)
        return std::nullopt;
    return property;
}

// _NET_WM_NAME (UTF-8) when set, else WM_NAME in whatever encoding it carries.
std::optional<QString> windowTitle(Display* display, Window window, Atom netWmName,
                                   Atom utf8String) {
    if (const auto name = readProperty(display, window, netWmName, utf8String, kMaxTitleUnits);
        name && name->type == utf8String && name->format == 8)
        return QString::fromUtf8(reinterpret_cast<const char*>(name->data.get()),
                                 static_cast<qsizetype>(name->count));

    XTextProperty text{};
    if (!XGetWMName(display, window, &text) || !text.value)
        return std::nullopt;
    const XData textData(text.value);
    char** list = nullptr;
    int listCount = 0;
    if (Xutf8TextPropertyToTextList(display, &text, &list, &listCount) < Success || !list)
        return std::nullopt;
    QString title;
    for (int i = 0; i < listCount; ++i)
        title += QString::fromUtf8(list[i]);
    XFreeStringList(list);
    return title;
}

std::vector<Window> clientList(Display* display, Window root) {
    std::vector<Window> windows;
    const Atom netClientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    if (const auto list =
            readProperty(display, root, netClientList, XA_WINDOW, kMaxClientListWindows);
        list && list->type == XA_WINDOW && list->format == 32) {
        // Format 32 data arrives as an array of long, whatever its width.
        const auto* ids = reinterpret_cast<const unsigned long*>(list->data.get());
        windows.assign(ids, ids + list->count);
    }
    return windows;
}

std::vector<Window> children(Display* display, Window window) {
    Window rootReturn = 0;
    Window parentReturn = 0;
    Window* list = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &rootReturn, &parentReturn, &list, &count) && list) {
        result.assign(list, list + count);
        XFree(list);
    }
    return result;
}

std::optional<Window> findWindow(Display* display, const QString& title) {
    const Window root = DefaultRootWindow(display);
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
    const auto matches = [&](Window window) {
        const std::optional<QString> name = windowTitle(display, window, netWmName, utf8String);
        return name && *name == title;
    };

    // The window manager's list holds the programs' own windows; without a
    // window manager, or for windows it does not manage, the top level of the
    // tree is searched, one level deeper for the frames a window manager puts
    // around its clients.
    for (Window window : clientList(display, root))
        if (matches(window))
            return window;
    for (Window topLevel : children(display, root)) {
        if (matches(topLevel))
            return topLevel;
        for (Window inner : children(display, topLevel))
            if (matches(inner))
                return inner;
    }
    return std::nullopt;
}

bool isMinimised(Display* display, Window window) {
    const Atom wmState = XInternAtom(display, "WM_STATE", False);
    if (const auto state = readProperty(display, window, wmState, wmState, 2);
        state && state->format == 32 && state->count >= 1 &&
        reinterpret_cast<const long*>(state->data.get())[0] == kIconicState)
        return true;
    const Atom netWmState = XInternAtom(display, "_NET_WM_STATE", False);
    const Atom hidden = XInternAtom(display, "_NET_WM_STATE_HIDDEN", False);
    if (const auto states = readProperty(display, window, netWmState, XA_ATOM, 64);
        states && states->format == 32) {
        const auto* atoms = reinterpret_cast<const unsigned long*>(states->data.get());
        for (unsigned long i = 0; i < states->count; ++i)
            if (atoms[i] == hidden)
                return true;
    }
    return false;
}

void activate(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    Window owner = window;
    Window transientFor = 0;
    if (XGetTransientForHint(display, window, &transientFor) && transientFor != 0 &&
        transientFor != root)
        owner = transientFor;

    // Mapping an iconic window is the window-manager-neutral way to restore it.
    if (isMinimised(display, owner))
        XMapRaised(display, owner);
    else
        XRaiseWindow(display, owner);

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = owner;
    event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    event.xclient.format = 32;
    // Source 2: a request on the user's behalf, which focus-stealing
    // prevention lets through.
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

} // namespace

bool activateWindowByTitle(const QString& title) {
    if (title.isEmpty() || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const DisplayPtr display(XOpenDisplay(nullptr));
    if (!display)
        return false;
    const IgnoreXErrors ignoreErrors(display.get());
    const std::optional<Window> window = findWindow(display.get(), title);
    if (!window)
        return false;
    activate(display.get(), *window);
    return true;
}

#else

bool activateWindowByTitle(const QString&) {
    return false;
}

#endif

void startDetachedProcess(const QString& program, const QStringList& arguments) {
    if (program.isEmpty() || !QProcess::startDetached(program, arguments))
        throw Error(QStringLiteral("プロセスの生成に失敗しました"));
}

} // namespace platform
