#pragma once

#include "Windows.h"

#include <QPoint>
#include <functional>

// Hidden utility windows: a handle whose messages go to a procedure on the user-interface
// thread. Sent messages run at once; posted ones wait for the event loop.
using WindowProc = std::function<void(TMessage&)>;

HWND AllocateHWnd(WindowProc proc);
void DeallocateHWnd(HWND window);
LRESULT SendMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
// Safe from any thread.
void PostMessageA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
QPoint GetCursorPos();
BOOL SetForegroundWindow(HWND window);

// The application window: the one that carries the program's taskbar button. Hiding it keeps
// every top-level window of the program out of the taskbar.
HWND ApplicationWindow();
BOOL ShowWindow(HWND window, int command);
bool TaskbarButtonHidden();
