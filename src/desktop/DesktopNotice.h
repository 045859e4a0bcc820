#pragma once

#include <QString>

// The desktop's notification service (org.freedesktop.Notifications), for what the user must
// hear of while the program shows no window.
class DesktopNotice
{
public:
    // Shows a notification that stays until the user closes it; false when the session has no
    // such service (or it did not answer), so that the caller says it another way.
    static bool Show(const QString& appName, const QString& iconName, const QString& summary,
                     const QString& body);
};
