/*
 * Stands in for Windows' message windows and taskbar button on top of Qt. AllocateHWnd() files a
 * procedure under a new handle in a mutex-guarded registry; SendMessageA() looks it up and runs it
 * in the calling thread, and PostMessageA() queues the same call for the application's event loop.
 * ShowWindow() on the application window sets one flag, applied to the windows that exist and,
 * through an event filter, to those shown later.
 */
#include "HiddenWindow.h"

#include <QApplication>
#include <QCursor>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <mutex>

#ifdef ZUVOLA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

struct Registry
{
    std::mutex mutex;
    QHash<HWND, WindowProc> procs;
    // Starts above kApplicationWindow, so a hidden window is not mistaken for the application
    // window.
    HWND next = 0x1000;
};

Registry& registry()
{
    static Registry r;
    return r;
}

constexpr HWND kApplicationWindow = 1;
bool s_skipTaskbar = false;

#ifdef ZUVOLA_HAVE_XCB
xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    // The 0 has the server create the atom if it does not exist yet. A failed request has no reply
    // and gives XCB_ATOM_NONE.
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(reply);
    return a;
}
#endif

// _NET_WM_STATE_SKIP_TASKBAR on one window, as the window manager expects it: a request to
// the root window once the window is mapped, the property itself before.
void applySkipTaskbar(QWindow* window)
{
#ifdef ZUVOLA_HAVE_XCB
    // A window without a platform handle is left alone; winId() below would otherwise create one.
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window || !window->handle())
        return;
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    const xcb_atom_t state = atom(c, "_NET_WM_STATE");
    const xcb_atom_t skip = atom(c, "_NET_WM_STATE_SKIP_TASKBAR");
    const auto id = xcb_window_t(window->winId());
    if (window->isVisible()) {
        xcb_client_message_event_t event = {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = id;
        event.type = state;
        event.data.data32[0] = s_skipTaskbar ? 1 : 0; // add or remove
        event.data.data32[1] = skip;
        event.data.data32[3] = 1;
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        // The window manager listens on the root window with these masks, so the request reaches
        // it and not the window itself.
        xcb_send_event(c, 0, root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&event));
    } else if (s_skipTaskbar) {
        // Appending keeps the states the property already holds.
        xcb_change_property(c, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &skip);
    }
    // xcb buffers its requests; unflushed, the change could wait for some later one.
    xcb_flush(c);
#else
    Q_UNUSED(window);
#endif
}

// Windows shown later get the hint as they appear.
class TaskbarHint : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && s_skipTaskbar)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->isWindow())
                applySkipTaskbar(w->windowHandle());
        return false;
    }
};

} // namespace

HWND AllocateHWnd(WindowProc proc)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const HWND handle = r.next++;
    r.procs.insert(handle, std::move(proc));
    return handle;
}

void DeallocateHWnd(HWND window)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    r.procs.remove(window);
}

LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WindowProc proc;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        // Copied under the lock and called after it is released, so the procedure may itself send
        // messages or allocate and free windows without deadlocking.
        proc = r.procs.value(window);
    }
    if (!proc)
        return 0;
    TMessage message{msg, wParam, lParam, 0};
    proc(message);
    return message.Result;
}

void PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (!qApp)
        return;
    // Only the handle is captured. The procedure is looked up when the message runs, so one posted
    // to a window freed in the meantime does nothing and returns 0.
    QMetaObject::invokeMethod(
        qApp, [=] { SendMessageA(window, msg, wParam, lParam); }, Qt::QueuedConnection);
}

LRESULT DefWindowProcA(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

QPoint GetCursorPos()
{
    return QCursor::pos();
}

BOOL SetForegroundWindow(HWND)
{
    // The menu that follows grabs the input itself; nothing needs to come to the front.
    return 1;
}

HWND ApplicationWindow()
{
    return kApplicationWindow;
}

BOOL ShowWindow(HWND window, int command)
{
    if (window != kApplicationWindow || !qApp)
        return 0;
    static TaskbarHint* hint = nullptr;
    if (!hint) {
        hint = new TaskbarHint;
        hint->setParent(qApp);
        qApp->installEventFilter(hint);
    }
    // Set before the loop, because applySkipTaskbar() reads it.
    s_skipTaskbar = command == SW_HIDE;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle())
            applySkipTaskbar(w->windowHandle());
    return 1;
}

bool TaskbarButtonHidden()
{
    return s_skipTaskbar;
}
