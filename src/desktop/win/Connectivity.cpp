#include "desktop/Connectivity.h"

#include <windows.h>
#include <wininet.h>

namespace desktop {

// WinINet answers for a connection of any kind (modem, network, proxy); the
// kind it reports is not looked at.
bool anyNetworkConnected()
{
    DWORD kind = 0;
    return ::InternetGetConnectedState(&kind, 0) != FALSE;
}

}  // namespace desktop
