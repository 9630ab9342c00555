#include "desktop/DesktopNotification.h"

namespace desktop {

void showDesktopNotification(const QString&, const QString&)
{
    // DPAPI protects every password with the settings: none of the notices
    // that need this arises on Windows.
}

}  // namespace desktop
