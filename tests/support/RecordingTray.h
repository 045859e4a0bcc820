#pragma once

#include "ShellNotifyIcon.h"
#include "TIcon.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

// Records every call to the notification area, with the picture each one names.
class RecordingTray
{
public:
    struct Call
    {
        DWORD message;
        NOTIFYICONDATA data;
        BOOL result;
        qint64 picture; // the named picture's cache key, 0 for none
        QIcon icon;
        std::thread::id thread;
        std::chrono::steady_clock::time_point at;
    };
    RecordingTray()
    {
        setShellNotifyHook([this](DWORD m, const NOTIFYICONDATA& d, BOOL r) {
            const QIcon picture = TIcon::FromHandle(d.hIcon);
            std::lock_guard lock(m_mutex);
            m_calls.push_back({m, d, r, picture.isNull() ? 0 : picture.cacheKey(), picture,
                               std::this_thread::get_id(), std::chrono::steady_clock::now()});
        });
    }
    ~RecordingTray() { setShellNotifyHook({}); }
    std::vector<Call> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_calls.clear();
    }
    // The pictures of the modify calls, in order.
    std::vector<qint64> shown() const
    {
        std::vector<qint64> pictures;
        for (const Call& c : calls())
            if (c.message == NIM_MODIFY)
                pictures.push_back(c.picture);
        return pictures;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Call> m_calls;
};
