/*
 * Offers a tray icon as a D-Bus service of its own. The constructor exports the item, and
 * registerWithWatcher then gives its name to the desktop's watcher. Icon and tooltip setters store
 * the value and emit a signal, upon which the host reads the property again. Clicks arrive as
 * scriptable slots and leave as plain signals for the program.
 */
#include "StatusNotifierItem.h"

#include "DBusMenu.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QtEndian>
#include <atomic>
#include <unistd.h>

namespace {
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");
// Counts up for the whole process and never back, so a new item doesn't get the name of one just
// deleted.
std::atomic<int> s_items = 0;
} // namespace

const QString StatusNotifierItem::kWatcher = QStringLiteral("org.kde.StatusNotifierWatcher");

StatusNotifierItem::StatusNotifierItem(const QDBusConnection& bus, const QString& id,
                                       QObject* parent)
    : QObject(parent), m_bus(bus), m_id(id)
{
    // The picture and tooltip structures are not types Qt's D-Bus knows by itself, so they are
    // registered before an object with such properties is exported.
    RegisterDBusTypes();
    // A service of its own, as the protocol asks: one per item and process.
    m_service = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++s_items);
    m_bus.registerService(m_service);
    // Of slots and signals only those marked Q_SCRIPTABLE go on the bus; activated(), registered()
    // and the like stay inside the program.
    m_bus.registerObject(kItemPath, this,
                         QDBusConnection::ExportScriptableContents |
                             QDBusConnection::ExportAllProperties);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_bus.isConnected()) {
        m_bus.unregisterObject(kItemPath);
        if (m_menu)
            m_bus.unregisterObject(kMenuPath);
        m_bus.unregisterService(m_service);
    }
}

void StatusNotifierItem::registerWithWatcher()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kWatcher, QStringLiteral("/StatusNotifierWatcher"), kWatcher,
                                       QStringLiteral("RegisterStatusNotifierItem"));
    call << m_service;
    // Doesn't block: an answer that takes over 2 seconds counts as an error and ends in failed().
    // As a child of the item, the pending call goes with it.
    auto* pending = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Set before either signal, so that a slot connected to it already finds isRegistered()
        // right.
        m_registered = !w->isError();
        if (m_registered)
            emit registered();
        else
            emit failed();
    });
}

SniPixmapList StatusNotifierItem::pixmapsOf(const QIcon& icon)
{
    // An icon that can be drawn at any size may list none; it is then drawn at four common ones.
    QList<QSize> sizes = icon.availableSizes();
    if (sizes.isEmpty())
        sizes = {QSize(16, 16), QSize(22, 22), QSize(32, 32), QSize(48, 48)};
    SniPixmapList list;
    for (const QSize& size : sizes) {
        // Makes each pixel one 32-bit value, 0xAARRGGBB, which the copy below relies on.
        const QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        if (image.isNull())
            continue;
        SniPixmap p{image.width(), image.height(), {}};
        // Four bytes a pixel with no padding between rows: 22 x 22 takes 1936.
        p.argb.resize(qsizetype(image.width()) * image.height() * 4);
        auto* out = reinterpret_cast<quint32*>(p.argb.data());
        for (int y = 0; y < image.height(); ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            // The protocol wants network byte order: 0x80FF0000 goes out as 80 FF 00 00 on any
            // machine.
            for (int x = 0; x < image.width(); ++x)
                *out++ = qToBigEndian(line[x]);
        }
        list << p;
    }
    return list;
}

// The key tells icon objects apart, not their looks: a copy of the same QIcon is skipped, while
// one loaded again from the same file is announced.
void StatusNotifierItem::setIcon(const QIcon& icon)
{
    // The host fetches the pictures anew at each NewIcon: only a different picture asks it to.
    if (icon.cacheKey() == m_iconKey)
        return;
    m_iconKey = icon.cacheKey();
    m_pixmaps = pixmapsOf(icon);
    emit NewIcon();
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    emit NewToolTip();
}

SniToolTip StatusNotifierItem::ToolTip() const
{
    // The text goes in as the title; icon name, pictures and the longer description stay empty.
    return {QString(), {}, m_toolTip, QString()};
}

void StatusNotifierItem::setMenu(QMenu* menu)
{
    // The exported menu object is made at the first real menu and then kept; a later null only
    // empties it, and Menu() answers "/" again.
    if (!m_menu && menu) {
        m_menu = new DBusMenu(this);
        m_bus.registerObject(kMenuPath, m_menu, QDBusConnection::ExportAllContents);
    }
    if (m_menu)
        m_menu->setMenu(menu);
}

QDBusObjectPath StatusNotifierItem::Menu() const
{
    // An object path can't be empty on the bus, so "/" stands for no menu.
    return QDBusObjectPath(m_menu && m_menu->menu() ? kMenuPath : QStringLiteral("/"));
}

void StatusNotifierItem::Activate(int, int)
{
    emit activated();
}

void StatusNotifierItem::SecondaryActivate(int, int)
{
    emit secondaryActivated();
}

void StatusNotifierItem::ContextMenu(int, int)
{
    emit contextMenuRequested();
}

void StatusNotifierItem::Scroll(int, const QString&) {}
