#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>

class QDBusServiceWatcher;
class StatusNotifierItem;

// The notification area's one icon: a StatusNotifierItem while a StatusNotifierWatcher is on
// the session bus (also one that comes or comes back later), Qt's tray icon (XEmbed) while
// none is. Never both at once.
class TrayIcon : public QObject
{
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    void setMenu(QMenu* menu);
    // The program's name, for desktops that show one beside the icon.
    void setTitle(const QString& title);
    // Shows the icon: the first add.
    void show();

    bool overBus() const;
    // A StatusNotifierWatcher with a host that shows its items is on the session bus.
    static bool BusTrayAvailable();
    // The icon's place on the screen, where the desktop tells it (XEmbed only).
    QRect geometry() const;
    bool isVisible() const;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);

private:
    void useBus();
    void useXEmbed();
    void watcherGone();

    QIcon m_icon;
    QString m_toolTip;
    QPointer<QMenu> m_menu;
    bool m_shown = false;
    StatusNotifierItem* m_item = nullptr;
    QSystemTrayIcon* m_xembed = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
};
