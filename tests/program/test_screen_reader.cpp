// The built program read as a screen reader (Orca) reads it: through AT-SPI,
// with Qt's bridge on, on a private X server and a private session bus with
// AT-SPI's accessibility bus, the windows walked from outside by
// read_accessible_tree.py (python3-pyatspi).
#include "ProgramFixture.h"
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/AccessibilityBus.h"
#include "support/HttpPeer.h"
#include "support/PngPicture.h"
#include "support/PrivateSessionBus.h"
#include "support/X11Display.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using testing_support::AccessibilityBus;
using testing_support::PrivateSessionBus;
using testing_support::X11Windows;
using testing_support::XServer;

namespace {

const QString kMainWindow = QStringLiteral("Brovanta Site Monitor v.1.0");
const QString kLoginDialog = QStringLiteral("Login");
const QString kHomePage = QStringLiteral("http://127.0.0.1:%1").arg(BROVANTA_LOOPBACK_PORT);
const QString kPeriodName = QStringLiteral("Poll period in minutes (0 if disabled):");

// One object as the screen reader reads it.
struct Accessible {
    QString window, role, name, description;
    QStringList states, actions;
    bool focusable() const { return states.contains(QStringLiteral("focusable")); }
};

std::ostream& operator<<(std::ostream& out, const Accessible& a)
{
    return out << a.window.toStdString() << ": " << a.role.toStdString() << " \"" << a.name.toStdString() << "\" ("
               << a.description.toStdString() << ") [" << a.states.join(' ').toStdString() << "]";
}

std::string httpResponse(const std::string& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string pngGraph() { return testing_support::pngBytes(64, 40).toStdString(); }

class ScreenReader : public Program {
protected:
    void SetUp() override
    {
        Program::SetUp();
        ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
        ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
        ASSERT_TRUE(accessibilityBus.isUp()) << "at-spi-bus-launcher did not come up (package at-spi2-core)";
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert("DISPLAY", x.display());
        environment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }

    // Every object on screen in the program's windows, once the windows
    // named `titles` show.
    std::vector<Accessible> read(const QStringList& titles)
    {
        QProcess reader;
        QProcessEnvironment readerEnvironment = QProcessEnvironment::systemEnvironment();
        readerEnvironment.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        readerEnvironment.insert("DISPLAY", x.display());  // never the desktop's own accessibility bus
        reader.setProcessEnvironment(readerEnvironment);
        reader.start(QStringLiteral("/usr/bin/python3"),
                     QStringList{QStringLiteral(BROVANTA_ACCESSIBLE_TREE_READER), QString::number(program.processId())}
                         + titles);
        std::vector<Accessible> found;
        if (!reader.waitForFinished(60000) || reader.exitStatus() != QProcess::NormalExit || reader.exitCode() != 0) {
            ADD_FAILURE() << "the reader failed (" << reader.errorString().toStdString() << ", exit code "
                          << reader.exitCode() << "): " << reader.readAllStandardError().toStdString()
                          << reader.readAllStandardOutput().toStdString();
            return found;
        }
        for (const QJsonValue& value : QJsonDocument::fromJson(reader.readAllStandardOutput()).array()) {
            const QJsonObject object = value.toObject();
            found.push_back({object["window"].toString(), object["role"].toString(), object["name"].toString(),
                             object["description"].toString(), object["states"].toVariant().toStringList(),
                             object["actions"].toVariant().toStringList()});
        }
        return found;
    }

    XServer x;
    X11Windows windows{x.display()};
    PrivateSessionBus bus;
    AccessibilityBus accessibilityBus{bus.address()};
};

}  // namespace

// A first run: no credentials, so the login dialog shows beside the window.
// Every control a user reaches has its name and its true role, the windows
// are a frame and a dialog, and nothing focusable is left unnamed.
TEST_F(ScreenReader, ReadsEachControlOfTheWindowAndTheLoginDialogByItsRoleAndName)
{
    startAndWaitUntilUp();
    ASSERT_TRUE(waitUntil([&] { return windows.isShown(kLoginDialog); })) << "the login dialog did not appear";
    const std::vector<Accessible> objects = read({kMainWindow, kLoginDialog});

    struct Row {
        const QString& window;
        const char* role;
        QString name;
        const char* description;  // nullptr: not looked at
        bool focusable;
        QStringList actions = {};  // those that must be offered
    };
    const Row rows[] = {
        {kMainWindow, "frame", kMainWindow, nullptr, false},
        // The tab widget, whose focus goes to its tab bar; Qt names the bar
        // after the tab shown.
        {kMainWindow, "filler", "", nullptr, true},
        {kMainWindow, "page tab list", "Show Hits/Visitors", nullptr, true},
        {kMainWindow, "page tab", "Show Hits/Visitors", nullptr, true},
        {kMainWindow, "page tab", "Show Pages", nullptr, true},
        {kMainWindow, "image", "Hits and visitors graph", "No graph shown", true},
        {kMainWindow, "link", kHomePage, nullptr, true, {"Press"}},
        {kMainWindow, "text", kPeriodName, nullptr, true},
        {kMainWindow, "spin button", kPeriodName, nullptr, true, {"Increase", "Decrease"}},
        {kMainWindow, "push button", "Increase", nullptr, false},
        {kMainWindow, "push button", "Decrease", nullptr, false},
        {kMainWindow, "push button", "Help", nullptr, true},
        {kMainWindow, "push button", "Refresh Graph", nullptr, true},
        {kMainWindow, "status bar", "", nullptr, false},
        {kMainWindow, "label", "OK", nullptr, false},
        {kMainWindow, "label", "Elapsed: 0 min", nullptr, false},
        {kMainWindow, "label", "Timer ON", nullptr, false},
        {kLoginDialog, "dialog", kLoginDialog, nullptr, false},
        {kLoginDialog, "text", "Brovanta login:", nullptr, true},
        {kLoginDialog, "password text", "Brovanta password:", nullptr, true},
        {kLoginDialog, "push button", "Log In", nullptr, true},
        {kLoginDialog, "push button", "Create an account on 127.0.0.1", nullptr, true},
    };
    const auto matches = [](const Row& row, const Accessible& a) {
        return a.window == row.window && a.role == QLatin1String(row.role) && a.name == row.name
            && a.focusable() == row.focusable;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role + std::string(" \"") + row.name.toStdString() + "\"");
        std::vector<const Accessible*> found;
        for (const Accessible& a : objects)
            if (matches(row, a))
                found.push_back(&a);
        EXPECT_EQ(found.size(), 1u);
        if (found.size() != 1) {
            for (const Accessible& a : objects)
                if (a.window == row.window && a.role == QLatin1String(row.role))
                    ADD_FAILURE() << "read: " << a;
            continue;
        }
        if (row.description) {
            EXPECT_EQ(found[0]->description, QString::fromUtf8(row.description));
        }
        for (const QString& action : row.actions)
            EXPECT_TRUE(found[0]->actions.contains(action)) << action.toStdString() << " on " << *found[0];
    }
    for (const Accessible& a : objects) {
        if (!a.focusable())
            continue;
        EXPECT_TRUE(std::any_of(std::begin(rows), std::end(rows), [&](const Row& row) { return matches(row, a); }))
            << "focusable, but not in the table: " << a;
    }
}

// Signed in, with both graphs loaded: the image no longer says that no graph
// is shown.
TEST_F(ScreenReader, AGraphOnScreenIsNoLongerDescribedAsMissing)
{
    testing_support::HttpPeer service(BROVANTA_LOOPBACK_PORT);
    service.reply(httpResponse("token"));
    service.reply(httpResponse(pngGraph()));
    service.reply(httpResponse(pngGraph()));
    settings::openPlatformSettings()->save({0, 0, 15, "owner", "pw"});
    startAndWaitUntilUp();
    ASSERT_TRUE(service.waitForRequests(3, 20000)) << "the initial load fetches both graphs";

    QString description;
    // The graphs are drawn in the program's own time after their download.
    EXPECT_TRUE(waitUntil([&] {
        for (const Accessible& a : read({kMainWindow}))
            if (a.role == QLatin1String("image"))
                description = a.description;
        return description.isEmpty();
    })) << "still described as: "
        << description.toStdString();
}
