// The D-Bus types of the StatusNotifierItem and com.canonical.dbusmenu
// protocols (icon pictures, tool tip, menu layout, item properties and
// events) and how Qt D-Bus writes and reads each of them.
#pragma once

#include <QByteArray>
#include <QDBusArgument>
#include <QDBusVariant>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QIcon;

namespace desktop::sni {

// (iiay): a picture of the icon, ARGB32 in network byte order.
struct IconPixmap {
    int width = 0;
    int height = 0;
    QByteArray argb;
};

// (sa(iiay)ss): icon name, icon pictures, title, text.
struct ToolTip {
    QString iconName;
    QList<IconPixmap> pixmaps;
    QString title;
    QString text;
};

// (ia{sv}av): a menu item, its properties and its children (each in a variant).
struct MenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<MenuLayoutItem> children;
};

// (ia{sv}) and (ias): properties of an item, changed or removed.
struct MenuItemProperties {
    int id = 0;
    QVariantMap properties;
};
struct MenuItemPropertyNames {
    int id = 0;
    QStringList names;
};

// (isvu): an event on an item ("clicked", "hovered", ...).
struct MenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IconPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, IconPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const ToolTip& tip);
const QDBusArgument& operator>>(const QDBusArgument& argument, ToolTip& tip);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemProperties& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemProperties& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuItemPropertyNames& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuItemPropertyNames& item);
QDBusArgument& operator<<(QDBusArgument& argument, const MenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, MenuEvent& event);

// Makes the types known to Qt D-Bus, once per process; before the first
// object that uses them is exported.
void registerTypes();

// The icon's pictures at the sizes it has (32 x 32 for a scalable one).
QList<IconPixmap> pixmapsOf(const QIcon& icon);

}  // namespace desktop::sni

Q_DECLARE_METATYPE(desktop::sni::IconPixmap)
Q_DECLARE_METATYPE(desktop::sni::ToolTip)
Q_DECLARE_METATYPE(desktop::sni::MenuLayoutItem)
Q_DECLARE_METATYPE(desktop::sni::MenuItemProperties)
Q_DECLARE_METATYPE(desktop::sni::MenuItemPropertyNames)
Q_DECLARE_METATYPE(desktop::sni::MenuEvent)
