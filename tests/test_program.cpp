// Starts the built program as a user would (on the offscreen platform, with
// a settings folder of its own) and ends it as the desktop would.
#include "shell/SettingsStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>

namespace {

// True once `pid` catches SIGTERM: the program does so first thing, and a
// stop signal from then on is carried out in order.
bool catchesStopSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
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
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("XDG_DATA_HOME", home.path() + "/data");
        program.setProcessEnvironment(env);
        program.setProgram(QStringLiteral(BROVANTA_EXE));
    }

    void startAndWaitUntilUp()
    {
        program.start();
        ASSERT_TRUE(program.waitForStarted(10000));
        QElapsedTimer waited;
        waited.start();
        while (!catchesStopSignals(program.processId()) && waited.elapsed() < 20000)
            QThread::msleep(20);
        ASSERT_TRUE(catchesStopSignals(program.processId())) << "the program did not come up";
    }

    QTemporaryDir home;
    QProcess program;
};

}  // namespace

TEST_F(Program, StopSignalSavesTheSettingsAndEndsNormally)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        saveSettings(StoredSettings{40, -100, 25, "", ""});
        startAndWaitUntilUp();
        ::kill(static_cast<pid_t>(program.processId()), sig);
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);

        StoredSettings saved;
        loadSettings(saved);
        EXPECT_EQ(saved.WinTop, 40);
        EXPECT_EQ(saved.WinLeft, -100);
        EXPECT_EQ(saved.PollMinutes, 25);
    }
}
