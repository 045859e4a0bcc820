#pragma once

#include <pthread.h>

// A mutex whose holder takes on the priority of a thread that waits for it (POSIX priority
// inheritance, PTHREAD_PRIO_INHERIT). The real-time audio thread waits for the engine's mutex
// while the user-interface or a worker thread, of ordinary priority, holds it: with a plain
// mutex, a busy machine that keeps that thread off the processor keeps the audio thread waiting
// as long, and the output runs dry. Lockable, for std::lock_guard and std::unique_lock (not for
// std::condition_variable).
class InheritingMutex
{
public:
    InheritingMutex()
    {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
        pthread_mutex_init(&m_mutex, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~InheritingMutex() { pthread_mutex_destroy(&m_mutex); }
    InheritingMutex(const InheritingMutex&) = delete;
    InheritingMutex& operator=(const InheritingMutex&) = delete;

    void lock() { pthread_mutex_lock(&m_mutex); }
    bool try_lock() { return pthread_mutex_trylock(&m_mutex) == 0; }
    void unlock() { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex;
};
