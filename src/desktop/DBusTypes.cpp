/*
 * Teaches QtDBus to write and read the tray's and the menu's structures. RegisterDBusTypes() ties
 * each type to its pair of stream operators, and QtDBus calls these whenever such a value is sent
 * or fetched from a message. Each pair must name the same fields in the same order, since the
 * order is the wire format and the other side checks it by signature only.
 */
#include "DBusTypes.h"

#include <QDBusMetaType>

void RegisterDBusTypes()
{
    // The static's initialiser runs once, even with several threads calling, so each user of the
    // types can call this freely.
    static const bool registered = [] {
        // Registration derives a type's D-Bus signature by running its operator<<, so the
        // operators must write the same shape whatever the value holds. List types are registered
        // separately from their elements.
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        return true;
    }();
    Q_UNUSED(registered);
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniPixmap& v)
{
    arg.beginStructure();
    // The pixels go as one byte array that carries its own length; at four bytes a pixel, 22 by 22
    // makes 1936 bytes.
    arg << v.width << v.height << v.argb;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniPixmap& v)
{
    arg.beginStructure();
    arg >> v.width >> v.height >> v.argb;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const SniToolTip& v)
{
    arg.beginStructure();
    // Qt's own list operator writes the pictures, opening the array and calling the SniPixmap
    // operator for each.
    arg << v.iconName << v.pixmaps << v.title << v.text;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, SniToolTip& v)
{
    arg.beginStructure();
    arg >> v.iconName >> v.pixmaps >> v.title >> v.text;
    arg.endStructure();
    return arg;
}

// A D-Bus signature cannot contain itself, so a nested item has to be hidden in a variant. Sending
// the variant brings QtDBus back to this operator for the child, and the recursion ends at items
// with no children. These still write an empty array, which keeps the signature (ia{sv}av) for
// every item.
QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuLayoutItem& v)
{
    arg.beginStructure();
    arg << v.id << v.properties;
    // Children travel as variants, each holding a layout item.
    arg.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const DBusMenuLayoutItem& child : v.children)
        arg << QDBusVariant(QVariant::fromValue(child));
    arg.endArray();
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuLayoutItem& v)
{
    arg.beginStructure();
    arg >> v.id >> v.properties;
    // The target may hold children from an earlier use, and the loop only appends.
    v.children.clear();
    arg.beginArray();
    while (!arg.atEnd()) {
        QDBusVariant child;
        arg >> child;
        // QtDBus leaves a structure inside a variant undecoded, as a QDBusArgument; the cast runs
        // this same operator on it, one level deeper.
        v.children << qdbus_cast<DBusMenuLayoutItem>(child.variant().value<QDBusArgument>());
    }
    arg.endArray();
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItem& v)
{
    arg.beginStructure();
    // The property map travels as a{sv}: Qt wraps each value in a variant, so texts, numbers and
    // booleans can stand side by side.
    arg << v.id << v.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItem& v)
{
    arg.beginStructure();
    arg >> v.id >> v.properties;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuItemKeys& v)
{
    arg.beginStructure();
    // Only the names travel here, as an array of strings, since removed properties have no value
    // to send.
    arg << v.id << v.names;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuItemKeys& v)
{
    arg.beginStructure();
    arg >> v.id >> v.names;
    arg.endStructure();
    return arg;
}

QDBusArgument& operator<<(QDBusArgument& arg, const DBusMenuEvent& v)
{
    arg.beginStructure();
    // The data stays a QDBusVariant, which gives the fixed signature v whatever type an event
    // carries.
    arg << v.id << v.eventId << v.data << v.timestamp;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, DBusMenuEvent& v)
{
    arg.beginStructure();
    // The variant is taken off unopened, so an event with an unexpected kind of data still reads
    // through to its timestamp.
    arg >> v.id >> v.eventId >> v.data >> v.timestamp;
    arg.endStructure();
    return arg;
}
