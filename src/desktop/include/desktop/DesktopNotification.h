#pragma once

#include <QString>

namespace desktop {

// A notification of the desktop's with the information icon, which outlives
// the program: on Linux through the desktop's notification service
// (org.freedesktop.Notifications), waited for a moment at most, so that an
// ending program's last word is not lost; where no such service runs,
// nothing is shown. On Windows nothing is shown: its per-user protection
// keeps every password with the settings, and no notice arises there.
void showDesktopNotification(const QString& title, const QString& text);

}  // namespace desktop
