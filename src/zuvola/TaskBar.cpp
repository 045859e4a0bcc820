/*
 * Keeps the program's icon in the notification area, with its tip, animation frames and menus. The
 * setters change fields and pass them on through one NOTIFYICONDATA record; the shell's mouse
 * messages return to WndProc() on a hidden window, which calls OnTrayClick or opens a menu. A
 * worker behind FTimer shares the icon record, the tray flag and the frame list, so these are
 * changed under m_lock.
 */
#include "TaskBar.h"

#include "Application.h"
#include "HiddenWindow.h"
#include "PathCodec.h"

#include <QCoreApplication>
#include <cstring>

namespace {
// A LongBool that is true has all bits set, so the flags are tested against zero, not compared
// with 1.
constexpr LongBool kTrue = -1;
} // namespace

TTaskBar::TTaskBar(QObject* Owner) : QObject(Owner)
{
    FWindowHandle = AllocateHWnd([this](TMessage& m) { WndProc(m); });
    FEnableTaskBar = kTrue;
    FEnableTaskTray = kTrue;
    FIcon = std::make_unique<TIcon>();
    FIcon->OnChange = [this] { IconChanged(); };
    FAnimation = 0;
    FTimer = std::make_unique<TTimer>(this);
}

TTaskBar::~TTaskBar()
{
    // The worker is told to end before its frames are freed. The inner block gives the lock back
    // because DeleteIcon() takes it itself, and the window goes last because the icon record
    // refers to it.
    FTimer->Terminate();
    {
        std::lock_guard lock(m_lock);
        freeFrames();
    }
    DeleteIcon();
    FIcon.reset();
    FTimer.reset();
    DeallocateHWnd(FWindowHandle);
}

void TTaskBar::Loaded()
{
    if (FEnableTaskTray)
        AddIcon(); // refused when the icon is already there
    setEnableTaskBar(FEnableTaskBar != 0);
}

HICON TTaskBar::iconChoice()
{
    // The component's own icon comes first, then the application's, and 0 when there is no
    // application object.
    if (FIcon->Empty())
        return Application::instance() ? Application::instance()->IconHandle() : 0;
    return FIcon->Handle();
}

void TTaskBar::copyTip()
{
    const qsizetype nul = FTips.indexOf('\0');
    // At most 63 bytes, leaving one for the terminator: 21 kana of three bytes each just fit. An
    // embedded NUL ends the tip early.
    const QByteArray tip = cutUtf8(nul < 0 ? FTips : FTips.left(nul), 63);
    std::memcpy(FIconData.szTip, tip.constData(), size_t(tip.size()));
    FIconData.szTip[tip.size()] = '\0';
}

NOTIFYICONDATA TTaskBar::IconData() const
{
    std::lock_guard lock(m_lock);
    return FIconData;
}

void TTaskBar::IconEx()
{
    std::lock_guard lock(m_lock);
    // Tip and icon are recorded even while the tray is off; only the call to the shell is skipped.
    copyTip();
    FIconData.hIcon = iconChoice();
    if (FEnableTaskTray)
        Shell_NotifyIconA(NIM_MODIFY, &FIconData);
}

void TTaskBar::AddIcon()
{
    std::lock_guard lock(m_lock);
    addIconLocked();
}

// The caller holds m_lock. setEnableTaskTray() uses this form because it has the lock already.
void TTaskBar::addIconLocked()
{
    FIconData.cbSize = sizeof(NOTIFYICONDATA);
    FIconData.hWnd = FWindowHandle;
    // The same id, 1, ties the menu to this icon in setPopupMenuRight().
    FIconData.uID = 1;
    FIconData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    FIconData.uCallbackMessage = WM_TASKTRAY;
    FIconData.hIcon = iconChoice();
    copyTip();
    Shell_NotifyIconA(NIM_ADD, &FIconData);
}

void TTaskBar::DeleteIcon()
{
    std::lock_guard lock(m_lock);
    Shell_NotifyIconA(NIM_DELETE, &FIconData);
}

void TTaskBar::IconChanged()
{
    IconEx();
}

void TTaskBar::setEnableTaskBar(bool value)
{
    FEnableTaskBar = value ? kTrue : 0;
    // Shows or hides the application's window, not the hidden one that receives the tray messages.
    ShowWindow(ApplicationWindow(), value ? SW_SHOW : SW_HIDE);
}

bool TTaskBar::EnableTaskTray() const
{
    std::lock_guard lock(m_lock);
    return FEnableTaskTray != 0;
}

void TTaskBar::setEnableTaskTray(bool value)
{
    // One step for the worker: it sees the flag only with the icon already added or deleted.
    std::lock_guard lock(m_lock);
    FEnableTaskTray = value ? kTrue : 0;
    if (value)
        addIconLocked();
    else
        Shell_NotifyIconA(NIM_DELETE, &FIconData);
    FTimer->Wake();
}

QString TTaskBar::Tips() const
{
    return decodePath(FTips);
}

void TTaskBar::setTips(const QString& value)
{
    // Up to 255 bytes are kept and returned by Tips(), though copyTip() passes on no more than 63.
    FTips = cutUtf8(encodePath(value), 255);
    IconEx();
}

void TTaskBar::setPopupMenuRight(QMenu* menu)
{
    FPopupMenuRight = menu;
    SetNotifyIconMenu(FWindowHandle, 1, menu);
}

void TTaskBar::setAnimation(bool value)
{
    std::lock_guard lock(m_lock);
    FAnimation = value ? kTrue : 0;
    if (value)
        FTimer->Resume();
    else
        FTimer->Pause();
}

void TTaskBar::IconAdd(const QIcon& icon, int Interval)
{
    // The frame's picture gets its handle here, so the worker only ever reads it.
    auto* frame = new TAniIcon{new TIcon, uint32_t(Interval)};
    frame->Icon->setPicture(icon);
    frame->Icon->Handle();
    std::lock_guard lock(m_lock);
    // Adding a frame stops the animation, so setAnimation(true) has to follow the last IconAdd(),
    // as TrayFeedbackOfStart() does.
    FTimer->Pause();
    FAnimation = 0;
    FIconList.append(frame);
}

void TTaskBar::IconClear()
{
    std::lock_guard lock(m_lock);
    FTimer->Pause();
    FAnimation = 0;
    freeFrames();
}

// The caller holds m_lock. The list owns both the frame and its icon, and the icon is reached
// through the frame, so it is deleted first.
void TTaskBar::freeFrames()
{
    for (qsizetype i = FIconList.size() - 1; i >= 0; --i) {
        delete FIconList[i]->Icon;
        delete FIconList[i];
    }
    FIconList.clear();
}

void TTaskBar::WndProc(TMessage& Message)
{
    // Read before any handler runs, so a menu opens where the click was even if the pointer moves
    // on meanwhile.
    const QPoint cursor = GetCursorPos();
    if (Message.Msg != WM_TASKTRAY) {
        Message.Result = DefWindowProcA(FWindowHandle, Message.Msg, Message.WParam, Message.LParam);
        return;
    }
    try {
        const auto mouse = UINT(Message.LParam);
        // Clicks are reported on press and menus open on release, so one click can do both, the
        // handler first.
        if (OnTrayClick) {
            if (mouse == WM_LBUTTONDOWN)
                OnTrayClick(mbLeft);
            else if (mouse == WM_RBUTTONDOWN)
                OnTrayClick(mbRight);
            else if (mouse == WM_MBUTTONDOWN)
                OnTrayClick(mbMiddle);
        }
        if (FPopupMenuLeft && mouse == WM_LBUTTONUP)
            popup(FPopupMenuLeft, cursor);
        if (FPopupMenuMiddle && mouse == WM_MBUTTONUP)
            popup(FPopupMenuMiddle, cursor);
        if (FPopupMenuRight && mouse == WM_RBUTTONUP)
            popup(FPopupMenuRight, cursor);
    } catch (const std::exception& e) {
        // Exceptions from handlers and menu commands are shown here and do not leave the window
        // procedure; the message still counts as handled.
        if (Application::instance())
            Application::instance()->HandleException(this, e);
    } catch (...) {
        if (Application::instance())
            Application::instance()->ShowException(
                QCoreApplication::translate("TTaskBar", "原因不明のエラー"));
    }
    Message.Result = 0;
}

void TTaskBar::popup(QMenu* menu, const QPoint& at)
{
    // The waiting messages may destroy the menu: it is watched from before they run.
    const QPointer<QMenu> guard = menu;
    SetForegroundWindow(ApplicationWindow());
    if (Application::instance())
        Application::instance()->ProcessMessages();
    // Only a menu disabled through its parent is enabled again; one switched off by its own
    // setEnabled(false) carries WA_ForceDisabled and stays off.
    if (guard) {
        // The menu is a window of its own: a dialog that disabled the window owning it (the
        // folder picker does) must not take the tray's commands away.
        if (!guard->testAttribute(Qt::WA_ForceDisabled))
            guard->setEnabled(true);
        guard->exec(at);
    }
}
