#pragma once

#include <QDBusConnection>
#include <optional>

// The desktop session's message bus, where the desktop has one. Without one nothing is
// started in its place (no autolaunch) and nothing is reported.
class SessionBus
{
public:
    // The bus, connected; or none when the session has none. Without one, no connection
    // object is made at all: that alone would start Qt's bus thread.
    static std::optional<QDBusConnection> Connect();
};
