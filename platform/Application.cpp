/*
 * Implements the handlers' application services. A message box goes to the handler installed for
 * tests, which is held in a function-local static, or else to a real Qt modal box. The failure
 * report joins the message text with a title taken from the executable's file name. RunGuarded is
 * the entry point that turns exceptions escaping a handler into that report.
 */
#include "platform/Application.h"

#include "platform/SessionEnd.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

namespace platform {

namespace {

MessageBoxHandler& installedHandler()
{
    static MessageBoxHandler handler;
    return handler;
}

int showRealMessageBox(const QString& text, const QString& caption, unsigned flags)
{
    // Held in a QPointer because the window may be destroyed while exec() runs its own event loop;
    // it then reads as null and is skipped.
    QPointer<QWidget> activeBefore = QApplication::activeWindow();
    QMessageBox box;
    box.setWindowTitle(caption);
    box.setText(text);
    // The warning value 48 contains the error bit 16, so warning is tested first against its whole
    // mask: 48 gives Warning, 16 gives Critical, 0 gives no icon.
    box.setIcon((flags & MB_ICONWARNING) == MB_ICONWARNING ? QMessageBox::Warning
                 : (flags & MB_ICONERROR) ? QMessageBox::Critical
                                          : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    if (activeBefore && activeBefore->isVisible())
        activeBefore->activateWindow();
    return IDOK;
}

}  // namespace

void ProcessMessages()
{
    QCoreApplication::processEvents();
}

int MessageBox(const QString& text, const QString& caption, unsigned flags)
{
    // Once the program is asked to stop nobody is left to answer a box, and
    // one open now would hold the end up.
    if (StopRequested())
        return IDOK;
    if (installedHandler())
        return installedHandler()(text, caption, flags);
    return showRealMessageBox(text, caption, flags);
}

void installMessageBoxHandler(MessageBoxHandler handler)
{
    installedHandler() = std::move(handler);
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

QString ApplicationTitleFor(const QString& executablePath)
{
    QString name = QFileInfo(executablePath).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.isEmpty())
        return name;
    // The first character is kept as it is, not upper-cased: "myApp.bin" gives "myapp".
    return name.left(1) + name.mid(1).toLower();
}

QString FailureReportText(const QString& message)
{
    // Compares code units: "Disk full" gets a "." but "Done!" does not, because "!" sorts before
    // ".".
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void ShowFailureReport(const QString& message)
{
    MessageBox(FailureReportText(message), ApplicationTitle(), MB_OK | MB_ICONERROR);
}

void RunGuarded(const std::function<void()>& handler) noexcept
{
    try {
        try {
            handler();
        } catch (const std::exception& e) {
            ShowFailureReport(QString::fromUtf8(e.what()));
        } catch (...) {
            ShowFailureReport(QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // The report itself failed (out of memory): nothing more can be shown.
    }
}

}  // namespace platform
