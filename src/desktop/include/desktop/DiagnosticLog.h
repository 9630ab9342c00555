// Where the program's diagnostic log goes when the user asks for it: a file
// of the user's naming, since a program started from the desktop has no
// terminal (on Windows none at all).
#pragma once

#include <QString>

namespace desktop {

// From now on writes every line of the log to `path` (appended), debug lines
// included, each with its time, level and category; on Linux the file is
// the user's alone. False when it cannot be opened: the log then goes where
// Qt sends it (the terminal, or the debugger's output on Windows), warnings
// only.
bool writeDiagnosticLogTo(const QString& path);

}  // namespace desktop
