/*
 * Plays the watcher side of the StatusNotifierItem protocol on a D-Bus connection of its own, and
 * the host's side when a test looks at an item. The constructor exports the object at
 * /StatusNotifierWatcher, but the well-known name is only taken by appear(), so items can see the
 * watcher come and go. Registered items are kept in items_ in order, and a service watcher drops
 * each one whose owner leaves the bus. The query methods make blocking calls that keep the event
 * loop running, so an item served by the same process can answer; callMenu first reads the item's
 * Menu property to find the menu's path, and menu() and clickMenuEntry() build on it.
 */
#include "support/StatusNotifierWatcher.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QtEndian>

namespace testing_support {

namespace {

const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");
// Numbers each connection's name, because QDBusConnection hands back the existing connection when
// a name is reused, so two watchers in one run would otherwise share one.
int watchersMade = 0;

}  // namespace

// itemOwners_ starts with no service and reports only unregistrations; a service is added to it as
// each item registers.
StatusNotifierWatcher::StatusNotifierWatcher(const QString& busAddress)
    : connection_(QDBusConnection::connectToBus(busAddress, QStringLiteral("stand-in-watcher-%1").arg(++watchersMade))),
      itemOwners_(QString(), connection_, QDBusServiceWatcher::WatchForUnregistration)
{
    // The trailing QDBusMessage parameter of RegisterStatusNotifierItem is filled in by QtDBus and
    // is not part of the exported signature.
    connection_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                               QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                                   | QDBusConnection::ExportAllProperties);
    // The signal is emitted only if the service was still listed, since disappear() may have
    // cleared the list already; the name then stops being watched, so a later registration under
    // it starts afresh.
    connect(&itemOwners_, &QDBusServiceWatcher::serviceUnregistered, this, [this](const QString& service) {
        if (items_.removeAll(service) > 0)
            emit StatusNotifierItemUnregistered(service);
        itemOwners_.removeWatchedService(service);
    });
}

// Closing the private connection also makes the bus release the watcher name that the connection
// held.
StatusNotifierWatcher::~StatusNotifierWatcher() { QDBusConnection::disconnectFromBus(connection_.name()); }

// Fails both when the bus address could not be reached and when another connection already owns
// the name.
bool StatusNotifierWatcher::appear() { return connection_.isConnected() && connection_.registerService(kWatcherName); }

void StatusNotifierWatcher::disappear()
{
    // The services stay watched in itemOwners_, so a later unregistration is still handled but
    // emits nothing, because the list no longer holds them.
    connection_.unregisterService(kWatcherName);
    items_.clear();
}

bool StatusNotifierWatcher::waitForItems(int count, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Needs exactly count, so it also waits for items to leave: with count 1 and two items listed,
    // it returns only once one is gone.
    while (items_.size() != count) {
        if (deadline.hasExpired())
            return false;
        // Runs queued events for up to 20 ms, so calls from items to this object are served, then
        // sleeps briefly before checking again.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void StatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage&)
{
    // A second registration of the same service is ignored, so the list never holds duplicates and
    // the signal is not emitted again.
    if (items_.contains(service))
        return;
    items_.append(service);
    itemOwners_.addWatchedService(service);
    emit StatusNotifierItemRegistered(service);
}

// Host registration is accepted and ignored; isHostRegistered reports a host regardless.
void StatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}

QDBusMessage StatusNotifierWatcher::callItem(const QString& item, const QString& method, const QVariantList& arguments)
{
    QDBusMessage call = QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                                       QStringLiteral("org.kde.StatusNotifierItem"), method);
    call.setArguments(arguments);
    // BlockWithGui waits up to 10 seconds while events keep running, so an item in this process
    // can reply; a failure comes back as an error message rather than an exception.
    return connection_.call(call, QDBus::BlockWithGui, 10000);
}

QVariant StatusNotifierWatcher::itemProperty(const QString& item, const QString& name)
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(item, QStringLiteral("/StatusNotifierItem"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.kde.StatusNotifierItem"), name});
    const QDBusMessage reply = connection_.call(call, QDBus::BlockWithGui, 10000);
    // Properties.Get wraps its value in a variant, which is unwrapped below; an error reply or one
    // without arguments gives an invalid QVariant.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return reply.arguments().constFirst().value<QDBusVariant>().variant();
}

QDBusMessage StatusNotifierWatcher::callMenu(const QString& item, const QString& method, const QVariantList& arguments)
{
    // If the Menu property cannot be read, this path is empty.
    const QString menuPath = itemProperty(item, QStringLiteral("Menu")).value<QDBusObjectPath>().path();
    QDBusMessage call =
        QDBusMessage::createMethodCall(item, menuPath, QStringLiteral("com.canonical.dbusmenu"), method);
    call.setArguments(arguments);
    return connection_.call(call, QDBus::BlockWithGui, 10000);
}

QImage StatusNotifierWatcher::icon(const QString& item)
{
    // a(iiay): pictures of the icon, ARGB32 in network byte order.
    const QDBusArgument pixmaps = itemProperty(item, QStringLiteral("IconPixmap")).value<QDBusArgument>();
    // Starts null with width 0, so the first valid picture replaces it; with no valid picture the
    // result stays null.
    QImage largest;
    pixmaps.beginArray();
    while (!pixmaps.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray argb;
        pixmaps.beginStructure();
        pixmaps >> width >> height >> argb;
        pixmaps.endStructure();
        // Keeps only the widest picture whose byte count matches its size: for 16x16, then 32x32,
        // then 24x24, the 32x32 one wins, and a 10x10 picture of 399 bytes is skipped because it
        // needs 10*10*4 = 400.
        if (argb.size() != width * height * 4 || width <= largest.width())
            continue;
        largest = QImage(width, height, QImage::Format_ARGB32);
        // Each pixel is four bytes read as one big-endian 32-bit value, which gives the ARGB value
        // that Format_ARGB32 stores.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                largest.setPixel(x, y, qFromBigEndian<quint32>(argb.constData() + 4 * (y * width + x)));
        }
    }
    pixmaps.endArray();
    return largest;
}

// Asks for the layout from the root (id 0) at every depth (-1), with an empty list meaning all
// properties.
QList<StatusNotifierWatcher::MenuEntry> StatusNotifierWatcher::menu(const QString& item)
{
    // (u(ia{sv}av)): the revision, then the root with its children in variants.
    const QDBusMessage reply = callMenu(item, QStringLiteral("GetLayout"), {0, -1, QStringList()});
    QList<MenuEntry> entries;
    // A reply must carry exactly the revision and the layout; anything else gives an empty list.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2)
        return entries;
    const QDBusArgument root = reply.arguments().at(1).value<QDBusArgument>();
    int rootId = -1;
    QVariantMap rootProperties;
    root.beginStructure();
    root >> rootId >> rootProperties;
    // Only the root's direct children are read: each is a variant that holds its own structure,
    // and that entry's own children are left unread by ending the structure early.
    root.beginArray();
    while (!root.atEnd()) {
        QDBusVariant child;
        root >> child;
        const QDBusArgument entry = child.variant().value<QDBusArgument>();
        int id = 0;
        QVariantMap properties;
        entry.beginStructure();
        entry >> id >> properties;
        entry.endStructure();
        // A missing label reads as an empty string; missing enabled or visible properties count as
        // true.
        entries.append({id, properties.value(QStringLiteral("label")).toString(),
                        properties.value(QStringLiteral("enabled"), true).toBool(),
                        properties.value(QStringLiteral("visible"), true).toBool()});
    }
    root.endArray();
    root.endStructure();
    return entries;
}

bool StatusNotifierWatcher::clickMenuEntry(const QString& item, const QString& label)
{
    for (const MenuEntry& entry : menu(item)) {
        // The first visible entry with exactly this label is clicked; hidden entries with the same
        // label are passed over, and the enabled flag is not checked.
        if (entry.label == label && entry.visible) {
            // The trailing 0u makes the time stamp an unsigned 32-bit value, as the dbusmenu Event
            // signature requires.
            const QDBusMessage reply =
                callMenu(item, QStringLiteral("Event"),
                         {entry.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
            return reply.type() == QDBusMessage::ReplyMessage;
        }
    }
    return false;
}

}  // namespace testing_support
