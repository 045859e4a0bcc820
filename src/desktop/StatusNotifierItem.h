#pragma once

#include "DBusTypes.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QIcon>
#include <QObject>

class DBusMenu;
class QMenu;

// A tray icon over the session bus (org.kde.StatusNotifierItem), the way GNOME's AppIndicator,
// KDE Plasma and the Wayland desktops keep their trays: the item is a service of its own that
// registers with the desktop's StatusNotifierWatcher; the host fetches its pictures, tooltip
// and menu, and calls back when the user clicks.
class StatusNotifierItem : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ Category)
    Q_PROPERTY(QString Id READ Id)
    Q_PROPERTY(QString Title READ Title)
    Q_PROPERTY(QString Status READ Status)
    Q_PROPERTY(int WindowId READ WindowId)
    Q_PROPERTY(QString IconName READ Empty)
    Q_PROPERTY(SniPixmapList IconPixmap READ IconPixmap)
    Q_PROPERTY(QString OverlayIconName READ Empty)
    Q_PROPERTY(SniPixmapList OverlayIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionIconName READ Empty)
    Q_PROPERTY(SniPixmapList AttentionIconPixmap READ NoPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ Empty)
    Q_PROPERTY(SniToolTip ToolTip READ ToolTip)
    Q_PROPERTY(bool ItemIsMenu READ ItemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ Menu)
public:
    static const QString kWatcher;

    // Made on a connected bus; the menu, when set, is exported beside the item.
    StatusNotifierItem(const QDBusConnection& bus, const QString& id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Asks the watcher to take the item; registered() or failed() tells how it went.
    void registerWithWatcher();
    bool isRegistered() const { return m_registered; }
    void setUnregistered() { m_registered = false; }

    void setIcon(const QIcon& icon);
    void setToolTip(const QString& text);
    void setMenu(QMenu* menu);
    // The name the desktop shows for the item; its id until set.
    void setTitle(const QString& title) { m_title = title; }

    // The pictures as the host receives them.
    static SniPixmapList pixmapsOf(const QIcon& icon);

    QString Category() const { return QStringLiteral("ApplicationStatus"); }
    QString Id() const { return m_id; }
    QString Title() const { return m_title.isEmpty() ? m_id : m_title; }
    QString Status() const { return QStringLiteral("Active"); }
    int WindowId() const { return 0; }
    QString Empty() const { return {}; }
    SniPixmapList IconPixmap() const { return m_pixmaps; }
    SniPixmapList NoPixmaps() const { return {}; }
    SniToolTip ToolTip() const;
    bool ItemIsMenu() const { return false; }
    QDBusObjectPath Menu() const;

public slots:
    Q_SCRIPTABLE void Activate(int x, int y);
    Q_SCRIPTABLE void SecondaryActivate(int x, int y);
    Q_SCRIPTABLE void ContextMenu(int x, int y);
    Q_SCRIPTABLE void Scroll(int delta, const QString& orientation);

signals:
    Q_SCRIPTABLE void NewTitle();
    Q_SCRIPTABLE void NewIcon();
    Q_SCRIPTABLE void NewAttentionIcon();
    Q_SCRIPTABLE void NewOverlayIcon();
    Q_SCRIPTABLE void NewToolTip();
    Q_SCRIPTABLE void NewStatus(const QString& status);

    // For the notification area: what the user did.
    void activated();
    void secondaryActivated();
    void contextMenuRequested();
    void registered();
    void failed();

private:
    QDBusConnection m_bus;
    QString m_id;
    QString m_service;
    QString m_title;
    bool m_registered = false;
    qint64 m_iconKey = 0;
    SniPixmapList m_pixmaps;
    QString m_toolTip;
    DBusMenu* m_menu = nullptr;
};
