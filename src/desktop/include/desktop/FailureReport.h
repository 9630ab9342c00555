// The central error handler: every event handler, timer tick and menu command
// is entered through it, so no exception ever unwinds into Qt's event loop.
// An error that escapes a handler is shown as the failure report and the
// program goes on with its next event.
#pragma once

#include <QString>

#include <functional>

namespace desktop {

class Desktop;

// The program's title: the executable's file name without its folder and
// without everything from its first "." on, every character after the first
// in lower case ("C:/Apps/BROVANTA.EXE" gives "Brovanta").
QString applicationTitleFor(const QString& executablePath);

// The report's text: the message with "." appended when it is not empty and
// its last character comes after "." (so "'" and "." get none).
QString failureReportText(const QString& message);

class FailureReport {
public:
    // Reports in boxes captioned `title`, with the error icon.
    FailureReport(Desktop& desktop, QString title);

    // Runs a handler; shows what escapes it.
    void run(const std::function<void()>& handler) const noexcept;

    // Shows a message the way the report shows an error's.
    void show(const QString& message) const;

private:
    Desktop& desktop_;
    QString title_;
};

}  // namespace desktop
