/*
 * Provides Windows' notification icons through TrayIcon objects, for calls from worker threads
 * too. Shell_NotifyIconA() judges a call by s_present, queues the change, and then either drains
 * the queue itself on the user-interface thread or wakes that thread to do it. drain() passes the
 * changes in order to apply(), which creates, updates and deletes the icons; clicks return to the
 * owner's window as posted messages. s_present runs ahead of the icons, so NotifyIconExists() can
 * be true before the icon is made.
 */
#include "ShellNotifyIcon.h"

#include "Application.h"
#include "HiddenWindow.h"
#include "TIcon.h"
#include "ThreadWake.h"
#include "TrayIcon.h"

#include <QApplication>
#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QSet>
#include <QSystemTrayIcon>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <mutex>
#include <vector>

namespace {

using Key = quint64;
Key keyOf(HWND w, uint32_t id)
{
    // The window takes the upper 32 bits and the id the lower: window 0x1000 with id 1 gives
    // 0x100000000001.
    return (Key(w) << 32) | id;
}

std::mutex s_mutex;
QSet<Key> s_present; // the icons as the calls so far leave them
ShellNotifyHook s_hook;
// The icons are children of qApp and die with it; QPointer then reads as null instead of dangling.
QHash<Key, QPointer<TrayIcon>> s_icons; // user-interface thread only
QHash<Key, QPointer<QMenu>> s_menus;    // user-interface thread only

void post(UINT callback, HWND window, UINT mouse)
{
    PostMessageA(window, callback, 0, LPARAM(mouse));
}

void apply(DWORD message, const NOTIFYICONDATA& d, const QIcon& picture)
{
    const Key key = keyOf(d.hWnd, d.uID);
    TrayIcon* icon = s_icons.value(key);
    if (message == NIM_DELETE) {
        // The icon may be null here, which delete accepts. Its s_menus entry stays, so adding the
        // same icon again brings the menu back.
        delete icon;
        s_icons.remove(key);
        return;
    }
    if (message == NIM_ADD) {
        icon = new TrayIcon(qApp);
        if (Application::instance())
            icon->setTitle(Application::instance()->Title());
        // SetNotifyIconMenu() may have been called before the icon existed; its menu is picked up
        // here.
        icon->setMenu(s_menus.value(key));
        s_icons.insert(key, icon);
        if (d.uFlags & NIF_MESSAGE) {
            // Copied, because d belongs to a queue entry that is gone by the time of a click.
            const HWND window = d.hWnd;
            const UINT callback = d.uCallbackMessage;
            QObject::connect(icon, &TrayIcon::activated, icon,
                             [=](QSystemTrayIcon::ActivationReason reason) {
                                 // Qt reports a click as one event, while the window's procedure
                                 // gets a press and a release, so both are posted in that order.
                                 switch (reason) {
                                 case QSystemTrayIcon::Trigger:
                                     post(callback, window, WM_LBUTTONDOWN);
                                     post(callback, window, WM_LBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::Context:
                                     post(callback, window, WM_RBUTTONDOWN);
                                     post(callback, window, WM_RBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::MiddleClick:
                                     post(callback, window, WM_MBUTTONDOWN);
                                     post(callback, window, WM_MBUTTONUP);
                                     break;
                                 case QSystemTrayIcon::DoubleClick:
                                     post(callback, window, WM_LBUTTONDBLCLK);
                                     break;
                                 default:
                                     break;
                                 }
                             });
        }
    }
    if (!icon)
        return;
    if (d.uFlags & NIF_ICON)
        icon->setIcon(picture);
    // The length is bounded by the array, as a tip that fills it has no terminating zero.
    if (d.uFlags & NIF_TIP)
        icon->setToolTip(QString::fromUtf8(d.szTip, qstrnlen(d.szTip, sizeof d.szTip)));
    // Shown last, with its picture and tip already set.
    if (message == NIM_ADD)
        icon->show();
}

// Changes wait here for the user-interface thread, which a wake-up of its loop tells to apply
// them: no Qt call on the calling thread, and a hand-over the thread sanitizer can follow.
struct Pending
{
    DWORD message;
    NOTIFYICONDATA data;
    QIcon picture;
};
std::mutex s_queueMutex;
std::vector<Pending> s_queue;

void drain()
{
    std::vector<Pending> pending;
    {
        std::lock_guard lock(s_queueMutex);
        // Taken out in one swap, so the lock is free while the icons change and other threads can
        // go on queueing.
        pending.swap(s_queue);
    }
    for (const Pending& p : pending)
        apply(p.message, p.data, p.picture);
}

// Made by the first call on the user-interface thread, which comes before any worker's.
std::atomic<ThreadWake*> s_applier = nullptr;

ThreadWake* applier()
{
    if (ThreadWake* made = s_applier.load(std::memory_order_acquire))
        return made;
    // The wake-up object must belong to the user-interface thread. A worker that calls before it
    // exists gets nullptr, and its change waits in the queue for the next drain.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return nullptr;
    auto* made = new ThreadWake(&drain, qApp);
    s_applier.store(made, std::memory_order_release);
    // The object dies with qApp. Clearing the pointer keeps later calls away from it and lets a
    // new application make its own.
    QObject::connect(made, &QObject::destroyed, [] { s_applier = nullptr; });
    return made;
}

} // namespace

BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATA* data)
{
    if (!data)
        return 0;
    const NOTIFYICONDATA d = *data;
    const Key key = keyOf(d.hWnd, d.uID);
    BOOL ok;
    {
        std::lock_guard lock(s_mutex);
        const bool present = s_present.contains(key);
        // Judged against the calls so far, not the icons on screen: an add and a delete in quick
        // succession both succeed, even if neither has been applied yet.
        ok = (message == NIM_ADD && !present) ||
             ((message == NIM_MODIFY || message == NIM_DELETE) && present);
        if (ok && message == NIM_ADD)
            s_present.insert(key);
        if (ok && message == NIM_DELETE)
            s_present.remove(key);
        // Runs with s_mutex held and sees refused calls too. A hook that calls NotifyIconExists()
        // or Shell_NotifyIconA() would deadlock.
        if (s_hook)
            s_hook(message, d, ok);
    }
    if (!ok || !qApp)
        return ok;
    // The result is not needed here; the call makes sure the wake-up object exists once the
    // user-interface thread has come by.
    applier();
    {
        // The picture is taken now: its handle may be gone by the time the icon changes.
        std::lock_guard lock(s_queueMutex);
        s_queue.push_back({message, d, TIcon::FromHandle(d.hIcon)});
    }
    // On the user-interface thread the change takes effect now, after any the worker queued
    // before it: a removal at the end of the program must not wait for a loop that has ended.
    if (QThread::currentThread() == qApp->thread())
        drain();
    else if (ThreadWake* target = applier())
        target->wake();
    return ok;
}

void setShellNotifyHook(ShellNotifyHook hook)
{
    std::lock_guard lock(s_mutex);
    s_hook = std::move(hook);
}

bool NotifyIconExists(HWND window, uint32_t id)
{
    std::lock_guard lock(s_mutex);
    return s_present.contains(keyOf(window, id));
}

bool IsNotificationAreaWindow(const QWidget* window)
{
    // Qt's tray window is a private class, so it can only be recognised by its class name.
    return window && window->inherits("QSystemTrayIconSys");
}

void SetNotifyIconMenu(HWND window, uint32_t id, QMenu* menu)
{
    const Key key = keyOf(window, id);
    s_menus.insert(key, menu);
    if (TrayIcon* icon = s_icons.value(key))
        icon->setMenu(menu);
}

bool NotifyIconOverBus(HWND window, uint32_t id)
{
    TrayIcon* icon = s_icons.value(keyOf(window, id));
    return icon && icon->overBus();
}

bool NotifyIconGeometry(HWND window, uint32_t id, int* x, int* y, int* w, int* h)
{
    TrayIcon* icon = s_icons.value(keyOf(window, id));
    if (!icon || !icon->isVisible())
        return false;
    const QRect r = icon->geometry();
    *x = r.x(), *y = r.y(), *w = r.width(), *h = r.height();
    // The outputs are filled in even when the rectangle is invalid and the result is false.
    return r.isValid();
}

namespace {
// -1 asks the real desktop, 0 forces "no" and a positive value "yes".
int s_areaOverride = -1;
}

bool NotificationAreaAvailable()
{
    if (s_areaOverride >= 0)
        return s_areaOverride != 0;
    // An icon already running over the bus settles the question without asking the desktop.
    for (const QPointer<TrayIcon>& icon : std::as_const(s_icons))
        if (icon && icon->overBus())
            return true;
    return TrayIcon::BusTrayAvailable() || QSystemTrayIcon::isSystemTrayAvailable();
}

void setNotificationAreaAvailableForTests(int available)
{
    s_areaOverride = available;
}
