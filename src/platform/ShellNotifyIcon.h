#pragma once

#include "Windows.h"

#include <functional>

class QMenu;
class QWidget;

// The notification area's record, in its first form: 88 bytes.
struct NOTIFYICONDATA
{
    uint32_t cbSize;
    HWND hWnd;
    uint32_t uID;
    uint32_t uFlags;
    uint32_t uCallbackMessage;
    HICON hIcon;
    char szTip[64];
};
static_assert(sizeof(NOTIFYICONDATA) == 88);

enum : DWORD
{
    NIM_ADD = 0,
    NIM_MODIFY = 1,
    NIM_DELETE = 2,
    NIF_MESSAGE = 1,
    NIF_ICON = 2,
    NIF_TIP = 4,
};

// One icon per (hWnd, uID). Refuses, as Windows does, a second add of an icon and a modify
// or delete of an icon that is not there. Safe from any thread: the record is copied and the
// icon itself changed on the user-interface thread. Mouse presses and releases over an icon
// are posted to hWnd as uCallbackMessage with the mouse message in lParam.
BOOL Shell_NotifyIconA(DWORD message, const NOTIFYICONDATA* data);

// The menu of the icon, for trays that draw an icon's menu themselves (over the session bus);
// the others get the mouse messages and open the menu through the program. User-interface
// thread; the icon need not be there yet.
void SetNotifyIconMenu(HWND window, uint32_t id, QMenu* menu);

// Tests watch every call, on the thread that makes it.
using ShellNotifyHook = std::function<void(DWORD message, const NOTIFYICONDATA& data, BOOL result)>;
void setShellNotifyHook(ShellNotifyHook hook);
bool NotifyIconExists(HWND window, uint32_t id);
// The icon lives in a tray over the session bus (StatusNotifierItem) rather than XEmbed.
bool NotifyIconOverBus(HWND window, uint32_t id);
// The icon's place on the screen, when the desktop has a notification area that shows it.
bool NotifyIconGeometry(HWND window, uint32_t id, int* x, int* y, int* w, int* h);

// Whether a top-level widget is the notification area's own (an icon's window): it belongs to
// the desktop's tray, not to the program, and is never disabled or blocked by a dialog.
bool IsNotificationAreaWindow(const QWidget* window);

// Whether the desktop shows a notification area at all. Tests may decide it.
bool NotificationAreaAvailable();
void setNotificationAreaAvailableForTests(int available); // 1, 0, or -1 to ask the desktop
