/*
 * Defines the netLog category, enabling only warnings and more severe messages by default.
 */
#include "NetLog.h"

namespace net {
Q_LOGGING_CATEGORY(netLog, "brovanta.net", QtWarningMsg)
}
