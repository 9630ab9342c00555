/*
 * Defines the pictures log category, warnings and up by default.
 */
#include "PicturesLog.h"

namespace pictures {
Q_LOGGING_CATEGORY(picturesLog, "brovanta.pictures", QtWarningMsg)
}
