#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariant>

// A desktop's tray over the session bus, in small: the StatusNotifierWatcher that items
// register with, and a host that reads them and calls them as a panel would.
class TrayHost : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
public:
    explicit TrayHost(const QDBusConnection& bus);
    ~TrayHost() override;
    // The watcher comes on the bus, with its host; stop() takes both away, as a panel that
    // ends or restarts does.
    bool start();
    void stop();

    QStringList items() const { return m_items; }
    bool hostRegistered() const { return m_running; }
    int protocolVersion() const { return 0; }

    // The one item's property, and a call on it (the item's or its menu's interface).
    QVariant property(const char* name) const;
    QDBusMessage callItem(const char* method, const QVariantList& args = {}) const;
    QDBusMessage callMenu(const char* method, const QVariantList& args = {}) const;
    int newIcons() const { return m_newIcons; }
    // As a panel does: fetch the pictures at each NewIcon.
    void setFetchPictures(bool fetch) { m_fetch = fetch; }
    int picturesFetched() const { return m_fetched; }
    int newToolTips() const { return m_newToolTips; }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service,
                                                 const QDBusMessage& message);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private slots:
    void newIcon();
    void newToolTip() { ++m_newToolTips; }
    void pictures(const QDBusMessage& reply) { m_fetched += !reply.arguments().isEmpty(); }

private:
    QString itemService() const;

    QDBusConnection m_bus;
    QStringList m_items;
    bool m_running = false;
    int m_newIcons = 0;
    int m_newToolTips = 0;
    bool m_fetch = false;
    int m_fetched = 0;
};
