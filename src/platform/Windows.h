/*
 * Supplies integer types, a message record and the Win32 numbers of messages and show commands.
 * Handles are 32-bit numbers, not pointers, while WPARAM, LPARAM and LRESULT are as wide as a
 * pointer.
 */
#pragma once

#include <cstdint>

// The handful of window-system types and message numbers the program's components use.
using HWND = uint32_t;
using HICON = uint32_t;
using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using BOOL = int32_t;
using DWORD = uint32_t;

struct TMessage
{
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

enum : UINT
{
    WM_SYSCOMMAND = 0x0112,
    WM_MOUSEMOVE = 0x0200,
    WM_LBUTTONDOWN = 0x0201,
    WM_LBUTTONUP = 0x0202,
    WM_LBUTTONDBLCLK = 0x0203,
    WM_RBUTTONDOWN = 0x0204,
    WM_RBUTTONUP = 0x0205,
    WM_RBUTTONDBLCLK = 0x0206,
    WM_MBUTTONDOWN = 0x0207,
    WM_MBUTTONUP = 0x0208,
    WM_MBUTTONDBLCLK = 0x0209,
    // By Win32 convention an application numbers its own messages from here upwards.
    WM_APP = 0x8000,
};

enum : int
{
    SW_HIDE = 0,
    SW_SHOW = 5,
};
