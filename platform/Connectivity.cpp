/*
 * Walks every interface Qt reports and stops at the first non-loopback one that is up, running and
 * has an address; an empty interface list gives false.
 */
#include "platform/Connectivity.h"

#include <QNetworkInterface>

namespace platform {

bool IsAnyNetworkConnected()
{
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& i : interfaces) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !i.addressEntries().isEmpty())
            return true;
    }
    return false;
}

}  // namespace platform
