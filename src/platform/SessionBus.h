#pragma once

#include <QDBusConnection>

// The desktop session's message bus, where the desktop has one. Without one nothing is
// started in its place (no autolaunch) and nothing is reported.
class SessionBus
{
public:
    // The bus, connected; or false when the session has none.
    static bool Connect(QDBusConnection* bus);
};
