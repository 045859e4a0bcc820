#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Wakes the user-interface thread's event loop from any thread, the real-time audio thread
// included: wake() only writes to an eventfd (no allocation, no lock, no Qt call). The loop
// reads it and runs the handler on the user-interface thread, modal loops included. Wake-ups
// coalesce, so the handler looks at shared state (atomics, or a queue under a short lock)
// rather than counting calls. Made on the user-interface thread.
class ThreadWake : public QObject
{
public:
    explicit ThreadWake(std::function<void()> handler, QObject* parent = nullptr);
    ~ThreadWake() override;
    ThreadWake(const ThreadWake&) = delete;
    ThreadWake& operator=(const ThreadWake&) = delete;

    void wake() const noexcept;

private:
    void drain();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::function<void()> m_handler;
};
