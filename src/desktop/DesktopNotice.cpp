#include "DesktopNotice.h"

#include "SessionBus.h"

#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

bool DesktopNotice::Show(const QString& appName, const QString& iconName, const QString& summary,
                         const QString& body)
{
    const std::optional<QDBusConnection> bus = SessionBus::Connect();
    if (!bus)
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The body is markup to some servers: the message is plain text.
    QString plain = body.toHtmlEscaped();
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(uchar(2))},
                            {QStringLiteral("desktop-entry"), iconName}};
    call << appName << uint(0) << iconName << summary << plain << QStringList() << hints
         << int(0); // 0: until closed, a failure is not to be missed
    // A service started on demand answers within a moment; none answers at once.
    const QDBusMessage reply = bus->call(call, QDBus::Block, 3000);
    return reply.type() == QDBusMessage::ReplyMessage;
}
