// Starts the built program as a user would (on the offscreen platform, or on
// a private X server, with a settings folder of its own) and ends it as the
// desktop would.
#include "settings/PlatformSettings.h"
#include "settings/SettingsStore.h"
#include "support/HttpPeer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Polls `ready` until it holds or `timeoutMs` passes: for a process that
// comes up in its own time, not for driving the program's timers.
template <typename Ready>
bool waitUntil(Ready ready, int timeoutMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!ready()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once `pid` catches SIGTERM: the program does so first thing, and a
// stop signal from then on is carried out in order.
bool catchesStopSignals(qint64 pid)
{
    for (const QByteArray& line : procFile(pid, "status").split('\n')) {
        if (line.startsWith("SigCgt:")) {
            const unsigned long long caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
            return caught & (1ull << (SIGTERM - 1));
        }
    }
    return false;
}

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", (home.path() + "/config").toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + "/data").toUtf8());
        environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        environment.insert("XDG_CONFIG_HOME", home.path() + "/config");
        environment.insert("XDG_DATA_HOME", home.path() + "/data");
        environment.insert("XDG_RUNTIME_DIR", home.path() + "/runtime");
        QDir().mkpath(home.path() + "/runtime");
        QFile::setPermissions(home.path() + "/runtime",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        program.setProgram(QStringLiteral(BROVANTA_EXE));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }

    void startAndWaitUntilUp()
    {
        program.setProcessEnvironment(environment);
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(waitUntil([&] { return catchesStopSignals(program.processId()); }))
            << "the program did not come up";
    }

    void stop(int sig = SIGTERM)
    {
        ::kill(static_cast<pid_t>(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }

    QTemporaryDir home;
    QProcessEnvironment environment;
    QProcess program;
};

}  // namespace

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

// A private X server on a free display, for as long as the object lives.
class XServer {
public:
    XServer()
    {
        server_.setProgram(QStringLiteral("Xvfb"));
        // -displayfd 1: the server picks a free display and names it on stdout.
        server_.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                              QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                              QStringLiteral("1280x1024x24")});
        server_.start();
        if (server_.waitForStarted(10000) && waitUntil([&] {
                server_.waitForReadyRead(100);
                return server_.canReadLine();
            }))
            display_ = QStringLiteral(":") + QString::fromLatin1(server_.readLine().trimmed());
    }
    ~XServer()
    {
        server_.terminate();
        server_.waitForFinished(5000);
    }
    QString display() const { return display_; }  // empty when the server did not start

private:
    QProcess server_;
    QString display_;
};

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
