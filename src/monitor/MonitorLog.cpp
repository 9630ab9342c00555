/*
 * Defines both logging categories; only warnings and up show by default.
 */
#include "MonitorLog.h"

namespace monitor {
Q_LOGGING_CATEGORY(monitorLog, "brovanta.monitor", QtWarningMsg)
Q_LOGGING_CATEGORY(settingsLog, "brovanta.settings", QtWarningMsg)
}  // namespace monitor
