// The animation worker of the tray icon component.
#include "TaskBar.h"

#include <chrono>

TTimer::TTimer(TTaskBar* taskBar) : FTaskBar(taskBar) {}

TTimer::~TTimer()
{
    Terminate();
}

void TTimer::Resume()
{
    if (m_running || m_terminated)
        return;
    // Running only once there is a thread to run: a thread that cannot be made throws here.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Execute(); });
    m_running = true;
    m_wake.notify_all();
}

void TTimer::Terminate()
{
    {
        std::lock_guard lock(FTaskBar->m_lock);
        m_terminated = true;
        m_running = false;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void TTimer::Execute()
{
    std::unique_lock lock(FTaskBar->m_lock);
    while (!m_terminated) {
        // Paused, or nothing to show: sleep until something changes.
        if (!m_running || FTaskBar->FIconList.isEmpty() || !FTaskBar->FEnableTaskTray) {
            m_wake.wait(lock);
            continue;
        }
        if (++FIndex >= FTaskBar->FIconList.size())
            FIndex = 0;
        const TAniIcon* frame = FTaskBar->FIconList[FIndex];
        FTaskBar->FIconData.hIcon = frame->Icon->Handle();
        Shell_NotifyIconA(NIM_MODIFY, &FTaskBar->FIconData);
        // The frame is not held while sleeping: only its interval is.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(frame->Interval);
        m_wake.wait_until(lock, until, [this] { return m_terminated; });
    }
}
