// The user's folders for configuration and data, as the XDG base directory
// rules place them. Empty when there is no usable one (no absolute HOME).
#pragma once

#include <string>

namespace settings {

// $XDG_CONFIG_HOME, else $HOME/.config.
std::string configFolder();
// $XDG_DATA_HOME, else $HOME/.local/share.
std::string dataFolder();

}  // namespace settings
