#include "WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>

#ifdef ZUVOLA_HAVE_XCB
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef ZUVOLA_HAVE_XCB
struct FreeReply
{
    void operator()(void* reply) const { free(reply); }
};

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// What the window manager says of the window's frame; nothing where it says no such thing.
//
// Qt reads a window's frame when the window moves or resizes and keeps what it read until it
// moves again. Read before the window manager framed the window, it is none; read while the
// window manager was still making the frame (openbox makes it 1 by 1, then as large as the
// window before it puts the window inside), it is what the frame then was. A window that moved
// just before it was framed by a window manager slow to frame it (openbox on a busy machine)
// keeps that for as long as it stands. Qt's source says so, its documentation does not; the
// end-to-end test of the places catches it when the window manager is slow.
std::optional<QMargins> framePropertyOf(const QWidget* widget)
{
    const QWindow* window = widget->windowHandle();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window || !window->handle())
        return std::nullopt;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return std::nullopt;
    const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");
    if (extents == XCB_ATOM_NONE || supported == XCB_ATOM_NONE)
        return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> said(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!said || said->format != 32)
        return std::nullopt;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(said.get()));
    const int count = xcb_get_property_value_length(said.get()) / int(sizeof(xcb_atom_t));
    if (std::find(atoms, atoms + count, extents) == atoms + count)
        return std::nullopt;

    const std::unique_ptr<xcb_get_property_reply_t, FreeReply> frame(xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(window->winId()), extents, XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!frame || frame->format != 32 || xcb_get_property_value_length(frame.get()) != 16)
        return QMargins(); // not framed yet
    const auto* side = static_cast<const uint32_t*>(xcb_get_property_value(frame.get()));
    // left, right, top, bottom
    return QMargins(int(side[0]), int(side[2]), int(side[1]), int(side[3]));
}
#else
std::optional<QMargins> framePropertyOf(const QWidget*)
{
    return std::nullopt;
}
#endif

} // namespace

QMargins heldFrame(const QWidget* window)
{
    const QRect frame = window->frameGeometry();
    const QRect inside = window->geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

QMargins windowFrame(const QWidget* window)
{
    if (const std::optional<QMargins> said = framePropertyOf(window))
        return *said;
    const QMargins held = heldFrame(window);
    if (held.left() < 0 || held.top() < 0 || held.right() < 0 || held.bottom() < 0)
        return {};
    return held;
}
