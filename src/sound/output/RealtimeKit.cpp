/*
 * Moves chosen threads of this process to real-time scheduling by asking a system-bus service.
 * lift drops ids that are not positive or already real-time, then asks for the service's run-time
 * maximum without waiting. Its answer drives the rest: limitRunTime installs the SIGXCPU handler
 * and lowers the process's own limit, and only when that succeeds does one request go out for each
 * thread. The answer is handled later by the event loop, so the caller returns before anything has
 * changed.
 */
#include "RealtimeKit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <csignal>
#include <sched.h>
#include <sys/resource.h>

namespace RealtimeKit {
namespace {

const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");

// On the thread that ran too long: back to ordinary scheduling, where it cannot hold up the
// machine. A system call, safe in a signal handler.
void backToOrdinary(int)
{
    const sched_param ordinary{};
    sched_setscheduler(0, SCHED_OTHER, &ordinary);
}

// RealtimeKit refuses a process whose RLIMIT_RTTIME is above its maximum (or unlimited, as it
// is by default).
bool limitRunTime(qulonglong mostUsec)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_RTTIME, &limit) != 0)
        return false;
    // An unlimited rlim_max is the largest rlim_t, so the smaller value is the service's maximum;
    // a lower limit already in force is kept. With 200000 allowed, the soft limit becomes 100000
    // and the hard one 200000. Below 2, halving would give a soft limit of 0.
    const rlim_t hard = std::min<rlim_t>(limit.rlim_max, rlim_t(mostUsec));
    if (hard < 2)
        return false;
    static bool handled = false;
    if (!handled) {
        struct sigaction action
        {};
        // The handler has to be in place before setrlimit below, because the default action of
        // SIGXCPU ends the process. Signal actions belong to the whole process, so once is enough
        // for later calls.
        action.sa_handler = backToOrdinary;
        sigemptyset(&action.sa_mask);
        sigaction(SIGXCPU, &action, nullptr);
        handled = true;
    }
    // SIGXCPU at the soft limit; the kernel kills at the hard one.
    const rlimit wanted{hard / 2, hard};
    return setrlimit(RLIMIT_RTTIME, &wanted) == 0;
}

} // namespace

bool isRealtime(pid_t thread)
{
    // A failed call gives -1, which counts as not real-time. The reset-on-fork flag comes back
    // mixed into the policy, so it is masked off before comparing.
    const int policy = sched_getscheduler(thread);
    return policy >= 0 && ((policy & ~SCHED_RESET_ON_FORK) == SCHED_FIFO ||
                           (policy & ~SCHED_RESET_ON_FORK) == SCHED_RR);
}

std::vector<pid_t> threadsNamed(const char* name)
{
    std::vector<pid_t> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& id : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(id + QStringLiteral("/comm")));
        // The kernel ends comm with a newline, hence the trim, and keeps at most 15 characters of
        // a name, so a longer one never matches. A thread that ends after the listing fails to
        // open and is passed over.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            found.push_back(pid_t(id.toInt()));
    }
    return found;
}

void lift(const std::vector<pid_t>& threads)
{
    std::vector<pid_t> wanted;
    for (pid_t thread : threads)
        if (thread > 0 && !isRealtime(thread))
            wanted.push_back(thread);
    if (wanted.empty())
        return;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return;
    QDBusMessage ask = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << kService << QStringLiteral("RTTimeUSecMax");
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [wanted](QDBusPendingCallWatcher* answered) {
                         answered->deleteLater();
                         const QDBusPendingReply<QDBusVariant> most = *answered;
                         // A value that is no number converts to 0, which limitRunTime turns down,
                         // so it ends here like an error.
                         if (most.isError() || !limitRunTime(most.value().variant().toULongLong()))
                             return; // no RealtimeKit: the threads stay as they are
                         QDBusConnection system = QDBusConnection::systemBus();
                         for (pid_t thread : wanted) {
                             QDBusMessage make = QDBusMessage::createMethodCall(
                                 kService, kPath, kService, QStringLiteral("MakeThreadRealtime"));
                             // D-Bus matches calls by argument type: the thread id must go as 64
                             // bits unsigned and the priority as 32.
                             make << qulonglong(thread) << uint(kPriority);
                             system.asyncCall(make);
                         }
                     });
}

} // namespace RealtimeKit
