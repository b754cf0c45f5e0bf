// SPDX-License-Identifier: MIT
#pragma once

// Keeps a window inside the screen's available area: its size at most what
// the area holds once the window manager's frame is added, and its frame
// placed inside the area. At a large font or a high scale the starting sizes
// of the windows are more than a small screen holds.

#include <QRect>
#include <QSize>

class QWidget;

namespace mff {

// The available area of the screen the window is on, or will be on: its
// parent's, else the primary screen's.
QRect availableArea(const QWidget& window);

// The room the frame takes around the window: the real one once the window
// manager has framed it, else an allowance for a title bar and borders.
QSize frameExtent(const QWidget& window);

// The size the window may have on its screen, frame left out.
QSize roomFor(const QWidget& window);

// Resizes the window to wanted (its present size when invalid), no larger
// than the screen holds, and centres its frame in the available area, its
// top-left corner never above or left of the area.
void fitIntoScreen(QWidget& window, QSize wanted = {});

// Moves the window only as far as its frame needs to lie inside the area,
// shrinking it first where it is too large; for a window already shown.
void keepOnScreen(QWidget& window);

// Each time the window is shown, keeps it on the screen once the window
// manager has framed it (keepOnScreen a few moments after the showing):
// the real frame is known only then, and may be larger than allowed for.
void keepOnScreenWhenShown(QWidget& window);

} // namespace mff
