#include "WindowFrame.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#if defined(ZUVOLA_HAVE_XCB) && QT_CONFIG(xcb)
#define ZUVOLA_READS_X_FRAMES
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>
#endif

namespace {

#ifdef ZUVOLA_READS_X_FRAMES
struct FreeReply
{
    void operator()(void* reply) const { free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    const ReplyPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

enum class Said
{
    Nothing, // no X server, or a window manager that does not say its frames
    NotFramed,
    Framed,
};

// What the window manager says of the window's frame, in Qt's pixels.
//
// Qt reads a window's frame as the window moves or resizes, and keeps it until it does again.
// Read before the window manager framed the window it is none; read while the frame was being
// made (openbox makes it 1 by 1, then as large as the window before it puts the window in) it
// is that frame's. A slow window manager (openbox on a busy machine) can leave either for as
// long as the window stands. Qt's source says so, its documentation does not; the end-to-end
// test of the places holds a window to a frame Qt never read.
Said frameSaid(const QWidget* widget, QMargins& frame)
{
    const QWindow* window = widget->windowHandle();
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window || !window->handle())
        return Said::Nothing;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return Said::Nothing;
    // The program speaks to one X server for its whole run: its atoms stand as long.
    static const xcb_atom_t extents = atom(c, "_NET_FRAME_EXTENTS");
    static const xcb_atom_t supported = atom(c, "_NET_SUPPORTED");

    const auto id = xcb_window_t(window->winId());
    const xcb_query_tree_cookie_t tree = xcb_query_tree(c, id);
    const xcb_get_property_cookie_t sides =
        xcb_get_property(c, 0, id, extents, XCB_ATOM_CARDINAL, 0, 4);
    const ReplyPtr<xcb_query_tree_reply_t> place(xcb_query_tree_reply(c, tree, nullptr));
    const ReplyPtr<xcb_get_property_reply_t> said(xcb_get_property_reply(c, sides, nullptr));
    if (!place)
        return Said::Nothing;
    const ReplyPtr<xcb_get_property_reply_t> names(xcb_get_property_reply(
        c, xcb_get_property(c, 0, place->root, supported, XCB_ATOM_ATOM, 0, 1024), nullptr));
    if (!names || names->format != 32)
        return Said::Nothing;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(names.get()));
    const int count = xcb_get_property_value_length(names.get()) / int(sizeof(xcb_atom_t));
    if (std::find(atoms, atoms + count, extents) == atoms + count)
        return Said::Nothing;

    if (!said || said->format != 32 || xcb_get_property_value_length(said.get()) != 16)
        return Said::NotFramed;
    const auto* side = static_cast<const uint32_t*>(xcb_get_property_value(said.get()));
    // left, right, top, bottom; the server counts the screen's pixels, Qt its own
    frame = QMargins(int(side[0]), int(side[2]), int(side[1]), int(side[3])) /
            window->devicePixelRatio();
    return Said::Framed;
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

std::optional<QMargins> windowFrame(const QWidget* window)
{
#ifdef ZUVOLA_READS_X_FRAMES
    QMargins frame;
    switch (frameSaid(window, frame)) {
    case Said::Framed:
        return frame;
    case Said::NotFramed:
        return std::nullopt;
    case Said::Nothing:
        break;
    }
#endif
    const QMargins held = heldFrame(window);
    if (held.isNull() || held.left() < 0 || held.top() < 0 || held.right() < 0 || held.bottom() < 0)
        return std::nullopt;
    return held;
}
