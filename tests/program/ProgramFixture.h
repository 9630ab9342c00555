// Starts the built program as a user would: with a settings folder and a
// runtime folder of its own, on the offscreen platform unless a test chooses
// a display, and ends it as the desktop would.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace program_tests {

// Polls `ready` until it holds or `timeoutMs` passes: for a process that
// comes up in its own time, not for driving the program's timers. The test's
// own events run meanwhile, so a service it plays for the program answers.
template <typename Ready>
inline bool waitUntil(Ready ready, int timeoutMs = 20000)
{
    QElapsedTimer waited;
    waited.start();
    while (!ready()) {
        if (waited.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    return true;
}

inline QByteArray procFile(qint64 pid, const char* name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True once `pid` catches SIGTERM: the program does so first thing, and a
// stop signal from then on is carried out in order.
inline bool catchesStopSignals(qint64 pid)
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

    // The program ends by itself, normally, within `timeoutMs`.
    bool endsNormally(int timeoutMs = 20000)
    {
        return program.waitForFinished(timeoutMs) && program.exitStatus() == QProcess::NormalExit
            && program.exitCode() == 0;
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

}  // namespace program_tests

using program_tests::procFile;
using program_tests::Program;
using program_tests::waitUntil;
