#pragma once

#include <QMargins>

class QWidget;

// The frame the window manager has put around a top-level window, as wide on each side as the
// margins; none while it has put none (the window not yet mapped, or mapped a moment ago).
//
// On an X server whose window manager says the frames it draws (_NET_FRAME_EXTENTS), read from
// the server each time: Qt's own copy can be none, or the frame half made, for as long as the
// window stands. Elsewhere, the frame Qt holds, unless a side of it is below zero.
QMargins windowFrame(const QWidget* window);

// The frame Qt holds for the window, right or not: Qt moves a made window by this frame.
QMargins heldFrame(const QWidget* window);
