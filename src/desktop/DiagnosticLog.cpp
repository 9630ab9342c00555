/*
 * Routes every Qt log message into one append-only file once writeDiagnosticLogTo has opened it.
 * That call installs writeLine as the process-wide message handler. writeLine formats each message
 * and writes it under a lock it shares with that call.
 */
#include "desktop/DiagnosticLog.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QMutex>

#include <memory>

namespace desktop {

namespace {

QMutex logLock;            // the worker thread logs too
QFile* logFile = nullptr;  // open for the rest of the run once set

const char* levelOf(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "critical";
    case QtFatalMsg:
        break;
    }
    return "fatal";
}

void writeLine(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Each line reads like "<ISO time with ms> warning brovanta.desktop: text", with the category
    // "default" when the message has none.
    const QByteArray line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8() + ' ' + levelOf(type)
        + ' ' + (context.category ? context.category : "default") + ": " + message.toUtf8() + '\n';
    const QMutexLocker locked(&logLock);
    logFile->write(line);
    logFile->flush();  // a program that ends abruptly still leaves its last lines
}

}  // namespace

bool writeDiagnosticLogTo(const QString& path)
{
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return false;
    file->setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        const QMutexLocker locked(&logLock);
        // Set under the lock and before the handler is installed, so writeLine never finds the
        // file unset.
        logFile = file.release();
    }
    qInstallMessageHandler(writeLine);
    QLoggingCategory::setFilterRules(QStringLiteral("brovanta.*.debug=true"));
    return true;
}

}  // namespace desktop
