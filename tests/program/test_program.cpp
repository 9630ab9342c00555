// Starts the built program as a user would (on the offscreen platform, or on
// a private X server, with a settings folder of its own) and ends it as the
// desktop would.
#include "ProgramFixture.h"
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/HeadlessCompositor.h"
#include "support/HttpPeer.h"
#include "support/X11Display.h"

#include <QFileInfo>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using testing_support::XServer;

TEST_F(Program, StopSignalSavesTheSettingsAndEndsNormally)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        settings::openPlatformSettings()->save({40, -100, 25, "", ""});
        startAndWaitUntilUp();
        stop(sig);

        const settings::LoadOutcome saved = settings::openPlatformSettings()->load();
        ASSERT_TRUE(saved.values);
        EXPECT_EQ(saved.values->windowTop, 40);
        EXPECT_EQ(saved.values->windowLeft, -100);
        EXPECT_EQ(saved.values->pollMinutes, 25);
    }
}

// A service that trickles its answer must not keep the program from ending:
// the stop gives the request up, and the settings are saved as at Exit.
TEST_F(Program, AStopDuringATricklingLoginEndsItWithinSecondsWithTheSettingsSaved)
{
    testing_support::HttpPeer service(BROVANTA_LOOPBACK_PORT);
    testing_support::PeerReply trickling;
    trickling.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\n\r\n";
    trickling.trickle = std::string(10000, 't');  // two bytes a second: well over an hour
    service.reply(trickling);
    settings::openPlatformSettings()->save({40, -100, 25, "owner", "pw"});
    program.setProgram(QStringLiteral(BROVANTA_LOOPBACK_EXE));
    startAndWaitUntilUp();
    ASSERT_TRUE(service.waitForRequests(1, 20000)) << "the initial load signs in";

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // Well inside the requests' own one-minute deadline.
    ASSERT_TRUE(program.waitForFinished(10000)) << "the stop waited for the request";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const settings::LoadOutcome saved = settings::openPlatformSettings()->load();
    ASSERT_TRUE(saved.values);
    EXPECT_EQ(saved.values->windowTop, 40);
    EXPECT_EQ(saved.values->windowLeft, -100);
    EXPECT_EQ(saved.values->login, "owner");
    EXPECT_EQ(saved.values->password, "pw");
}

// The diagnostic log a user can ask for (--log FILE) says what the program
// did, debug lines included, and never holds the password or the session
// token, in clear or as they travel in an address.
TEST_F(Program, ItsDiagnosticLogSaysWhatHappenedButNeverThePasswordOrTheToken)
{
    const std::string password = "pa ss&w0rd";
    const std::string token = "t0k3n/secret";
    testing_support::HttpPeer service(BROVANTA_LOOPBACK_PORT);
    service.replyWith(200, "OK", token);
    service.replyWith(200, "OK", "<html>not a picture</html>");
    service.replyWith(500, "Internal Server Error", "");
    settings::openPlatformSettings()->save({40, -100, 25, "owner", password});
    const QString log = home.path() + "/brovanta.log";
    program.setProgram(QStringLiteral(BROVANTA_LOOPBACK_EXE));
    program.setArguments({QStringLiteral("--log"), log});
    startAndWaitUntilUp();
    ASSERT_TRUE(service.waitForRequests(3, 20000)) << "the initial load signs in and asks for both graphs";
    stop();

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    for (const char* expected : {"debug brovanta.monitor: ", "debug brovanta.net: login request /checklogin.php",
                                 "warning brovanta.monitor: hits graph not shown", "debug brovanta.settings: saved"})
        EXPECT_TRUE(written.contains(expected)) << expected << " not in:\n" << written.toStdString();
    for (const std::string& secret :
         {password, token, std::string("pa%20ss%26w0rd"), std::string("t0k3n%2Fsecret"), std::string("ss&w0")})
        EXPECT_FALSE(written.contains(QByteArray::fromStdString(secret))) << secret;
    EXPECT_EQ(QFileInfo(log).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0)
        << "the log is the user's alone";
}

// Core dumps would carry the password: the program makes none, and its
// memory is closed to other processes of the same user.
TEST_F(Program, MakesNoCoreDumpAndIsNotDumpable)
{
    uid_t expectedOwner = ::getuid();
    if (::getuid() == 0) {
        // root owns every /proc entry anyway: run the program as nobody, whose
        // entries turn root's only when the process is not dumpable.
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(home.path().toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);
        ASSERT_EQ(::chown((home.path() + "/runtime").toLocal8Bit().constData(), nobody->pw_uid, nobody->pw_gid), 0);
        environment.insert("HOME", home.path());
        program.setProgram(QStringLiteral("setpriv"));
        program.setArguments({QStringLiteral("--reuid=%1").arg(nobody->pw_uid),
                              QStringLiteral("--regid=%1").arg(nobody->pw_gid), QStringLiteral("--clear-groups"),
                              QStringLiteral(BROVANTA_EXE)});
        expectedOwner = nobody->pw_uid;
    }
    startAndWaitUntilUp();

    bool coreLimitZero = false;
    for (const QByteArray& line : procFile(program.processId(), "limits").split('\n')) {
        if (line.startsWith("Max core file size"))
            coreLimitZero = line.simplified().split(' ').mid(4, 2) == QList<QByteArray>({"0", "0"});
    }
    EXPECT_TRUE(coreLimitZero) << procFile(program.processId(), "limits").toStdString();

    struct stat info {};
    const QByteArray environ = QStringLiteral("/proc/%1/environ").arg(program.processId()).toLocal8Bit();
    ASSERT_EQ(::stat(environ.constData(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u) << "a dumpable process owns its /proc entries (uid " << expectedOwner << ")";
    stop();
}

namespace {

// The _NET_WM_ICON property of the window titled `title`, as xprop prints it.
QString iconProperty(const QString& display, const QString& title)
{
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-display"), display, QStringLiteral("-name"), title, QStringLiteral("_NET_WM_ICON")});
    xprop.waitForFinished(10000);
    return xprop.exitCode() == 0 ? QString::fromLocal8Bit(xprop.readAllStandardOutput()) : QString();
}

}  // namespace

// The tray icon is the only way back to a hidden window: the program's own
// windows, as the desktop sees them, carry its 32 x 32 icon.
TEST_F(Program, ItsWindowsCarryTheProgramIconOnARealDisplay)
{
    XServer x;
    ASSERT_FALSE(x.display().isEmpty()) << "Xvfb did not start";
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("DISPLAY", x.display());
    startAndWaitUntilUp();
    // No credentials stored: the login dialog appears after the first paint.
    for (const QString& title : {QStringLiteral("Brovanta Site Monitor v.1.0"), QStringLiteral("Login")}) {
        SCOPED_TRACE(title.toStdString());
        QString icon;
        EXPECT_TRUE(waitUntil([&] { return !(icon = iconProperty(x.display(), title)).isEmpty(); }));
        EXPECT_TRUE(icon.contains(QStringLiteral("32 x 32")) || icon.contains(QStringLiteral("= 32, 32,")))
            << icon.left(200).toStdString();
    }
    stop();
}

// Under a Wayland compositor the program runs natively: its window shows (the
// empty hits view is a black field of 640 x 400), and since Wayland tells no
// program where its windows are, the stored position is saved as it was.
TEST_F(Program, OnWaylandItsWindowShowsAndTheStoredPositionIsKept)
{
    testing_support::HeadlessCompositor compositor;
    ASSERT_TRUE(compositor.isRunning()) << compositor.log().toStdString();
    compositor.addTo(environment);
    settings::openPlatformSettings()->save({100, 50, 25, "", ""});
    startAndWaitUntilUp();
    EXPECT_TRUE(waitUntil([&] {
        return testing_support::pixelsOfColour(compositor.screenshot(), qRgb(0, 0, 0)) >= 640 * 400;
    })) << "the window did not show";
    stop();

    const settings::LoadOutcome loaded = settings::openPlatformSettings()->load();
    ASSERT_TRUE(loaded.values);
    EXPECT_EQ(loaded.values->windowTop, 100);
    EXPECT_EQ(loaded.values->windowLeft, 50);
    EXPECT_EQ(loaded.values->pollMinutes, 25);
}
