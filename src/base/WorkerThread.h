#pragma once

#include <functional>
#include <thread>

// The one rule every worker thread of the program keeps (the SoundFont's loading, the reading
// ahead, the loudness measurement): it works for one owner on the user-interface thread, which
// starts it and, as the owner goes, asks it to stop (the owner's own flag and wake-up, under
// the owner's lock) and then joins it here. The work looks at that flag between steps short
// enough for closing to wait for (a block of a rendering, a preset's samples, a file written
// whole), so nothing it touches goes before it and nothing it writes is left half done.
// The audio drivers' own threads are the exception: a driver can wait a second in its sound
// server, so one let go of at the end is deleted on a thread of its own (AudioOutput).
class WorkerThread
{
public:
    WorkerThread() = default;
    ~WorkerThread() { join(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Starts work on a new thread, once the one before has ended.
    void start(std::function<void()> work)
    {
        join();
        m_thread = std::thread(std::move(work));
    }
    bool started() const { return m_thread.joinable(); }
    // Waits for the work to return; call it once the work was asked to stop.
    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};
