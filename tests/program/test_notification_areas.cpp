// The built program on an X11 display with each kind of notification area
// people have: a StatusNotifierItem watcher (KDE Plasma, Ubuntu's desktop;
// played by a stand-in on a private session bus), an X11 tray (trayer), or
// none at all (plain GNOME); and with one appearing and going while it runs.
// The tests close the window as its close button does, and use its tray menu
// as the panel does.
#include "ProgramFixture.h"
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/PrivateSessionBus.h"
#include "support/StatusNotifierWatcher.h"
#include "support/X11Display.h"

#include <QImage>

using testing_support::PrivateSessionBus;
using testing_support::StatusNotifierWatcher;
using testing_support::X11Windows;
using testing_support::XServer;

namespace {

const QString kMainWindow = QStringLiteral("Brovanta Site Monitor v.1.0");

// An X11 tray (a panel of its own) for as long as the object lives.
class X11Tray {
public:
    explicit X11Tray(const QString& display)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), display);
        tray_.setProcessEnvironment(environment);
        tray_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tray_.start(QStringLiteral("trayer"),
                    {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                     QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("pixel"),
                     QStringLiteral("--width"), QStringLiteral("100"), QStringLiteral("--height"),
                     QStringLiteral("32")});
        tray_.waitForStarted(10000);
    }
    ~X11Tray() { end(); }
    void end()
    {
        tray_.terminate();
        tray_.waitForFinished(5000);
    }

private:
    QProcess tray_;
};

class NotificationAreas : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", x.display());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        // On screen, so the position saved is the one stored.
        settings::openPlatformSettings()->save({40, 60, 25, "", ""});
    }

    void startUntilTheWindowShows()
    {
        startAndWaitUntilUp();
        ASSERT_TRUE(waitUntil([&] { return windows.isShown(kMainWindow); })) << "the window did not appear";
    }

    // Closes the window as its close button does.
    void closeTheWindow() { ASSERT_TRUE(windows.requestClose(kMainWindow)); }

    bool windowHides()
    {
        return waitUntil([&] { return !windows.isShown(kMainWindow); });
    }

    // The item the watcher took in, once the program has heard so: a call
    // made after the watcher's answer is answered after the program read it.
    QString itemTakenIn()
    {
        EXPECT_TRUE(watcher.waitForItems(1))
            << "registered: " << watcher.registeredItems().join(QLatin1Char(' ')).toStdString();
        const QString item = watcher.registeredItems().value(0);
        EXPECT_EQ(watcher.itemProperty(item, QStringLiteral("Title")).toString(), QStringLiteral("Brovanta"));
        return item;
    }

    void expectSavedAndEnded()
    {
        ASSERT_TRUE(endsNormally()) << program.readAllStandardError().toStdString();
        const settings::LoadOutcome loaded = settings::openPlatformSettings()->load();
        ASSERT_TRUE(loaded.values);
        EXPECT_EQ(loaded.values->windowTop, 40);
        EXPECT_EQ(loaded.values->windowLeft, 60);
        EXPECT_EQ(loaded.values->pollMinutes, 25);
    }

    XServer x;
    X11Windows windows{x.display()};
    PrivateSessionBus bus;
    StatusNotifierWatcher watcher{bus.address()};
};

}  // namespace

TEST_F(NotificationAreas, AWatcherShowsTheItemWhoseMenuShowsAndExits)
{
    ASSERT_TRUE(watcher.appear());
    startUntilTheWindowShows();
    const QString item = itemTakenIn();
    watcher.waitForItems(2, 1000);  // a second item, had Qt registered one of its own, is in by now
    ASSERT_EQ(watcher.registeredItems().size(), 1) << "one item: Qt's own registers none beside it";
    // Transparent pixels compare equal whatever colour they hide.
    EXPECT_EQ(watcher.icon(item).convertToFormat(QImage::Format_ARGB32_Premultiplied),
              QImage(QStringLiteral(BROVANTA_ICON)).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    QStringList labels;
    for (const auto& entry : watcher.menu(item))
        labels.append(entry.label);
    EXPECT_EQ(labels, QStringList({QStringLiteral("Show"), QStringLiteral("Exit")}));

    closeTheWindow();
    ASSERT_TRUE(windowHides());
    EXPECT_EQ(program.state(), QProcess::Running) << "closing only hides";
    ASSERT_TRUE(watcher.clickMenuEntry(item, QStringLiteral("Show")));
    EXPECT_TRUE(waitUntil([&] { return windows.isShown(kMainWindow); })) << "Show brings the window back";

    ASSERT_TRUE(watcher.clickMenuEntry(item, QStringLiteral("Exit")));
    expectSavedAndEnded();
}

TEST_F(NotificationAreas, WithoutAnyClosingSavesAndEnds)
{
    startUntilTheWindowShows();
    closeTheWindow();
    expectSavedAndEnded();
}

// A panel that starts after the program (a session still coming up), and
// ends while the window is hidden in it.
TEST_F(NotificationAreas, AWatcherThatComesLaterTakesTheItemAndOneThatGoesGivesTheWindowBack)
{
    startUntilTheWindowShows();
    ASSERT_TRUE(watcher.appear());
    ASSERT_FALSE(itemTakenIn().isEmpty());
    closeTheWindow();
    ASSERT_TRUE(windowHides());
    EXPECT_EQ(program.state(), QProcess::Running) << "closing only hides";

    watcher.disappear();
    EXPECT_TRUE(waitUntil([&] { return windows.isShown(kMainWindow); })) << "the hidden window comes back";
    closeTheWindow();
    expectSavedAndEnded();
}

TEST_F(NotificationAreas, AnX11TrayHoldsTheIconWhileItRuns)
{
    for (bool trayFirst : {true, false}) {
        SCOPED_TRACE(trayFirst ? "the tray started first" : "the tray started after the program");
        std::unique_ptr<X11Tray> tray;
        if (trayFirst)
            tray = std::make_unique<X11Tray>(x.display());
        startUntilTheWindowShows();
        if (!trayFirst)
            tray = std::make_unique<X11Tray>(x.display());
        // The icon shows in the tray once the program has seen it: until
        // then, closing would end the program.
        ASSERT_TRUE(waitUntil([&] { return windows.isShown(QStringLiteral("Brovanta")); }))
            << "the icon did not join the tray";
        closeTheWindow();
        ASSERT_TRUE(windowHides());
        EXPECT_EQ(program.state(), QProcess::Running) << "closing only hides";

        tray->end();
        EXPECT_TRUE(waitUntil([&] { return windows.isShown(kMainWindow); })) << "the hidden window comes back";
        closeTheWindow();
        expectSavedAndEnded();
    }
}
