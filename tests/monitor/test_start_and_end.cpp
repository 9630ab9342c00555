// Start-up, the links, the tray's Show, and the end of the program.
#include "MonitorFixture.h"
#include "settings/PasswordProtection.h"
#include "settings/PlatformSettings.h"
#ifndef _WIN32
#include "settings/posix/FileSystem.h"
#include "settings/posix/PrivateFileWriter.h"
#include "settings/posix/RegistryFileKey.h"
#include "support/FileHelpers.h"

#include <sys/stat.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <ostream>

using namespace testing_support;

class StartAndEnd : public MonitorTest {};

TEST_F(StartAndEnd, AFirstRunPlacesTheWindowAtTheOriginAndPollsEvery15Minutes)
{
    start();
    EXPECT_EQ(view.position, QPoint(0, 0));
    EXPECT_EQ(view.periodText, QStringLiteral("15"));
    EXPECT_EQ(view.polling, true);
    EXPECT_TRUE(view.visible);
    EXPECT_FALSE(view.dialogVisible) << "the initial load waits for the first paint";
    EXPECT_TRUE(view.messages.empty());
    // No credentials: the initial load asks for nothing and shows the dialog.
    handle([&] { monitor->windowPainted(); });
    EXPECT_TRUE(service.calls.empty());
    EXPECT_TRUE(view.dialogVisible);
}

TEST_F(StartAndEnd, TheStoredPositionAndPeriodAreUsed)
{
    startWith({80, -1200, 30, "owner", "pw"});
    EXPECT_EQ(view.position, QPoint(-1200, 80));
    EXPECT_EQ(view.periodText, QStringLiteral("30"));
}

// Where the only network is loopback the warning opens as the window shows,
// and the first paint starts the initial load while it is open: the graphs
// that load shows stay when the warning is closed, and the pages view, which
// shows one, is rightly not reported missing later.
TEST_F(StartAndEnd, WithoutANetworkTheWarningComesAsTheWindowShowsAndTheFirstLoadKeepsItsGraphs)
{
    desktop.networkConnected = false;
    view.showGraph(GraphTab::Pages, QImage(10, 10, QImage::Format_RGB32));
    bool clearedWhenShown = false;
    view.onWindowShown = [&] {
        clearedWhenShown = !view.showsGraph(GraphTab::Pages);
        monitor->checkConnectivity();
    };
    startWith({0, 0, 1, "owner", "pw"});
    EXPECT_TRUE(clearedWhenShown) << "start-up clears the graphs before the window shows";
    ASSERT_EQ(view.messageKinds(), std::vector<MessageKind>{MessageKind::NoConnection});

    service.answerToken("token-1");
    service.answerGraph(pngGraph(64));
    service.answerGraph(pngGraph(32));
    handle([&] { monitor->windowPainted(); });
    ASSERT_TRUE(view.messageOpen()) << "the warning is still open";
    closeMessage();
    EXPECT_EQ(view.graphWidth(GraphTab::Hits), 64);
    EXPECT_EQ(view.graphWidth(GraphTab::Pages), 32);

    monitor->turnTab(GraphTab::Pages);
    service.answerGraph(std::nullopt);
    service.answerGraph(std::nullopt);
    handle([&] { desktop.clock.advance(kMinute); });
    EXPECT_EQ(view.messages.size(), 1u) << "the pages view still shows its graph: nothing is missing";
    EXPECT_EQ(view.graphWidth(GraphTab::Pages), 32);
}

// A machine that starts the program before its network is up: the warning
// stays open past the first poll, which finds no token and shows the dialog.
TEST_F(StartAndEnd, APollWhileTheStartUpWarningIsOpenShowsTheLoginDialog)
{
    desktop.networkConnected = false;
    startWith({0, 0, 1, "owner", "pw"});
    ASSERT_TRUE(view.messageOpen());
    handle([&] { desktop.clock.advance(kMinute); });
    EXPECT_TRUE(view.dialogVisible);
    EXPECT_EQ(view.messages.size(), 1u) << "the first refusal is silent";
    EXPECT_TRUE(service.calls.empty());
}

TEST_F(StartAndEnd, CloseIsRefusedAndHidesUntilExitThenSavesTheCurrentPosition)
{
    startWith({0, 0, 25, "owner", "s3cret"});
    EXPECT_FALSE(monitor->closeRequested());
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(saved().windowLeft, 0) << "closing to the tray saves nothing";

    view.position = QPoint(-1200, 80);  // the user moved the window
    handle([&] { monitor->exitProgram(); });
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowLeft, -1200);
    EXPECT_EQ(saved().windowTop, 80);
    EXPECT_EQ(saved().pollMinutes, 25);
    EXPECT_EQ(saved().login, "owner");
    EXPECT_EQ(saved().password, "s3cret");
}

// Where no notification area shows the tray icon (plain GNOME), a hidden
// window could never be brought back: closing is Exit there, a failed save
// included (reported, and the window stays so it can be closed again).
struct ClosingCase {
    const char* name;
    bool notificationArea;
    bool saveFails;
    int ended;
    bool visibleAfter;
    bool saved;
};

void PrintTo(const ClosingCase& closing, std::ostream* out) { *out << closing.name; }

class Closing : public MonitorTest, public ::testing::WithParamInterface<ClosingCase> {};

TEST_P(Closing, HidesOrExitsAsTheNotificationAreaAllows)
{
    const ClosingCase& closing = GetParam();
#ifdef _WIN32
    if (closing.saveFails)
        GTEST_SKIP() << "the save is made to fail through the Linux settings folder";
#endif
    notificationArea = closing.notificationArea;
    startWith({0, 0, 25, "owner", "pw"});
    if (closing.saveFails) {
        // The password's protection key cannot be made: its data folder is a plain file.
        QDir(settingsHome.path() + "/data").removeRecursively();
        QFile blocker(settingsHome.path() + "/data");
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    view.position = QPoint(33, 44);  // the user moved the window

    handle([&] { monitor->closeRequested(); });
    EXPECT_EQ(desktop.programEnded, closing.ended);
    EXPECT_EQ(view.visible, closing.visibleAfter);
    EXPECT_EQ(saved().windowLeft, closing.saved ? 33 : 0);
    EXPECT_EQ(saved().windowTop, closing.saved ? 44 : 0);
    if (closing.saveFails) {
        ASSERT_EQ(view.messages.size(), 1u);
        EXPECT_EQ(view.messages[0].kind, MessageKind::Failure);
        EXPECT_EQ(view.messages[0].detail, QStringLiteral("Failed to set data for 'password'"));
        ASSERT_TRUE(QFile::remove(settingsHome.path() + "/data"));
        handle([&] { monitor->closeRequested(); });
        EXPECT_EQ(desktop.programEnded, 1) << "closed again once the save can be made";
        EXPECT_EQ(saved().password, "pw");
    } else {
        EXPECT_TRUE(view.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Closing,
                         ::testing::Values(ClosingCase{"with a notification area: hidden", true, false, 0, false,
                                                       false},
                                           ClosingCase{"without one: saved and ended", false, false, 1, false, true},
                                           ClosingCase{"without one, the save failing: reported, shown again", false,
                                                       true, 0, true, false}));

// A panel that starts after the program and ends again while the program runs.
TEST_F(StartAndEnd, ClosingFollowsTheNotificationAreaAsItComesAndGoes)
{
    notificationArea = false;
    start();
    handle([&] { monitor->notificationAreaChanged(true); });
    EXPECT_FALSE(monitor->closeRequested());
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(desktop.programEnded, 0);

    handle([&] { monitor->notificationAreaChanged(false); });
    EXPECT_TRUE(view.visible) << "the window hidden in the area that went away comes back";
    view.position = QPoint(33, 44);
    EXPECT_TRUE(monitor->closeRequested());
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowLeft, 33);
    EXPECT_EQ(saved().windowTop, 44);
}

// The window tells of the notification area before start-up: nothing is shown
// before start-up shows the window.
TEST_F(StartAndEnd, TheNotificationAreaGoingAwayBeforeStartUpShowsNothing)
{
    monitor = std::make_unique<monitor::Monitor>(
        monitor::Environment{service, desktop, *settingsStore, installedHelpPage}, view);
    monitor->notificationAreaChanged(true);
    monitor->notificationAreaChanged(false);
    EXPECT_FALSE(view.visible);
}

// Wayland tells no program where its windows are (Qt makes a position up):
// the stored one is saved again, at Exit and at the end of the session.
TEST_F(StartAndEnd, WhereTheDesktopDoesNotTellThePositionTheStoredOneIsKept)
{
    for (bool atExit : {true, false}) {
        SCOPED_TRACE(atExit ? "Exit" : "end of the session");
        view.positionKnown = false;
        startWith({100, 50, 25, "owner", "pw"});
        view.position = QPoint(-3, -30);  // what the platform makes up
        if (atExit)
            handle([&] { monitor->exitProgram(); });
        else
            monitor->endSession();
        EXPECT_EQ(saved().windowTop, 100);
        EXPECT_EQ(saved().windowLeft, 50);
        EXPECT_EQ(saved().pollMinutes, 25);
    }
}

TEST_F(StartAndEnd, PollingSwitchedOffStillSavesTheLastPeriod)
{
    start();
    view.typePeriod(QStringLiteral("0"));
    handle([&] { monitor->exitProgram(); });
    EXPECT_EQ(saved().pollMinutes, 15);
}

TEST_F(StartAndEnd, TheEndOfTheSessionSavesLikeExitAndEnds)
{
    start();
    view.position = QPoint(33, 44);
    monitor->endSession();
    EXPECT_FALSE(view.visible);
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowLeft, 33);
    EXPECT_EQ(saved().windowTop, 44);

    view.position = QPoint(55, 66);
    monitor->endSession();
    handle([&] { monitor->exitProgram(); });
    EXPECT_EQ(desktop.programEnded, 1) << "the program ends once";
    EXPECT_EQ(saved().windowLeft, 33);
}

TEST_F(StartAndEnd, TheEndOfTheSessionEndsEvenWhenTheSaveFails)
{
    start();
    // The settings folder is now a plain file: the save fails, silently.
    QDir(settingsHome.path() + "/config").removeRecursively();
    QFile blocker(settingsHome.path() + "/config");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NO_THROW(monitor->endSession());
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_TRUE(view.messages.empty());
}

// A stop request that comes before start-up has loaded anything ends the
// program without writing the values it never read over the stored ones.
TEST_F(StartAndEnd, AnEndBeforeStartUpSavesNothing)
{
    settingsStore->save({80, -1200, 30, "owner", "pw"});
    monitor = std::make_unique<monitor::Monitor>(
        monitor::Environment{service, desktop, *settingsStore, installedHelpPage}, view);
    monitor->endSession();
    EXPECT_EQ(desktop.programEnded, 1);
    EXPECT_EQ(saved().windowLeft, -1200);
    EXPECT_EQ(saved().pollMinutes, 30);
    EXPECT_EQ(saved().password, "pw");
}

TEST_F(StartAndEnd, HelpOpensHelpHtmAndTheLinksTheHomePage)
{
    start();
    handle([&] { monitor->openHelp(); });
    handle([&] { monitor->openHomePage(); });
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("help.htm")));
    EXPECT_EQ(desktop.opened[1], QUrl(QStringLiteral("http://stats.example:8080")));
}

// Help: "help.htm" in the current directory first, as it always was; the page
// installed with the program when there is none (started from the desktop
// menu the current directory is the home folder); "help.htm" again when
// neither exists. The program itself reports nothing either way.
enum class LocalPage { None, File, Folder };
enum class InstalledPage { NotGiven, Missing, File };
enum class Opens { Local, Installed };

struct HelpCase {
    const char* name;
    LocalPage local;
    InstalledPage installed;
    Opens opens;
};

void PrintTo(const HelpCase& helpCase, std::ostream* out) { *out << helpCase.name; }

class HelpPage : public MonitorTest, public ::testing::WithParamInterface<HelpCase> {
protected:
    void SetUp() override
    {
        MonitorTest::SetUp();
        ASSERT_TRUE(QDir::setCurrent(workingDirectory.path()));
    }
    void TearDown() override
    {
        QDir::setCurrent(directoryBefore);
        MonitorTest::TearDown();
    }

    const QString directoryBefore = QDir::currentPath();
    QTemporaryDir workingDirectory;
    QTemporaryDir installRoot;
};

void writePage(const QString& path, const char* text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile page(path);
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write(text);
}

TEST_P(HelpPage, OpensTheLocalPageElseTheInstalledOne)
{
    const HelpCase& helpCase = GetParam();
    const QString localPage = QDir::current().absoluteFilePath(QStringLiteral("help.htm"));
    if (helpCase.local == LocalPage::File)
        writePage(localPage, "<p>local help</p>");
    if (helpCase.local == LocalPage::Folder) {
        ASSERT_TRUE(QDir().mkdir(localPage));
    }
    const QString installed = installRoot.path() + "/share/brovanta/help/index.html";
    if (helpCase.installed == InstalledPage::File)
        writePage(installed, "<p>installed help</p>");
    if (helpCase.installed != InstalledPage::NotGiven)
        installedHelpPage = installed;

    start();
    handle([&] { monitor->openHelp(); });

    ASSERT_EQ(desktop.opened.size(), 1u);
    EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(helpCase.opens == Opens::Local ? localPage : installed));
    EXPECT_TRUE(view.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, HelpPage,
    ::testing::Values(
        HelpCase{"local page and installed page: the local one", LocalPage::File, InstalledPage::File, Opens::Local},
        HelpCase{"local page, none installed: the local one", LocalPage::File, InstalledPage::NotGiven, Opens::Local},
        HelpCase{"installed page only: the installed one", LocalPage::None, InstalledPage::File, Opens::Installed},
        HelpCase{"a folder named help.htm is no page: the installed one", LocalPage::Folder, InstalledPage::File,
                 Opens::Installed},
        HelpCase{"installed page named but removed: help.htm as before", LocalPage::None, InstalledPage::Missing,
                 Opens::Local},
        HelpCase{"no installed page: help.htm as before", LocalPage::None, InstalledPage::NotGiven, Opens::Local}));

TEST_F(StartAndEnd, ShowFromTheTrayBringsTheWindowBack)
{
    start();
    view.hideWindow();
    handle([&] { monitor->showFromTray(); });
    EXPECT_TRUE(view.visible);
}

#ifndef _WIN32  // the file key of Linux, with a keyring that is locked
namespace {

// A password protection whose keyring may be locked, as the user's may be:
// unlocked it keeps the password in the keyring (the stored value is only a
// marker); locked, a password it was asked to keep there cannot be read, and
// one it is given is sealed beside the settings instead.
class LockableKeyring : public settings::PasswordProtection {
public:
    outcome::Expected<settings::ProtectedPassword, settings::PasswordError> protect(const std::string&,
                                                                                    const std::string&) override
    {
        settings::ProtectedPassword kept;
        if (!locked) {
            kept.data = kMarker;
            kept.place = settings::PasswordPlace::Keyring;
            return kept;
        }
        kept.data = {1, 0x6b};
        kept.keyringRefusal = lockedError();
        return kept;
    }
    outcome::Expected<std::string, settings::PasswordError> unprotect(const std::string&,
                                                                      const std::vector<std::uint8_t>& data) override
    {
        if (data == kMarker && locked)
            return outcome::Unexpected(lockedError());
        return std::string();  // the sealed form holds an empty password here
    }
    settings::PasswordPlace placeOf(const std::vector<std::uint8_t>& data) const override
    {
        return data == kMarker ? settings::PasswordPlace::Keyring : settings::PasswordPlace::WithTheSettings;
    }

    bool locked = false;

private:
    static settings::PasswordError lockedError() { return {settings::PasswordFailure::KeyringLocked, "locked"}; }
    const std::vector<std::uint8_t> kMarker{2, 'k'};
};

}  // namespace

// The password is in the keyring, which is locked at the next start: the
// user hears that the saved settings were not used, and the defaults are
// kept before that notice, so an Exit while it is up saves them (period 15,
// the window where it was placed), not the values nothing was loaded into.
// That Exit seals the password with the settings and says so, without
// holding the end up; the next Exit, the password already sealed, says
// nothing.
TEST_F(StartAndEnd, AKeyringThatCannotBeReachedIsToldAtLoadAndOnceWhenThePasswordMoves)
{
    settings::PosixFileSystem fileSystem;
    settings::PrivateFileWriter writer(fileSystem);
    settings::RegistryFileKey key((settingsHome.path() + "/config").toStdString(), settings::kSettingsKeyPath, writer);
    LockableKeyring keyring;
    settings::SettingsStore store(key, keyring);
    store.save({80, -100, 30, "owner", "pw"});
    keyring.locked = true;

    startOn(store);
    EXPECT_EQ(view.passwordNotices,
              std::vector<settings::PasswordNotice>{settings::PasswordNotice::SettingsNotUsedKeyringLocked});
    EXPECT_EQ(view.position, QPoint(0, 0)) << "a failed load gives the defaults";
    handle([&] { monitor->exitProgram(); });
    EXPECT_EQ(desktop.programEnded, 1) << "the notice holds nothing up";
    EXPECT_EQ(store.load().values->pollMinutes, 15);
    const std::vector<settings::PasswordNotice> told{settings::PasswordNotice::SettingsNotUsedKeyringLocked,
                                                     settings::PasswordNotice::SealedKeyringLocked};
    EXPECT_EQ(view.passwordNotices, told);
    EXPECT_TRUE(view.messages.empty());

    view = RecordingView();
    SetUp();
    startOn(store);
    handle([&] { monitor->exitProgram(); });
    EXPECT_TRUE(view.passwordNotices.empty()) << "sealed already: nothing moved, nothing to tell";
    EXPECT_EQ(desktop.programEnded, 2);
}

TEST_F(StartAndEnd, ASettingsFileLinkedToAFileOthersMayReadIsReadNeverAndNamedAtExit)
{
    // A dotfiles repository keeps its files readable by everyone.
    const std::string home = std::filesystem::canonical(settingsHome.path().toStdString()).string();
    const std::string shared = home + "/dotfiles/brovanta.reg";
    const std::string link = home + "/config/Brovanta/1.0.reg";
    writeFile(shared, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n\"poll\"=dword:0000001e\n");
    ::chmod(shared.c_str(), 0644);
    std::filesystem::create_directories(home + "/config/Brovanta");
    std::filesystem::create_symlink(shared, link);

    start();
    EXPECT_TRUE(view.messages.empty()) << "nothing is said at start";
    EXPECT_EQ(view.periodText, QStringLiteral("0")) << "nothing is read: the values stay as they start";

    handle([&] { monitor->exitProgram(); });
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0].kind, MessageKind::Failure);
    EXPECT_EQ(view.messages[0].detail.toStdString(),
              "Failed to set data for 'T': \"" + link + "\" is a symbolic link to \"" + shared
                  + "\", which other users may access");
    EXPECT_EQ(readFile(shared), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n\"poll\"=dword:0000001e\n");
    EXPECT_EQ(fileMode(shared), 0644u);
}
#endif
