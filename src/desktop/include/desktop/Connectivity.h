#pragma once

namespace desktop {

// True when the computer has a network connection of any kind. Nothing is
// sent over the network.
bool anyNetworkConnected();

}  // namespace desktop
