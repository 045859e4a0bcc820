#pragma once

#include <QDir>
#include <QString>
#include <QStringList>

// The user's folders of the XDG base directories: the folder an absolute $XDG_CONFIG_HOME or
// $XDG_CACHE_HOME names, otherwise its default under the home folder (a relative value is
// ignored: it would depend on the folder the program was started in).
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

// The folders of data files, the user's first: $XDG_DATA_HOME (or ~/.local/share), then each
// absolute folder of $XDG_DATA_DIRS (or /usr/local/share and /usr/share).
inline QStringList dataFolders()
{
    QStringList folders{userFolder("XDG_DATA_HOME", QStringLiteral(".local/share"))};
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (QDir::isAbsolutePath(dir) && !folders.contains(dir))
            folders << dir;
    return folders;
}
