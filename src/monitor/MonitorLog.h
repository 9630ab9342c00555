// The diagnostic log's categories of the monitor: its own, and the settings'
// (the settings library has no Qt: what it returns is logged here). Warnings
// by default, debug when asked for (QT_LOGGING_RULES, or the program's --log
// option). No line ever holds a password, a session token or a request's
// query.
#pragma once

#include <QLoggingCategory>

namespace monitor {
Q_DECLARE_LOGGING_CATEGORY(monitorLog)
Q_DECLARE_LOGGING_CATEGORY(settingsLog)
}  // namespace monitor
