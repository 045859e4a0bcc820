/*
 * Shows one tray icon by either of two ways: a StatusNotifierItem where the desktop runs a
 * watcher, else a QSystemTrayIcon. It changes over when the watcher comes, goes or refuses the
 * item. The latest icon, tooltip and menu are kept here, so that the way taken next can start from
 * them. Nothing is shown before show(), and clicks from both come out as the same activated
 * signal.
 */
#include "TrayIcon.h"

#include "SessionBus.h"
#include "StatusNotifierItem.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

TrayIcon::TrayIcon(QObject* parent) : QObject(parent)
{
    const std::optional<QDBusConnection> bus = SessionBus::Connect();
    // Without a bus m_item and m_watcher both stay null, and show() takes the XEmbed way.
    if (!bus)
        return;
    QString id = QGuiApplication::desktopFileName();
    if (id.isEmpty())
        id = QCoreApplication::applicationName();
    m_item = new StatusNotifierItem(*bus, id, this);
    // The item's clicks are given QSystemTrayIcon's reasons, so a listener needn't know which icon
    // is in use.
    connect(m_item, &StatusNotifierItem::activated, this,
            [this] { emit activated(QSystemTrayIcon::Trigger); });
    connect(m_item, &StatusNotifierItem::secondaryActivated, this,
            [this] { emit activated(QSystemTrayIcon::MiddleClick); });
    connect(m_item, &StatusNotifierItem::contextMenuRequested, this,
            [this] { emit activated(QSystemTrayIcon::Context); });
    connect(m_item, &StatusNotifierItem::registered, this, [this] {
        // Over the bus now: the XEmbed icon goes, and the item shows what is current.
        delete m_xembed;
        // The setters, geometry() and isVisible() test this pointer, so it must not keep the
        // deleted icon's address.
        m_xembed = nullptr;
        // A change made while the watcher's answer was awaited was only stored, as overBus() was
        // still false; the same icon or text again costs nothing.
        m_item->setIcon(m_icon);
        m_item->setToolTip(m_toolTip);
    });
    connect(m_item, &StatusNotifierItem::failed, this, &TrayIcon::useXEmbed);
    // A desktop that starts its tray after the program (a login race), or restarts it.
    m_watcher = new QDBusServiceWatcher(StatusNotifierItem::kWatcher, *bus,
                                        QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                // Before show() there is nothing to move, and show() looks for the watcher itself.
                if (!m_shown)
                    return;
                // An empty new owner means that the watcher has left the bus; otherwise a new one
                // has come and must be told of the item.
                if (newOwner.isEmpty())
                    watcherGone();
                else
                    useBus();
            });
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::show()
{
    // Set first, because useXEmbed() does nothing without it.
    m_shown = true;
    if (m_item &&
        m_watcher->connection().interface()->isServiceRegistered(StatusNotifierItem::kWatcher))
        useBus();
    else
        useXEmbed();
}

void TrayIcon::useBus()
{
    if (m_xembed)
        m_xembed->hide(); // back if the watcher refuses the item
    // The item gets all it has before it registers, since the host may read it as soon as the
    // watcher knows its name.
    m_item->setIcon(m_icon);
    m_item->setToolTip(m_toolTip);
    m_item->setMenu(m_menu);
    m_item->registerWithWatcher();
}

void TrayIcon::watcherGone()
{
    // From here overBus() is false, so the setters stop sending pictures to the item until it is
    // registered again.
    m_item->setUnregistered();
    useXEmbed();
}

void TrayIcon::useXEmbed()
{
    if (!m_shown)
        return;
    // An icon hidden by useBus() can simply be shown again: the setters kept it up to date
    // meanwhile.
    if (m_xembed) {
        m_xembed->show();
        return;
    }
    m_xembed = new QSystemTrayIcon(this);
    m_xembed->setIcon(m_icon);
    m_xembed->setToolTip(m_toolTip);
    connect(m_xembed, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
    m_xembed->show();
}

bool TrayIcon::BusTrayAvailable()
{
    const std::optional<QDBusConnection> bus = SessionBus::Connect();
    // A watcher alone is not enough: it may run with no host to draw the icons, which the property
    // read below tells.
    if (!bus || !bus->interface()->isServiceRegistered(StatusNotifierItem::kWatcher))
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        StatusNotifierItem::kWatcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << StatusNotifierItem::kWatcher << QStringLiteral("IsStatusNotifierHostRegistered");
    // Blocks the caller for up to 2 seconds; an error or a timeout is no ReplyMessage and gives
    // false.
    const QDBusMessage reply = bus->call(get, QDBus::Block, 2000);
    // Get wraps its value in a variant, so it is unwrapped twice. The test for arguments must come
    // before first().
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().value<QDBusVariant>().variant().toBool();
}

bool TrayIcon::overBus() const
{
    return m_item && m_item->isRegistered();
}

void TrayIcon::setIcon(const QIcon& icon)
{
    m_icon = icon;
    // Without a host the item says nothing: each picture would cost the bus for nobody.
    if (overBus())
        m_item->setIcon(icon);
    // Also reaches an icon that is hidden while the watcher decides.
    if (m_xembed)
        m_xembed->setIcon(icon);
}

void TrayIcon::setTitle(const QString& title)
{
    // Not kept here as icon and tooltip are: it goes to the item alone, which is made in the
    // constructor or not at all.
    if (m_item)
        m_item->setTitle(title);
}

void TrayIcon::setToolTip(const QString& text)
{
    m_toolTip = text;
    if (overBus())
        m_item->setToolTip(text);
    if (m_xembed)
        m_xembed->setToolTip(text);
}

void TrayIcon::setMenu(QMenu* menu)
{
    m_menu = menu;
    if (m_item)
        m_item->setMenu(menu);
}

QRect TrayIcon::geometry() const
{
    // The item isn't told where the host draws it, so over the bus the rectangle is empty.
    return m_xembed ? m_xembed->geometry() : QRect();
}

bool TrayIcon::isVisible() const
{
    // Between useBus() and the watcher's answer neither holds, and the icon counts as not visible.
    return overBus() || (m_xembed && m_xembed->isVisible());
}
