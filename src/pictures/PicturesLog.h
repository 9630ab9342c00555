// The diagnostic log's category for this library: warnings by default,
// debug when asked for (QT_LOGGING_RULES, or the program's --log option).
// No line ever holds a password, a session token or a request's query.
#pragma once

#include <QLoggingCategory>

namespace pictures {
Q_DECLARE_LOGGING_CATEGORY(picturesLog)
}
