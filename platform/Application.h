// The application object's services the handlers use: letting pending events
// run, the application message box, and the central failure report that every
// handler is entered through, so no exception ever unwinds into Qt's loop.
#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace platform {

// Message box flags, as the handlers pass them.
constexpr unsigned MB_OK = 0;
constexpr unsigned MB_ICONERROR = 16;
constexpr unsigned MB_ICONWARNING = 48;
constexpr int IDOK = 1;

// Lets the window's pending events run once.
void ProcessMessages();

// Shows the application's modal message box with one OK button and waits
// until it is closed; timer ticks are still delivered meanwhile. Other
// windows of the program take no input while it is open, and the window
// that was active before is activated again afterwards.
int MessageBox(const QString& text, const QString& caption, unsigned flags);

// Tests replace the real box with one that records and answers at once.
using MessageBoxHandler = std::function<int(const QString& text, const QString& caption, unsigned flags)>;
void installMessageBoxHandler(MessageBoxHandler handler);  // empty: the real box again

// The title of the program: the executable's file name without its folder and
// without everything from its first "." on, every character after the first
// in lower case ("Brovanta").
QString ApplicationTitle();
// The same rule for any executable path ("C:/Apps/BROVANTA.EXE" gives "Brovanta").
QString ApplicationTitleFor(const QString& executablePath);

// The failure report's text: the message with "." appended when it is not
// empty and its last character comes after "." (so "'" and "." get none).
QString FailureReportText(const QString& message);

// Shows the failure report: the text above, captioned with the title, error icon.
void ShowFailureReport(const QString& message);

// Runs a handler; an exception that escapes it is shown as the failure
// report and the program goes on with its next event.
void RunGuarded(const std::function<void()>& handler) noexcept;

}  // namespace platform
