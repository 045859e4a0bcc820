#pragma once

#include "ShellNotifyIcon.h"
#include "TIcon.h"
#include "Windows.h"

#include <QByteArray>
#include <QList>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

enum TMouseButton : int
{
    mbLeft = 0,
    mbRight = 1,
    mbMiddle = 2,
};
using TTrayEvent = std::function<void(TMouseButton Button)>;
// A 32-bit Boolean: any nonzero value is true; true is stored with all bits set.
using LongBool = int32_t;

constexpr UINT WM_TASKTRAY = WM_APP + 100;

class TTaskBar;

// One frame of the animation: its own copy of the icon and how long it shows.
struct TAniIcon
{
    TIcon* Icon;
    uint32_t Interval;
};

// The animation worker. It shows the frame after the one it showed last, sleeps for that
// frame's interval, and so on; paused, or with nothing to show, it sleeps on a condition.
class TTimer
{
public:
    explicit TTimer(TTaskBar* taskBar); // paused
    ~TTimer();
    TTimer(const TTimer&) = delete;
    TTimer& operator=(const TTimer&) = delete;

    // With the component's lock held.
    void Pause() { m_running = false; }
    void Resume();
    void Wake() { m_wake.notify_all(); }
    // Ends the worker for good and waits for it.
    void Terminate();

private:
    void Execute();

    TTaskBar* FTaskBar;
    int32_t FIndex = 0;
    bool m_running = false;
    bool m_terminated = false;
    std::thread m_thread;
    std::condition_variable m_wake;
};

// A notification-area icon with its tip, a click event, a popup menu per mouse button and the
// application's taskbar button; the icon can cycle through frames on a worker thread.
class TTaskBar : public QObject
{
    Q_OBJECT
public:
    explicit TTaskBar(QObject* Owner = nullptr);
    ~TTaskBar() override;

    // The notification that the properties have been read from a window description.
    void Loaded();

    bool Animation() const { return FAnimation != 0; }
    void setAnimation(bool value);
    TIcon* Icon() { return FIcon.get(); }
    void setIcon(const QIcon& value) { FIcon->setPicture(value); }
    bool EnableTaskBar() const { return FEnableTaskBar != 0; }
    void setEnableTaskBar(bool value);
    bool EnableTaskTray() const;
    void setEnableTaskTray(bool value);
    // A counted string of at most 255 bytes.
    QString Tips() const;
    void setTips(const QString& value);
    TTrayEvent OnTrayClick;
    QMenu* PopupMenuLeft() const { return FPopupMenuLeft; }
    QMenu* PopupMenuMiddle() const { return FPopupMenuMiddle; }
    QMenu* PopupMenuRight() const { return FPopupMenuRight; }
    void setPopupMenuLeft(QMenu* menu) { FPopupMenuLeft = menu; }
    void setPopupMenuMiddle(QMenu* menu) { FPopupMenuMiddle = menu; }
    // Also the menu a tray that draws menus itself shows for the icon.
    void setPopupMenuRight(QMenu* menu);

    void IconEx();
    void IconClear();
    void IconAdd(const QIcon& icon, int Interval);

    NOTIFYICONDATA IconData() const;
    HWND WindowHandle() const { return FWindowHandle; }
    void WndProc(TMessage& Message);

private:
    friend class TTimer;
    void AddIcon();
    void DeleteIcon();
    void IconChanged();
    // With the lock held.
    void addIconLocked();
    HICON iconChoice();
    void copyTip();
    void popup(QMenu* menu, const QPoint& at);
    void freeFrames();

    mutable std::mutex m_lock; // the record, the frames and EnableTaskTray, between threads
    NOTIFYICONDATA FIconData{};
    LongBool FEnableTaskBar;
    LongBool FEnableTaskTray;
    std::unique_ptr<TIcon> FIcon;
    QByteArray FTips;
    HWND FWindowHandle;
    QPointer<QMenu> FPopupMenuLeft;
    QPointer<QMenu> FPopupMenuMiddle;
    QPointer<QMenu> FPopupMenuRight;
    LongBool FAnimation;
    QList<TAniIcon*> FIconList;
    std::unique_ptr<TTimer> FTimer;
};
