#include "settings/PlatformSettings.h"

#include "UserFolders.h"
#include "settings/posix/FileSystem.h"
#include "settings/posix/KeyringProtection.h"
#include "settings/posix/PrivateFileWriter.h"
#include "settings/posix/RegistryFileKey.h"
#include "settings/posix/SealedFileProtection.h"
#include "settings/posix/SecretServiceKeyring.h"

namespace settings {

namespace {

std::string protectionKeyFileIn(const std::string& dataFolder)
{
    return dataFolder.empty() ? std::string() : dataFolder + "/Brovanta/protect.key";
}

// Built before the store that uses them.
struct FileBackends {
    FileBackends()
        : writer(fileSystem),
          key(configFolder(), kSettingsKeyPath, writer),
          sealed(protectionKeyFileIn(dataFolder()), writer),
          protection(keyring, sealed)
    {}

    PosixFileSystem fileSystem;
    PrivateFileWriter writer;
    RegistryFileKey key;
    SealedFileProtection sealed;
    // The user's keyring on the session bus first, the sealed form second.
    SecretServiceKeyring keyring;
    KeyringProtection protection;
};

class FileSettingsStore final : private FileBackends, public SettingsStore {
public:
    FileSettingsStore() : SettingsStore(key, protection)
    {
        // A save killed midway leaves its temporary file behind; the first
        // one after an earlier install may hold the password in clear.
        key.removeStaleTemporaries();
        sealed.removeStaleTemporaries();
    }
};

}  // namespace

std::unique_ptr<SettingsStore> openPlatformSettings() { return std::make_unique<FileSettingsStore>(); }

}  // namespace settings
