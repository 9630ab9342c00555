#include "settings/PlatformSettings.h"

#include "settings/win/CurrentUserRegistryKey.h"
#include "settings/win/DpapiProtection.h"

namespace settings {

namespace {

// Built before the store that uses them.
struct RegistryBackends {
    CurrentUserRegistryKey key{kSettingsKeyPath};
    DpapiProtection protection;
};

class RegistrySettingsStore final : private RegistryBackends, public SettingsStore {
public:
    RegistrySettingsStore() : SettingsStore(key, protection) {}
};

}  // namespace

// The registry writes its keys atomically: no save leaves anything behind.
std::unique_ptr<SettingsStore> openPlatformSettings() { return std::make_unique<RegistrySettingsStore>(); }

}  // namespace settings
