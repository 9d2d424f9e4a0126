#include "platform/screen_area.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace platform {
namespace {

QMargins marginsAround(const QWidget* window) {
    const QRect outer = window->frameGeometry();
    const QRect inner = window->geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// Title bar and borders around the window. A window not yet shown has none
// so far; the window manager will frame it as it framed the windows already
// showing, so theirs are taken.
QMargins frameMargins(const QWidget* window) {
    const QMargins own = marginsAround(window);
    if (!own.isNull() || window->isVisible())
        return own;
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != window && other->isVisible() && !marginsAround(other).isNull())
            return marginsAround(other);
    return own;
}

// A window's position is that of its outer bounds.
QRect outerBounds(const QWidget* window) {
    return {window->pos(), window->size().grownBy(frameMargins(window))};
}

// Where a top-level window may go; empty for a widget inside another.
QRect placementArea(const QWidget* window) {
    return window && window->isWindow() ? availableScreenArea(window) : QRect();
}

} // namespace

QRect availableScreenArea(const QWidget* window) {
    QScreen* screen =
        window ? QGuiApplication::screenAt(window->frameGeometry().center()) : nullptr;
    if (!screen && window)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect fitIntoArea(const QRect& frame, const QRect& area) {
    if (area.isEmpty())
        return frame;
    QRect fitted(frame.topLeft(), frame.size().boundedTo(area.size()));
    // Right and bottom edges first, then left and top, so that a frame still
    // larger than the area keeps its top-left corner inside it.
    fitted.moveRight(std::min(fitted.right(), area.right()));
    fitted.moveBottom(std::min(fitted.bottom(), area.bottom()));
    fitted.moveLeft(std::max(fitted.left(), area.left()));
    fitted.moveTop(std::max(fitted.top(), area.top()));
    return fitted;
}

void keepOnScreen(QWidget* window) {
    const QRect area = placementArea(window);
    if (area.isEmpty())
        return;
    const QSize extra = outerBounds(window).size() - window->size();
    const QSize wanted = (area.size() - extra).boundedTo(window->size());
    if (wanted != window->size())
        window->resize(wanted.expandedTo(window->minimumSize()));
    window->move(fitIntoArea(outerBounds(window), area).topLeft());
}

void centreOnScreen(QWidget* window) {
    const QRect area = placementArea(window);
    if (area.isEmpty())
        return;
    QRect outer = outerBounds(window);
    outer.moveCenter(area.center());
    window->move(outer.topLeft());
    keepOnScreen(window);
}

} // namespace platform
