// The tray icon on the desktops people run: as a StatusNotifierItem, the way
// KDE Plasma's and Ubuntu's panels show it, with a stand-in watcher on a
// private session bus playing the panel; and with no notification area at all.
#include "desktop/TrayIcon.h"
#include "support/StatusNotifierWatcher.h"

#include <QAction>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using testing_support::StatusNotifierWatcher;

namespace {

// The icon's picture: opaque colours and a transparent corner, so byte order
// and alpha both show.
QImage iconPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(qRgba(10, 40, 90, 255));
    image.setPixel(0, 0, qRgba(0, 0, 0, 0));
    image.setPixel(5, 1, qRgba(250, 120, 3, 255));
    return image;
}

class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"));
        for (const char* text : {"Show", "Exit"}) {
            QAction* action = menu.addAction(QString::fromLatin1(text));
            QObject::connect(action, &QAction::triggered, [this, text] { triggered.push_back(text); });
        }
    }

    void TearDown() override
    {
        tray.reset();
        watcher.disappear();
    }

    void makeTray()
    {
        tray = std::make_unique<desktop::TrayIcon>(QIcon(QPixmap::fromImage(iconPicture())), QStringLiteral("Brovanta"),
                                                   &menu);
        changes = std::make_unique<QSignalSpy>(tray.get(), &desktop::TrayIcon::notificationAreaChanged);
    }

    // The item the watcher holds, once it holds exactly one.
    QString registeredItem()
    {
        EXPECT_TRUE(watcher.waitForItems(1)) << watcher.registeredItems().join(QLatin1Char(' ')).toStdString();
        return watcher.registeredItems().value(0);
    }

    // Lets the calls the item queued run.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    // Lets events run until the tray has reported `count` changes.
    bool waitForChanges(int count)
    {
        return QTest::qWaitFor([&] { return changes->count() >= count; }, 10000) && changes->count() == count;
    }

    StatusNotifierWatcher watcher{qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")};
    QMenu menu;
    std::vector<std::string> triggered;
    std::unique_ptr<desktop::TrayIcon> tray;
    std::unique_ptr<QSignalSpy> changes;
};

}  // namespace

TEST_F(TrayIcon, RegistersWithTheWatcherShowingItsIconTitleAndMenu)
{
    ASSERT_TRUE(watcher.appear());
    makeTray();
    const QString item = registeredItem();
    ASSERT_FALSE(item.isEmpty());
    EXPECT_TRUE(item.startsWith(QStringLiteral("org.kde.StatusNotifierItem-"))) << item.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return tray->notificationAreaPresent(); }, 10000));

    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("Title")).toString(), QStringLiteral("Brovanta"));
    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("Id")).toString(), QStringLiteral("Brovanta"));
    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("Category")).toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("Status")).toString(), QStringLiteral("Active"));
    EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("ItemIsMenu")), QVariant(false));
    EXPECT_EQ(watcher.icon(item), iconPicture());
    const QList<StatusNotifierWatcher::MenuEntry> entries = watcher.menu(item);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].label, QStringLiteral("Show"));
    EXPECT_EQ(entries[1].label, QStringLiteral("Exit"));
    for (const auto& entry : entries)
        EXPECT_TRUE(entry.enabled && entry.visible);

    // Several entries at once, only the properties asked for: a(ia{sv}).
    const QDBusMessage group =
        watcher.callMenu(item, QStringLiteral("GetGroupProperties"),
                         {QVariant::fromValue(QList<int>{entries[1].id}), QStringList{QStringLiteral("label")}});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage) << group.errorMessage().toStdString();
    const QDBusArgument found = group.arguments().value(0).value<QDBusArgument>();
    QList<QPair<int, QVariantMap>> properties;
    found.beginArray();
    while (!found.atEnd()) {
        QPair<int, QVariantMap> entry;
        found.beginStructure();
        found >> entry.first >> entry.second;
        found.endStructure();
        properties.append(entry);
    }
    found.endArray();
    EXPECT_EQ(properties,
              (QList<QPair<int, QVariantMap>>{
                  {entries[1].id, QVariantMap{{QStringLiteral("label"), QStringLiteral("Exit")}}}}));

    // The tool tip: (icon name, pictures, title, text).
    const QDBusArgument tip = watcher.itemProperty(item, QStringLiteral("ToolTip")).value<QDBusArgument>();
    QString tipIcon;
    QString tipTitle;
    QString tipText;
    tip.beginStructure();
    tip >> tipIcon;
    tip.beginArray();
    while (!tip.atEnd()) {
        tip.beginStructure();
        int width, height;
        QByteArray argb;
        tip >> width >> height >> argb;
        tip.endStructure();
    }
    tip.endArray();
    tip >> tipTitle >> tipText;
    tip.endStructure();
    EXPECT_EQ(tipTitle, QStringLiteral("Brovanta"));
}

namespace {

// An event as a host sends it in EventGroup: (isvu).
struct HostMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};

QDBusArgument& operator<<(QDBusArgument& argument, const HostMenuEvent& event)
{
    argument.beginStructure();
    argument << event.id << event.eventId << event.data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, HostMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(HostMenuEvent)

namespace {

// What a host sends when an entry of the menu is clicked or hovered, alone
// (Event) or in a group (EventGroup), and what the program does.
struct MenuEventCase {
    const char* name;
    bool inAGroup;
    const char* entry;  // the label of the entry; nullptr: an id the menu does not have
    const char* eventId;
    std::vector<std::string> triggered;
    bool refused;  // answered with an error (Event), or the id among the errors (EventGroup)
};

void PrintTo(const MenuEventCase& menuCase, std::ostream* out) { *out << menuCase.name; }

class TrayIconMenuEvent : public TrayIcon, public ::testing::WithParamInterface<MenuEventCase> {};

}  // namespace

TEST_P(TrayIconMenuEvent, TriggersTheEntryClickedOnly)
{
    const MenuEventCase& event = GetParam();
    ASSERT_TRUE(watcher.appear());
    makeTray();
    const QString item = registeredItem();
    int id = 99;
    for (const auto& entry : watcher.menu(item)) {
        if (event.entry && entry.label == QLatin1String(event.entry))
            id = entry.id;
    }
    ASSERT_TRUE(!event.entry || id != 99) << "no entry " << event.entry;

    bool refused = false;
    if (!event.inAGroup) {
        const QDBusMessage reply =
            watcher.callMenu(item, QStringLiteral("Event"),
                             {id, QString::fromLatin1(event.eventId), QVariant::fromValue(QDBusVariant(0)), 0u});
        refused = reply.type() == QDBusMessage::ErrorMessage;
    } else {
        qDBusRegisterMetaType<HostMenuEvent>();
        qDBusRegisterMetaType<QList<HostMenuEvent>>();
        const QList<HostMenuEvent> group{{id, QString::fromLatin1(event.eventId), QDBusVariant(0), 0}};
        const QDBusMessage reply = watcher.callMenu(item, QStringLiteral("EventGroup"), {QVariant::fromValue(group)});
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        refused = qdbus_cast<QList<int>>(reply.arguments().value(0)).contains(id);
    }
    settle();
    EXPECT_EQ(triggered, event.triggered);
    EXPECT_EQ(refused, event.refused);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TrayIconMenuEvent,
    ::testing::Values(MenuEventCase{"a click on Show triggers Show", false, "Show", "clicked", {"Show"}, false},
                      MenuEventCase{"a click on Exit triggers Exit", false, "Exit", "clicked", {"Exit"}, false},
                      MenuEventCase{"a click in a group triggers it", true, "Exit", "clicked", {"Exit"}, false},
                      MenuEventCase{"hovering triggers nothing", false, "Show", "hovered", {}, false},
                      MenuEventCase{"an unknown entry is refused", false, nullptr, "clicked", {}, true},
                      MenuEventCase{"an unknown entry in a group is refused", true, nullptr, "clicked", {}, true}));

// A host that shows only the item asks the program for its own menu, at the
// point where the user pressed; the other activations do nothing.
TEST_F(TrayIcon, ContextMenuOpensTheMenuAtTheHostsPointAndActivationsDoNothing)
{
    ASSERT_TRUE(watcher.appear());
    makeTray();
    const QString item = registeredItem();
    for (const char* method : {"Activate", "Activate", "SecondaryActivate"})
        EXPECT_EQ(watcher.callItem(item, QLatin1String(method), {10, 20}).type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(watcher.callItem(item, QStringLiteral("Scroll"), {120, QStringLiteral("vertical")}).type(),
              QDBusMessage::ReplyMessage);
    settle();
    EXPECT_FALSE(menu.isVisible());

    EXPECT_EQ(watcher.callItem(item, QStringLiteral("ContextMenu"), {300, 400}).type(), QDBusMessage::ReplyMessage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }, 10000));
    EXPECT_EQ(menu.geometry().topLeft(), QPoint(300, 400));
    menu.hide();
    EXPECT_TRUE(triggered.empty());
}

namespace {

// The signals a host hears from a menu, by name.
class SignalRecorder : public QObject {
    Q_OBJECT
public slots:
    void record(const QDBusMessage& message) { names.append(message.member()); }

public:
    QStringList names;
};

}  // namespace

// Hosts follow the menu through its signals: a changed entry, a new one.
TEST_F(TrayIcon, TheExportedMenuFollowsItsActions)
{
    ASSERT_TRUE(watcher.appear());
    makeTray();
    const QString item = registeredItem();
    QDBusConnection host =
        QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("menu-signals"));
    SignalRecorder heard;
    for (const char* name : {"LayoutUpdated", "ItemsPropertiesUpdated"})
        ASSERT_TRUE(host.connect(item, QStringLiteral("/MenuBar"), QStringLiteral("com.canonical.dbusmenu"),
                                 QLatin1String(name), &heard, SLOT(record(QDBusMessage))));

    menu.actions().at(0)->setText(QStringLiteral("Show window"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.names.size() >= 1; }, 10000));
    EXPECT_EQ(heard.names.value(0), QStringLiteral("ItemsPropertiesUpdated"));
    menu.addAction(QStringLiteral("Later"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return heard.names.size() >= 2; }, 10000));
    EXPECT_EQ(heard.names.value(1), QStringLiteral("LayoutUpdated"));
    QStringList labels;
    for (const auto& entry : watcher.menu(item))
        labels.append(entry.label);
    EXPECT_EQ(labels, QStringList({QStringLiteral("Show window"), QStringLiteral("Exit"), QStringLiteral("Later")}));
    QDBusConnection::disconnectFromBus(host.name());
}

// A panel that starts after the program, ends, and starts again (a desktop
// session coming up, a panel restarting): the item registers each time, and
// the tray says when a notification area shows it.
TEST_F(TrayIcon, RegistersWheneverAWatcherComesAndSaysWhenItGoes)
{
    makeTray();
    EXPECT_FALSE(tray->notificationAreaPresent()) << "no watcher, no X11 tray";
    EXPECT_NE(tray->findChild<QSystemTrayIcon*>(), nullptr) << "Qt's icon waits for an X11 tray";

    ASSERT_TRUE(watcher.appear());
    ASSERT_FALSE(registeredItem().isEmpty());
    ASSERT_TRUE(waitForChanges(1));
    EXPECT_EQ(changes->at(0).at(0), QVariant(true));

    watcher.disappear();
    ASSERT_TRUE(waitForChanges(2));
    EXPECT_EQ(changes->at(1).at(0), QVariant(false));
    EXPECT_FALSE(tray->notificationAreaPresent());

    ASSERT_TRUE(watcher.appear());
    EXPECT_FALSE(registeredItem().isEmpty()) << "registered again";
    ASSERT_TRUE(waitForChanges(3));
    EXPECT_EQ(changes->at(2).at(0), QVariant(true));
}

TEST_F(TrayIcon, ErrorsForEntriesTheMenuDoesNotHave)
{
    ASSERT_TRUE(watcher.appear());
    makeTray();
    const QString item = registeredItem();
    EXPECT_EQ(watcher.callMenu(item, QStringLiteral("GetLayout"), {7, -1, QStringList()}).type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(watcher.callMenu(item, QStringLiteral("GetProperty"), {7, QStringLiteral("label")}).type(),
              QDBusMessage::ErrorMessage);
    EXPECT_EQ(watcher.callMenu(item, QStringLiteral("GetProperty"), {1, QStringLiteral("no-such")}).type(),
              QDBusMessage::ErrorMessage);
    const QDBusMessage shown = watcher.callMenu(item, QStringLiteral("GetProperty"), {1, QStringLiteral("label")});
    ASSERT_EQ(shown.type(), QDBusMessage::ReplyMessage) << shown.errorMessage().toStdString();
    EXPECT_EQ(shown.arguments().value(0).value<QDBusVariant>().variant(), QVariant(QStringLiteral("Show")));
    const QDBusMessage group =
        watcher.callMenu(item, QStringLiteral("AboutToShowGroup"), {QVariant::fromValue(QList<int>{0, 1, 9})});
    ASSERT_EQ(group.type(), QDBusMessage::ReplyMessage);
    EXPECT_EQ(qdbus_cast<QList<int>>(group.arguments().value(1)), QList<int>{9});
    EXPECT_EQ(watcher.callMenu(item, QStringLiteral("AboutToShow"), {0}).arguments().value(0), QVariant(false));
}

#include "test_tray_icon.moc"
