#pragma once

#include "Windows.h"

#include <QByteArray>
#include <QString>
#include <functional>

class QDialog;

using HRESULT = int32_t;
using ULONG = uint32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT E_FAIL = HRESULT(0x80004005u);
// The longest path the browser returns, with its terminating zero: this system's limit.
constexpr int MAX_PATH = 4096;

// An item of the browser: a folder of the file system, or (for tests) an item outside it.
struct ITEMIDLIST;
using LPITEMIDLIST = ITEMIDLIST*;

// The shell's task allocator; item lists are given back to it.
struct IMalloc
{
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* block) = 0;
    virtual ULONG Release() = 0;

protected:
    ~IMalloc() = default;
};

// The desktop folder, which turns a path into an item list.
struct IShellFolder
{
    virtual HRESULT ParseDisplayName(HWND owner, void* bindContext, const char16_t* name,
                                     ULONG* eaten, LPITEMIDLIST* item, ULONG* attributes) = 0;
    virtual ULONG Release() = 0;

protected:
    ~IShellFolder() = default;
};

HRESULT SHGetMalloc(IMalloc** malloc);
HRESULT SHGetDesktopFolder(IShellFolder** folder);
// The item's file-system path into buffer (MAX_PATH bytes); FALSE when it has none.
BOOL SHGetPathFromIDListA(const ITEMIDLIST* item, char* buffer);

enum : UINT
{
    BIF_RETURNONLYFSDIRS = 0x0001,
    BIF_DONTGOBELOWDOMAIN = 0x0002,
    BIF_STATUSTEXT = 0x0004,
    BIF_RETURNFSANCESTORS = 0x0008,
    BIF_BROWSEFORCOMPUTER = 0x1000,
    BIF_BROWSEFORPRINTER = 0x2000,
    BFFM_INITIALIZED = 1,
    BFFM_SELCHANGED = 2,
    BFFM_SETSTATUSTEXTA = 0x464,
    BFFM_ENABLEOK = 0x465,
    BFFM_SETSELECTIONA = 0x466,
};

using BFFCALLBACK = int (*)(HWND window, UINT msg, LPARAM lParam, LPARAM data);

struct BROWSEINFO
{
    HWND hwndOwner;
    const ITEMIDLIST* pidlRoot;
    char* pszDisplayName; // MAX_PATH bytes
    const char* lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};

// The folder browser: a modal dialog over the folder tree from pidlRoot (or the top of the
// file system). Returns the chosen item, allocated from the shell's allocator, or nullptr.
LPITEMIDLIST SHBrowseForFolderA(BROWSEINFO* info);

// For tests: make the allocator or the desktop folder fail, count what is taken, and reach the
// browser while it runs and every message sent to it.
struct ShellTestState
{
    bool failMalloc = false;
    bool failDesktopFolder = false;
    int failAllocAfter = -1; // this many blocks succeed, then Alloc returns none
    int liveBlocks = 0;
    int liveInterfaces = 0;
};
ShellTestState& shellTestState();
void setBrowserOpenedHook(
    std::function<void(QDialog* dialog, HWND window, const BROWSEINFO& info)> hook);
void setBrowserMessageHook(std::function<void(UINT msg, WPARAM wParam, const QString& text)> hook);
