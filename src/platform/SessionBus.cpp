#include "SessionBus.h"

#include <QFileInfo>

bool SessionBus::Connect(QDBusConnection* bus)
{
    // libdbus would otherwise launch a bus of its own for the X display.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        (runtime.isEmpty() || !QFileInfo(runtime + QStringLiteral("/bus")).exists()))
        return false;
    *bus = QDBusConnection::sessionBus();
    return bus->isConnected();
}
