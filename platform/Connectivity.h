#pragma once

namespace platform {

// True when any network interface other than loopback is up and running with
// an address. Nothing is sent over the network.
bool IsAnyNetworkConnected();

}  // namespace platform
