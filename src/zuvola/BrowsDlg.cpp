/*
 * Runs the shell's folder browser as a modal dialog and brings the result back into a
 * TBrowseDialog. Execute() prepares the memory, root and flags, disables the program's other
 * windows and calls the browser, which reports through BrowseCallback(). The callback gets the
 * dialog's address as lpData, checks it against the set of live dialogs, passes the event to the
 * user's handlers and sends their answers to the browser window. Two guard structs undo the
 * preparations, on exceptions as well.
 */
#include "BrowsDlg.h"

#include "Application.h"
#include "Exception.h"
#include "HiddenWindow.h"
#include "PathCodec.h"
#include "ShellNotifyIcon.h"

#include <QApplication>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <vector>

namespace {

// Indexed by the ordinal of TBrowseOption, so both lists must keep the same order.
const UINT kFlags[] = {BIF_BROWSEFORCOMPUTER, BIF_BROWSEFORPRINTER, BIF_DONTGOBELOWDOMAIN,
                       BIF_RETURNFSANCESTORS, BIF_RETURNONLYFSDIRS, BIF_STATUSTEXT};

QSet<const void*>& liveDialogs()
{
    static QSet<const void*> live;
    return live;
}

// What Execute took, given back on every way out.
struct Taken
{
    IMalloc* malloc = nullptr;
    IShellFolder* desktop = nullptr;
    LPITEMIDLIST root = nullptr;
    char* displayName = nullptr;
    ~Taken()
    {
        // The blocks go back before the allocator that owns them is released.
        if (malloc) {
            malloc->Free(root);
            malloc->Free(displayName);
        }
        if (desktop)
            desktop->Release();
        if (malloc)
            malloc->Release();
    }
};

// The windows disabled for the browse, enabled again on every way out.
struct Disabled
{
    // Guarded pointers, because a window may be deleted while the browser is open.
    std::vector<QPointer<QWidget>> windows;
    QPointer<QWidget> active;
    int hook = 0;
    ~Disabled()
    {
        if (hook && Application::instance())
            Application::instance()->UnhookMainWindow(hook);
        // Enabling comes before activating, since a disabled window does not take the keyboard.
        for (const auto& w : windows)
            if (w)
                w->setEnabled(true);
        if (active)
            active->activateWindow();
    }
};

} // namespace

TBrowseDialog::TBrowseDialog(QObject* Owner) : QObject(Owner), Options(Opt(biReturnOnlyFSDirs))
{
    liveDialogs().insert(this);
}

TBrowseDialog::~TBrowseDialog()
{
    liveDialogs().remove(this);
}

// Looks up the address without following it, so a pointer to a dialog already destroyed can be
// asked about.
bool TBrowseDialog::IsLive(const void* object)
{
    return object && liveDialogs().contains(object);
}

// The default option biReturnOnlyFSDirs is ordinal 4, so bit 16 is set and kFlags[4],
// BIF_RETURNONLYFSDIRS, is added.
UINT TBrowseDialog::BrowseFlags(TBrowseOptions options)
{
    UINT flags = 0;
    for (int i = 0; i < 6; ++i)
        if (options & (1u << i))
            flags |= kFlags[i];
    return flags;
}

// Called for the application's messages while the browser is open; a subclass can override it to
// see them.
bool TBrowseDialog::MainWindowHook(TMessage&)
{
    return false;
}

void TBrowseDialog::DoInitialized(HWND Wnd, const QString& Path, QString& ShowText,
                                  TOKButtonState& OKButtonState)
{
    if (OnInitialized)
        OnInitialized(this, Wnd, Path, ShowText, OKButtonState);
}

void TBrowseDialog::DoSelectionChanged(HWND Wnd, const QString& Path, QString& ShowText,
                                       TOKButtonState& OKButtonState)
{
    if (OnSelectionChanged)
        OnSelectionChanged(this, Wnd, Path, ShowText, OKButtonState);
}

// On false, Directory and DisplayName keep their former values. Failing to get the desktop folder
// or memory throws instead.
bool TBrowseDialog::Execute()
{
    Taken taken;
    if (SHGetMalloc(&taken.malloc) != S_OK) {
        taken.malloc = nullptr;
        return false;
    }
    if (!Root.isEmpty()) {
        if (SHGetDesktopFolder(&taken.desktop) < 0)
            throw Exception(QStringLiteral("TBrowseDialog: SHGetDesktopFolder Failed."));
        void* block = taken.malloc->Alloc(260);
        if (!block)
            throw Exception(QStringLiteral("TBrowseDialog: ppmem.Alloc Failed."));
        const std::u16string wide = decodePath(encodePath(Root)).toStdU16String();
        if (taken.desktop->ParseDisplayName(0, nullptr, wide.c_str(), nullptr, &taken.root,
                                            nullptr) < 0)
            taken.root = nullptr; // the tree starts at the top
        taken.malloc->Free(block);
    }
    taken.displayName = static_cast<char*>(taken.malloc->Alloc(MAX_PATH));
    if (!taken.displayName)
        throw Exception(QStringLiteral("TBrowseDialog: ppmem.Alloc Failed."));

    // Must outlive the browser call, as info.lpszTitle points into it.
    const QByteArray title = encodePath(Caption);
    BROWSEINFO info{};
    info.hwndOwner = ApplicationWindow();
    info.pidlRoot = taken.root;
    info.pszDisplayName = taken.displayName;
    info.lpszTitle = title.constData();
    info.ulFlags = BrowseFlags(Options);
    info.lpfn = &BrowseCallback;
    info.lParam = reinterpret_cast<LPARAM>(this);

    LPITEMIDLIST chosen = nullptr;
    {
        // The inner block ends the disabled state as soon as the browser returns, before the
        // result is looked at.
        Disabled disabled;
        disabled.active = QApplication::activeWindow();
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // Windows that were already disabled are not listed, so they stay disabled afterwards.
            if (w->isVisible() && w->isEnabled() && !IsNotificationAreaWindow(w)) {
                w->setEnabled(false);
                disabled.windows.emplace_back(w);
            }
        }
        if (Application* app = Application::instance())
            disabled.hook = app->HookMainWindow([this](TMessage& m) { return MainWindowHook(m); });
        chosen = SHBrowseForFolderA(&info);
    }
    if (!chosen)
        return false;
    // Read out first, because the next call reuses the same buffer for the path.
    FDisplayName = decodePath(QByteArray(taken.displayName));
    // An item without a file system path still counts as chosen: Directory is then empty and the
    // result true.
    Directory = SHGetPathFromIDListA(chosen, taken.displayName)
                    ? decodePath(QByteArray(taken.displayName))
                    : QString();
    taken.malloc->Free(chosen);
    return true;
}

int BrowseCallback(HWND Wnd, UINT Msg, LPARAM lParam, LPARAM lpData)
{
    auto* dialog = reinterpret_cast<TBrowseDialog*>(lpData);
    if (!TBrowseDialog::IsLive(dialog))
        return 0;
    QString showText;
    TOKButtonState okState = obsNoChange;
    if (Msg == BFFM_SELCHANGED) {
        // Filled with zeros so that the path reads as empty if nothing is written to it.
        QByteArray buffer(MAX_PATH, '\0');
        SHGetPathFromIDListA(reinterpret_cast<const ITEMIDLIST*>(lParam), buffer.data());
        dialog->DoSelectionChanged(Wnd, decodePath(QByteArray(buffer.constData())), showText,
                                   okState);
    }
    if (Msg == BFFM_INITIALIZED) {
        QString s = dialog->Directory;
        // A root keeps its delimiter; any other folder loses a trailing one.
        if (s.size() > 1 && s.endsWith(QLatin1Char('/')))
            s.chop(1);
        if (!dialog->Directory.isEmpty()) {
            const QByteArray path = encodePath(s);
            SendMessageA(Wnd, BFFM_SETSELECTIONA, 1, reinterpret_cast<LPARAM>(path.constData()));
        }
        dialog->DoInitialized(Wnd, s, showText, okState);
    }
    const QByteArray status = encodePath(showText);
    SendMessageA(Wnd, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(status.constData()));
    // A handler that leaves the state at obsNoChange causes no message, so the button stays as it
    // is.
    if (okState == obsEnable)
        SendMessageA(Wnd, BFFM_ENABLEOK, 0, 1);
    else if (okState == obsDisable)
        SendMessageA(Wnd, BFFM_ENABLEOK, 0, 0);
    return 0;
}
