/*
 * Provides a settings backend for tests that keeps the settings in a registry-text file under a
 * config folder and the sealed password key file under a data folder. Every public constructor
 * passes its arguments to the private one, which builds the file writer, registry key, sealed
 * protection, optional keyring protection and store in member order. The test-facing readers and
 * putValues bypass the store: they parse or format the settings file directly, so a test can set
 * up or inspect exactly what is on disk. makeSettingsBackend picks the keyring bus from the
 * environment.
 */
#include "support/FileSettingsBackend.h"

#include "settings/PlatformSettings.h"
#include "settings/RegistryText.h"
#include "support/TestKeyring.h"

#include <cstdlib>

namespace testing_support {

// Both putValues and the readers match sections by this exact name, so values written under any
// other key name are invisible to valueNames and storedValue.
const std::string kSettingsKeyName = "HKEY_CURRENT_USER" + std::string(settings::kSettingsKeyPath);

// Default Folders has an empty config path, which makes the private constructor create and use a
// temporary home.
FileSettingsBackend::FileSettingsBackend() : FileSettingsBackend(Folders{}) {}

// For home "/h" the folders are "/h/config" and "/h/data"; a null file system means the system
// one.
FileSettingsBackend::FileSettingsBackend(const std::string& home, settings::FileSystem* fileSystem)
    : FileSettingsBackend(Folders{home + "/config", home + "/data"}, fileSystem)
{}

FileSettingsBackend::FileSettingsBackend(Folders folders, settings::FileSystem* fileSystem)
    : FileSettingsBackend(std::move(folders), fileSystem, nullptr)
{}

FileSettingsBackend::FileSettingsBackend(const std::string& home,
                                         std::unique_ptr<settings::SecretServiceKeyring> keyring)
    : FileSettingsBackend(Folders{home + "/config", home + "/data"}, nullptr, std::move(keyring))
{}

FileSettingsBackend::FileSettingsBackend(Folders folders, std::unique_ptr<settings::SecretServiceKeyring> keyring)
    : FileSettingsBackend(std::move(folders), nullptr, std::move(keyring))
{}

// Members initialise in declaration order, and each line below uses earlier ones: folders_ reads
// ownHome_, writer_ needs systemFileSystem_, key_ and sealed_ need folders_ and writer_,
// keyringProtection_ needs keyring_ and sealed_, and store_ calls protection(), which reads
// keyringProtection_ and sealed_. An empty config folder discards the given data folder too, since
// both come from the temporary home.
FileSettingsBackend::FileSettingsBackend(Folders folders, settings::FileSystem* fileSystem,
                                         std::unique_ptr<settings::SecretServiceKeyring> keyring)
    : ownHome_(folders.config.empty() ? std::make_unique<TemporaryFolder>() : nullptr),
      folders_(ownHome_ ? Folders{ownHome_->path() + "/config", ownHome_->path() + "/data"} : std::move(folders)),
      writer_(fileSystem ? *fileSystem : systemFileSystem_),
      key_(folders_.config, settings::kSettingsKeyPath, writer_),
      sealed_(protectionKeyFile(), writer_),
      keyring_(std::move(keyring)),
      keyringProtection_(keyring_ ? std::make_unique<settings::KeyringProtection>(*keyring_, sealed_) : nullptr),
      store_(key_, protection())
{}

void FileSettingsBackend::putValues(const std::vector<NamedValue>& values)
{
    // The document starts with only the settings section, so the text written holds exactly the
    // given values.
    settings::RegistryDocument document;
    document.sections.push_back(settings::RegistrySection{kSettingsKeyName, {}, true});
    for (const auto& [name, value] : values)
        document.setValue(kSettingsKeyName, name, value);
    writeFile(file(), settings::formatRegistryText(document));
}

// True whenever the file exists, whatever it contains.
bool FileSettingsBackend::keyExists() { return exists(file()); }

std::vector<std::string> FileSettingsBackend::valueNames()
{
    // Names are collected from every readable section with the settings key name, in file order,
    // skipping comment entries; a name found in two such sections appears twice.
    const settings::RegistryDocument document = settings::parseRegistryText(readFile(file()));
    std::vector<std::string> names;
    for (const auto& section : document.sections)
        if (section.readable && section.keyName == kSettingsKeyName)
            for (const auto& entry : section.entries)
                if (!entry.isComment)
                    names.push_back(entry.name);
    return names;
}

std::optional<settings::RegistryValue> FileSettingsBackend::storedValue(const std::string& name)
{
    const settings::RegistryDocument document = settings::parseRegistryText(readFile(file()));
    // A null entry means the name is absent, which gives nullopt.
    const settings::RegistryEntry* entry = document.findValue(kSettingsKeyName, name);
    return entry ? std::optional<settings::RegistryValue>(entry->value) : std::nullopt;
}

// The raw file text, for comparing exact stored states.
std::string FileSettingsBackend::storedState() { return readFile(file()); }

std::vector<std::string> FileSettingsBackend::keptCopies()
{
    std::vector<std::string> copies;
    for (int n = 0; exists(file() + ".damaged" + (n ? "." + std::to_string(n) : "")); ++n)
        copies.push_back(readFile(file() + ".damaged" + (n ? "." + std::to_string(n) : "")));
    return copies;
}

// The table of stored states runs twice (tests/settings/CMakeLists.txt): with
// the password in the throw-away keyring of scripts/with-test-keyring (none
// outside it), and where no keyring answers, as on a server.
std::unique_ptr<SettingsBackend> makeSettingsBackend()
{
    const char* inKeyring = std::getenv("BROVANTA_TEST_PASSWORD_IN_KEYRING");
    // A set, non-empty variable selects the test keyring's bus; otherwise kNoBus is used.
    const std::string bus = inKeyring && *inKeyring ? testKeyringBus() : kNoBus;
    // An empty bus name gives no backend, so callers must handle null.
    if (bus.empty())
        return nullptr;
    return std::make_unique<FileSettingsBackend>(FileSettingsBackend::Folders{},
                                                 std::make_unique<settings::SecretServiceKeyring>(uniqueSchema(), bus));
}

}  // namespace testing_support
