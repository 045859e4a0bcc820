#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>

// A session bus of the test's own (dbus-daemon), ended by its process id with the object.
class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();
    bool ok() const { return !m_address.isEmpty(); }
    QString address() const { return m_address; }
    qint64 pid() const { return m_daemon.processId(); }
    // A connection of the test process to it, under a name of the caller's choice.
    QDBusConnection connect(const QString& name) const;
    // Ends the daemon now, as a session that goes away would.
    void end();

private:
    QProcess m_daemon;
    QString m_address;
};
