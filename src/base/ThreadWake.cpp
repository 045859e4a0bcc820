/*
 * Turns a write to an eventfd into a call of the handler on the thread whose event loop watches
 * it. The notifier fires while the counter is above zero; drain() resets the counter first and
 * then runs the handler.
 */
#include "ThreadWake.h"

#include <QSocketNotifier>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

ThreadWake::ThreadWake(std::function<void()> handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    m_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_fd < 0)
        qFatal("eventfd: out of descriptors");
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { drain(); });
}

ThreadWake::~ThreadWake()
{
    // The notifier goes before the descriptor, so the event loop is never left watching a closed
    // one or a number opened anew for something else.
    delete m_notifier;
    ::close(m_fd);
}

void ThreadWake::wake() const noexcept
{
    const uint64_t one = 1;
    // A full counter already means a wake-up is waiting.
    [[maybe_unused]] const ssize_t n = ::write(m_fd, &one, sizeof one);
}

void ThreadWake::drain()
{
    uint64_t count;
    // Read before the handler runs: a wake() during the handler then raises the counter again and
    // brings another call. Reading afterwards would swallow it.
    [[maybe_unused]] const ssize_t n = ::read(m_fd, &count, sizeof count);
    if (m_handler)
        m_handler();
}
