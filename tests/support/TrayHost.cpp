/*
 * Plays the desktop's side of the StatusNotifierItem protocol on a given bus connection. start()
 * publishes the watcher object and takes its well-known name; items then register, and each is
 * stored as its service name followed by the fixed object path. From then on the item's signals
 * reach the counting slots, and the query methods call the first registered item. An item is
 * dropped when its service leaves the bus, and stop() drops them all.
 */
#include "TrayHost.h"

#include <QDBusConnectionInterface>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {
const QString kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItem = QStringLiteral("org.kde.StatusNotifierItem");
} // namespace

TrayHost::TrayHost(const QDBusConnection& bus) : m_bus(bus) {}

TrayHost::~TrayHost()
{
    stop();
}

bool TrayHost::start()
{
    // The object is exported before the name is taken, so a client that sees the name appear
    // already finds the watcher behind it.
    if (!m_bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                              QDBusConnection::ExportScriptableContents |
                                  QDBusConnection::ExportAllProperties))
        return false;
    m_running = m_bus.registerService(kWatcher);
    if (m_running)
        emit StatusNotifierHostRegistered();
    return m_running;
}

void TrayHost::stop()
{
    // Makes a second call harmless, such as the destructor's after a test has stopped the host
    // itself.
    if (!m_running)
        return;
    m_running = false;
    m_bus.unregisterService(kWatcher);
    m_bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    for (const QString& item : std::as_const(m_items)) {
        const QString name = item.section(QLatin1Char('/'), 0, 0);
        const QString path = QStringLiteral("/StatusNotifierItem");
        // The arguments must match those of the connect calls in RegisterStatusNotifierItem, or
        // the signals would still be delivered and counted after the stop.
        m_bus.disconnect(name, path, kItem, QStringLiteral("NewIcon"), this, SLOT(newIcon()));
        m_bus.disconnect(name, path, kItem, QStringLiteral("NewToolTip"), this, SLOT(newToolTip()));
    }
    m_items.clear();
}

// Qt fills in the message parameter itself; it is not part of the method's D-Bus signature. A
// caller at :1.42 that passes only a path is stored as :1.42/StatusNotifierItem.
void TrayHost::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message)
{
    // The item names its service, or only its object path on the caller's connection.
    const QString name = service.startsWith(QLatin1Char('/')) ? message.service() : service;
    const QString item = name + QStringLiteral("/StatusNotifierItem");
    // A repeated registration would otherwise connect the signals again and add a second watcher
    // for the same service.
    if (m_items.contains(item))
        return;
    m_items << item;
    m_bus.connect(name, QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("NewIcon"),
                  this, SLOT(newIcon()));
    m_bus.connect(name, QStringLiteral("/StatusNotifierItem"), kItem, QStringLiteral("NewToolTip"),
                  this, SLOT(newToolTip()));
    auto* gone =
        new QDBusServiceWatcher(name, m_bus, QDBusServiceWatcher::WatchForUnregistration, this);
    // The watcher serves one departure and then deletes itself; an item that returns under the
    // same name gets a new one when it registers.
    connect(gone, &QDBusServiceWatcher::serviceUnregistered, this, [this, item, gone] {
        m_items.removeAll(item);
        emit StatusNotifierItemUnregistered(item);
        gone->deleteLater();
    });
    emit StatusNotifierItemRegistered(item);
}

void TrayHost::newIcon()
{
    ++m_newIcons;
    if (!m_fetch)
        return;
    QDBusMessage get = QDBusMessage::createMethodCall(
        itemService(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItem << QStringLiteral("IconPixmap");
    // Asynchronous, so the slot returns to the event loop at once; pictures() counts the reply
    // when it arrives.
    m_bus.callWithCallback(get, this, SLOT(pictures(QDBusMessage)));
}

// Takes the part before the first slash, so :1.42/StatusNotifierItem gives :1.42. The result is
// empty while no item is registered.
QString TrayHost::itemService() const
{
    return m_items.isEmpty() ? QString() : m_items.first().section(QLatin1Char('/'), 0, 0);
}

// Blocks for up to five seconds. A reply without arguments, or whose first argument is not a D-Bus
// variant, gives an invalid QVariant.
QVariant TrayHost::property(const char* name) const
{
    QDBusMessage get = QDBusMessage::createMethodCall(
        itemService(), QStringLiteral("/StatusNotifierItem"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << kItem << QString::fromLatin1(name);
    const QDBusMessage reply = m_bus.call(get, QDBus::Block, 5000);
    return reply.arguments().isEmpty() ? QVariant()
                                       : reply.arguments().first().value<QDBusVariant>().variant();
}

QDBusMessage TrayHost::callItem(const char* method, const QVariantList& args) const
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        itemService(), QStringLiteral("/StatusNotifierItem"), kItem, QString::fromLatin1(method));
    call.setArguments(args);
    return m_bus.call(call, QDBus::Block, 5000);
}

QDBusMessage TrayHost::callMenu(const char* method, const QVariantList& args) const
{
    // The menu's object path is the item's own choice, so it is read anew each time; one call here
    // is therefore two blocking round trips.
    const QString path = property("Menu").value<QDBusObjectPath>().path();
    QDBusMessage call = QDBusMessage::createMethodCall(
        itemService(), path, QStringLiteral("com.canonical.dbusmenu"), QString::fromLatin1(method));
    call.setArguments(args);
    return m_bus.call(call, QDBus::Block, 5000);
}
