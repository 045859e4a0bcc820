/*
 * Loads a numbered icon from the Qt resources after checking that it exists.
 */
#include "ExtractIcon.h"

#include <QFile>

QIcon ExtractIcon(int index)
{
    const QString path = QStringLiteral(":/icongroups/%1").arg(index);
    if (index < 0 || !QFile::exists(path))
        return {};
    return QIcon(path);
}
