#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// RealtimeKit as a desktop has it, for one test or benchmark: a system bus of its own
// (dbus-daemon), polkitd to answer RealtimeKit's question, and rtkit-daemon. Clients find it
// through DBUS_SYSTEM_BUS_ADDRESS (address()). Every process ends by its id with the object.
// ok() is false where rtkit is not installed or does not answer.
class RealtimeKitService
{
public:
    RealtimeKitService();
    ~RealtimeKitService();
    RealtimeKitService(const RealtimeKitService&) = delete;
    RealtimeKitService& operator=(const RealtimeKitService&) = delete;

    bool ok() const { return m_ok; }
    QString address() const { return m_address; }
    // Points this process's system bus at it; call before the first use of the system bus.
    void useInThisProcess() const;

private:
    bool answers() const;

    QTemporaryDir m_dir;
    QString m_address;
    QProcess m_bus, m_polkit, m_rtkit;
    bool m_ok = false;
};
