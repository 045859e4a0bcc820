#pragma once

#include <QDir>
#include <QString>

// The user's folders of the XDG base directories: the folder an absolute $XDG_CONFIG_HOME or
// $XDG_CACHE_HOME names, otherwise its default under the home folder (a relative value is
// ignored, as the specification of those variables says).
inline QString userFolder(const char* variable, const QString& defaultUnderHome)
{
    const QString set = qEnvironmentVariable(variable);
    if (!set.isEmpty() && QDir::isAbsolutePath(set))
        return set;
    return QDir::homePath() + QLatin1Char('/') + defaultUnderHome;
}

inline QString userConfigFolder()
{
    return userFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

inline QString userCacheFolder()
{
    return userFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}
