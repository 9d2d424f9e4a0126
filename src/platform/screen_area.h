#pragma once

// Where top-level windows may lie: the available area of a screen (task bars
// and docks excluded), and placing a window wholly inside it.

#include <QRect>

class QWidget;

namespace platform {

// The available area of the screen that holds the centre of window's outer
// bounds, or of the primary screen when no screen holds it. Empty when there
// is no screen at all.
QRect availableScreenArea(const QWidget* window);

// frame moved, and first shrunk on each axis where it is larger than area, so
// that it lies wholly inside area. An empty area gives frame unchanged.
QRect fitIntoArea(const QRect& frame, const QRect& area);

// Moves the top-level window so that its outer bounds (title bar and border
// included) lie wholly inside availableScreenArea(window). A window larger
// than the area is shrunk as far as its minimum size allows; what still does
// not fit keeps its top-left corner in the area, so the title bar can be
// reached. Non-window widgets are left alone.
void keepOnScreen(QWidget* window);

// Centres the top-level window's outer bounds on the available area of its
// screen, then keeps it on the screen as keepOnScreen does.
void centreOnScreen(QWidget* window);

} // namespace platform
