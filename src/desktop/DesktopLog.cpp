/*
 * Defines the desktop logging category; below-warning messages stay off by default.
 */
#include "DesktopLog.h"

namespace desktop {
Q_LOGGING_CATEGORY(desktopLog, "brovanta.desktop", QtWarningMsg)
}
