/*
 * Brings up a system bus of its own with polkitd and rtkit-daemon on it, so that realtime requests
 * can be tested apart from the machine's real bus. The constructor goes step by step, writing the
 * bus configuration, starting the bus, then both daemons, and returns early when a step fails. It
 * sets m_ok at the end from answers(), which asks rtkit-daemon for a property over that bus.
 * useInThisProcess() then points the test process at the same address.
 */
#include "RealtimeKitService.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

namespace {

const QString kPolkitd = QStringLiteral("/usr/lib/polkit-1/polkitd");
const QString kRtkitDaemon = QStringLiteral("/usr/libexec/rtkit-daemon");

void end(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

RealtimeKitService::RealtimeKitService()
{
    // Where either daemon is not installed, nothing is started.
    if (!QFile::exists(kPolkitd) || !QFile::exists(kRtkitDaemon) || !m_dir.isValid())
        return;
    // polkitd reaches the bus as a user of its own.
    QFile::setPermissions(m_dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                            QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                            QFile::ExeOther);
    const QString socket = m_dir.filePath(QStringLiteral("system_bus_socket"));
    const QString config = m_dir.filePath(QStringLiteral("system.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return;
    // A system bus (polkitd and rtkit-daemon ask for one) open to everyone on this machine.
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\""
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path=" +
               socket.toUtf8() +
               "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
               "</policy></busconfig>\n");
    // Closing flushes the text to disk before dbus-daemon reads it.
    file.close();
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork")});
    if (!m_bus.waitForStarted(10000))
        return;
    QElapsedTimer waited;
    waited.start();
    // The bus is ready for its clients once its socket exists. Running out of time is not handled
    // here; it shows in answers() below.
    while (!QFile::exists(socket) && waited.elapsed() < 10000)
        QThread::msleep(20);
    m_address = QStringLiteral("unix:path=") + socket;

    // Both daemons look up the system bus by this variable, and without it they would go to the
    // machine's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    m_polkit.setProcessEnvironment(env);
    m_polkit.setStandardOutputFile(QProcess::nullDevice());
    m_polkit.setStandardErrorFile(QProcess::nullDevice());
    m_polkit.start(kPolkitd, {QStringLiteral("--no-debug")});
    // rtkit-daemon forbids itself to write files: its output goes nowhere, or it is killed.
    m_rtkit.setProcessEnvironment(env);
    m_rtkit.setStandardOutputFile(QProcess::nullDevice());
    m_rtkit.setStandardErrorFile(QProcess::nullDevice());
    m_rtkit.start(kRtkitDaemon, {QStringLiteral("--no-canary")});
    if (!m_polkit.waitForStarted(10000) || !m_rtkit.waitForStarted(10000))
        return;
    waited.restart();
    // The daemons need a moment to take their names on the bus, so early questions may fail. One
    // question can itself take up to 5 seconds, so the whole wait may pass 10.
    while (!answers() && waited.elapsed() < 10000)
        QThread::msleep(50);
    m_ok = answers();
}

RealtimeKitService::~RealtimeKitService()
{
    // The daemons end before the bus they are connected to.
    end(m_rtkit);
    end(m_polkit);
    end(m_bus);
}

void RealtimeKitService::useInThisProcess() const
{
    // Call this before the process first opens the system bus, as a connection already made keeps
    // its old address.
    qputenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.toUtf8());
}

bool RealtimeKitService::answers() const
{
    // With either daemon gone the answer is no, without starting dbus-send.
    if (m_rtkit.state() != QProcess::Running || m_polkit.state() != QProcess::Running)
        return false;
    // dbus-send rather than a connection of this process: it may not yet use the system bus.
    QProcess ask;
    ask.start(QStringLiteral("dbus-send"),
              {QStringLiteral("--bus=") + m_address, QStringLiteral("--print-reply"),
               QStringLiteral("--dest=org.freedesktop.RealtimeKit1"),
               QStringLiteral("/org/freedesktop/RealtimeKit1"),
               QStringLiteral("org.freedesktop.DBus.Properties.Get"),
               QStringLiteral("string:org.freedesktop.RealtimeKit1"),
               QStringLiteral("string:MaxRealtimePriority")});
    // dbus-send exits with an error when the reply is one, so the exit code is enough and the
    // printed value is not read.
    const bool answered = ask.waitForFinished(5000) && ask.exitStatus() == QProcess::NormalExit &&
                          ask.exitCode() == 0;
    return answered;
}
