// The settings kept as this platform keeps them: the REGEDIT4 file
// "<home>/config/Brovanta/1.0.reg" and the sealed-password key file
// "<home>/data/Brovanta/protect.key", written through a file system a test
// may replace to make writes fail or stop; with a keyring given, the password
// in the keyring first, as the program keeps it.
#pragma once

#include "settings/posix/FileSystem.h"
#include "settings/posix/KeyringProtection.h"
#include "settings/posix/PrivateFileWriter.h"
#include "settings/posix/RegistryFileKey.h"
#include "settings/posix/SealedFileProtection.h"
#include "settings/posix/SecretServiceKeyring.h"
#include "support/FileHelpers.h"
#include "support/SettingsBackend.h"

#include <memory>

namespace testing_support {

// "HKEY_CURRENT_USER\Software\Brovanta\1.0", as the file names the key.
extern const std::string kSettingsKeyName;

class FileSettingsBackend final : public SettingsBackend {
public:
    struct Folders {
        std::string config;
        std::string data;
    };

    // In a temporary folder of its own.
    FileSettingsBackend();
    // In "<home>/config" and "<home>/data".
    explicit FileSettingsBackend(const std::string& home, settings::FileSystem* fileSystem = nullptr);
    explicit FileSettingsBackend(Folders folders, settings::FileSystem* fileSystem = nullptr);
    // The password in `keyring` first, sealed where it does not take it.
    FileSettingsBackend(const std::string& home, std::unique_ptr<settings::SecretServiceKeyring> keyring);
    FileSettingsBackend(Folders folders, std::unique_ptr<settings::SecretServiceKeyring> keyring);

    void putValues(const std::vector<NamedValue>& values) override;
    bool keyExists() override;
    std::vector<std::string> valueNames() override;
    std::optional<settings::RegistryValue> storedValue(const std::string& name) override;
    std::string storedState() override;
    std::vector<std::string> keptCopies() override;
    settings::PasswordProtection& protection() override
    {
        return keyringProtection_ ? static_cast<settings::PasswordProtection&>(*keyringProtection_) : sealed_;
    }
    settings::SettingsStore& store() override { return store_; }

    const std::string& configFolder() const { return folders_.config; }
    const std::string& dataFolder() const { return folders_.data; }
    // The settings file and the folder it is in.
    std::string file() const { return folders_.config + "/Brovanta/1.0.reg"; }
    std::string fileFolder() const { return folders_.config + "/Brovanta"; }
    std::string protectionKeyFile() const { return folders_.data + "/Brovanta/protect.key"; }
    std::string protectionKeyFolder() const { return folders_.data + "/Brovanta"; }

    settings::RegistryFileKey& key() override { return key_; }
    settings::SealedFileProtection& sealedProtection() { return sealed_; }
    const settings::PrivateFileWriter& writer() const { return writer_; }

private:
    FileSettingsBackend(Folders folders, settings::FileSystem* fileSystem,
                        std::unique_ptr<settings::SecretServiceKeyring> keyring);

    std::unique_ptr<TemporaryFolder> ownHome_;
    Folders folders_;
    settings::PosixFileSystem systemFileSystem_;
    settings::PrivateFileWriter writer_;
    settings::RegistryFileKey key_;
    settings::SealedFileProtection sealed_;
    std::unique_ptr<settings::SecretServiceKeyring> keyring_;
    std::unique_ptr<settings::KeyringProtection> keyringProtection_;
    settings::SettingsStore store_;
};

}  // namespace testing_support
