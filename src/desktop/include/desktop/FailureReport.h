// The failure report: how the program tells the user that something failed,
// in a message box captioned with the program's title, with the error icon.
#pragma once

#include <QString>

namespace desktop {

// The program's title: the executable's file name without its folder and
// without everything from its first "." on, every character after the first
// in lower case ("C:/Apps/BROVANTA.EXE" gives "Brovanta").
QString applicationTitleFor(const QString& executablePath);

// The report's text: the message with "." appended when it is not empty and
// its last character comes after "." (so "'" and "." get none).
QString failureReportText(const QString& message);

}  // namespace desktop
