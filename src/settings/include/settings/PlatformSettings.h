// The settings store of the platform the program is built for, owning its
// backends. Here: the key "\Software\Brovanta\1.0" of HKEY_CURRENT_USER kept
// as the REGEDIT4 file "<config>/Brovanta/1.0.reg" ($XDG_CONFIG_HOME, else
// ~/.config), and the password in the user's keyring (the Secret Service on
// the session bus), or, where none answers, sealed under the key file
// "<data>/Brovanta/protect.key" ($XDG_DATA_HOME, else ~/.local/share).
#pragma once

#include "settings/SettingsStore.h"

#include <memory>
#include <string_view>

namespace settings {

// Under HKEY_CURRENT_USER.
inline constexpr std::string_view kSettingsKeyPath = "\\Software\\Brovanta\\1.0";

// Meant for start-up: it also removes what saves killed midway left behind.
std::unique_ptr<SettingsStore> openPlatformSettings();

}  // namespace settings
