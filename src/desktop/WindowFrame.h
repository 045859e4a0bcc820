#pragma once

#include <QMargins>
#include <optional>

class QWidget;

// The frame the window manager has put around a top-level window, as wide on each side as the
// margins; nothing while none is known (the window not yet framed).
//
// On an X server whose window manager says the frames it draws (_NET_FRAME_EXTENTS), read from
// the server each time, since Qt's copy of it can be missing or half made for as long as the
// window stands. Elsewhere the frame Qt holds, where it is one.
std::optional<QMargins> windowFrame(const QWidget* window);

// The frame Qt holds for the window, right or not: Qt moves a made window by this frame.
QMargins heldFrame(const QWidget* window);
