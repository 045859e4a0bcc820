#pragma once

#include <QByteArray>

// A copy of b that shares no data with it, for what one thread hands another: Qt counts the
// users of shared data inside its library, where the tests' race checker cannot see it, and
// would take the last user's release for a race.
inline QByteArray unshared(const QByteArray& b)
{
    return QByteArray(b.constData(), b.size());
}
