/*
 * Answers a tray host's questions about a QMenu by walking its live actions, with no copy of their
 * texts or states. The host knows items by number: layoutOf() hands the numbers out as it lists
 * the actions, and the later calls for properties, events and submenus look them up, with 0
 * standing for the menu itself. In the other direction, an event filter on the menu and its
 * submenus sees items change and leads to changed(), which raises the revision and announces it
 * with LayoutUpdated.
 */
#include "DBusMenu.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QTimer>

DBusMenu::DBusMenu(QObject* parent) : QObject(parent)
{
    RegisterDBusTypes();
}

DBusMenu::~DBusMenu() = default;

void DBusMenu::setMenu(QMenu* menu)
{
    if (menu == m_menu)
        return;
    if (m_menu)
        m_menu->removeEventFilter(this);
    m_menu = menu;
    if (menu)
        watch(menu);
    changed();
}

// Goes down through the submenus, as each QMenu receives the events of its own actions only.
// Watching a menu twice does no harm: Qt keeps one entry per filter object.
void DBusMenu::watch(QMenu* menu)
{
    menu->installEventFilter(this);
    for (QAction* a : menu->actions())
        if (a->menu())
            watch(a->menu());
}

bool DBusMenu::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ActionAdded:
        // A submenu that arrives with its action has to be watched from here on, or changes inside
        // it would go unnoticed.
        if (QAction* a = static_cast<QActionEvent*>(event)->action(); a && a->menu())
            watch(a->menu());
        changed();
        break;
    case QEvent::ActionChanged:
    case QEvent::ActionRemoved:
        changed();
        break;
    default:
        break;
    }
    // The filter only looks on; the base class returns false, so the menu still handles the event.
    return QObject::eventFilter(watched, event);
}

void DBusMenu::changed()
{
    // The revision counts each change at once, though the signal waits for the event loop: three
    // changes from 5 give a single LayoutUpdated(8, 0). AboutToShow() relies on this immediate
    // count.
    ++m_revision;
    // Many changes at once (a popup handler setting every item) make one update.
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        emit LayoutUpdated(m_revision, 0);
    });
}

int DBusMenu::idOf(QAction* action)
{
    // Numbers start at 1, so the 0 that value() returns for a missing key means that the action
    // has none yet.
    int id = m_ids.value(action);
    if (!id) {
        id = m_nextId++;
        m_ids.insert(action, id);
        m_actions.insert(id, action);
        // Without this, a new action allocated at the same address would inherit the old number.
        // Numbers are not reused, so a late call from the host cannot reach a different item.
        connect(action, &QObject::destroyed, this, [this, action, id] {
            m_ids.remove(action);
            m_actions.remove(id);
        });
    }
    return id;
}

QAction* DBusMenu::actionOf(int id) const
{
    return m_actions.value(id);
}

QMenu* DBusMenu::menuOf(int id) const
{
    if (id == 0)
        return m_menu;
    QAction* a = actionOf(id);
    return a ? a->menu() : nullptr;
}

QVariantMap DBusMenu::properties(int id, const QStringList& names)
{
    // An unknown id gives an empty map.
    QVariantMap p;
    if (id == 0) {
        p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    } else if (QAction* a = actionOf(id)) {
        if (a->isSeparator()) {
            p.insert(QStringLiteral("type"), QStringLiteral("separator"));
        } else {
            // The menu's mnemonic marks: & becomes _, a literal _ is doubled, && is one &.
            QString label = a->text();
            // The order matters: literal underscores are doubled before & turns into one, and &&
            // is set aside meanwhile as \x01. "A_b && &C" becomes "A__b & _C".
            label.replace(QLatin1Char('_'), QStringLiteral("__"));
            label.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
            label.replace(QLatin1Char('&'), QLatin1Char('_'));
            label.replace(QLatin1Char('\x01'), QLatin1Char('&'));
            p.insert(QStringLiteral("label"), label);
        }
        p.insert(QStringLiteral("enabled"), a->isEnabled());
        p.insert(QStringLiteral("visible"), a->isVisible());
        if (a->isCheckable()) {
            p.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
            p.insert(QStringLiteral("toggle-state"), a->isChecked() ? 1 : 0);
        }
        if (a->menu())
            p.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
    }
    // An empty list of names asks for all properties; otherwise the rest are taken out.
    if (!names.isEmpty())
        for (auto it = p.begin(); it != p.end();)
            it = names.contains(it.key()) ? std::next(it) : p.erase(it);
    return p;
}

DBusMenuLayoutItem DBusMenu::layoutOf(int id, int depth, const QStringList& names)
{
    // A depth of 0 gives the item alone, 1 adds its direct children, and a negative depth stays at
    // -1 to take in the whole tree.
    DBusMenuLayoutItem item{id, properties(id, names), {}};
    if (depth == 0)
        return item;
    if (QMenu* m = menuOf(id))
        for (QAction* a : m->actions())
            item.children << layoutOf(idOf(a), depth < 0 ? -1 : depth - 1, names);
    return item;
}

uint DBusMenu::GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                         DBusMenuLayoutItem& layout)
{
    // QtDBus sends the return value first and the reference parameter after it, so the host
    // receives the revision followed by the layout.
    layout = layoutOf(parentId, recursionDepth, propertyNames);
    return m_revision;
}

DBusMenuItemList DBusMenu::GetGroupProperties(const QList<int>& ids,
                                              const QStringList& propertyNames)
{
    DBusMenuItemList items;
    // Ids that are no longer known are left out of the answer instead of coming back empty.
    for (int id : ids)
        if (id == 0 || actionOf(id))
            items << DBusMenuItem{id, properties(id, propertyNames)};
    return items;
}

QDBusVariant DBusMenu::GetProperty(int id, const QString& name)
{
    return QDBusVariant(properties(id, {name}).value(name));
}

void DBusMenu::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    if (eventId != QLatin1String("clicked"))
        return;
    // The action may be deleted or disabled before the timer fires, so it is held by a QPointer
    // and both are checked again then.
    QPointer<QAction> action = actionOf(id);
    if (!action)
        return;
    QTimer::singleShot(0, this, [action] {
        if (action && action->isEnabled())
            action->trigger();
    });
}

QList<int> DBusMenu::EventGroup(const DBusMenuEventList& events)
{
    QList<int> unknown;
    for (const DBusMenuEvent& e : events) {
        // The root's 0 is no error, though Event() finds no action for it and does nothing.
        if (e.id != 0 && !actionOf(e.id))
            unknown << e.id;
        else
            Event(e.id, e.eventId, e.data, e.timestamp);
    }
    return unknown;
}

bool DBusMenu::AboutToShow(int id)
{
    QMenu* m = menuOf(id);
    if (!m)
        return false;
    // Handlers of aboutToShow that alter items raise the revision through the event filter before
    // emit returns, so comparing the two values tells the host whether to fetch the layout again.
    const uint before = m_revision;
    emit m->aboutToShow();
    return m_revision != before;
}

QList<int> DBusMenu::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    QList<int> updates;
    for (int id : ids) {
        // An id without a submenu is reported as an error; one whose menu did not change appears
        // in neither list.
        if (!menuOf(id))
            idErrors << id;
        else if (AboutToShow(id))
            updates << id;
    }
    return updates;
}
