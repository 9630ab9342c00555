#include "support/FileSettingsBackend.h"

#include "settings/PlatformSettings.h"
#include "settings/RegistryText.h"

namespace testing_support {

const std::string kSettingsKeyName = "HKEY_CURRENT_USER" + std::string(settings::kSettingsKeyPath);

FileSettingsBackend::FileSettingsBackend() : FileSettingsBackend(Folders{})
{
}

FileSettingsBackend::FileSettingsBackend(const std::string& home, settings::FileSystem* fileSystem)
    : FileSettingsBackend(Folders{home + "/config", home + "/data"}, fileSystem)
{
}

FileSettingsBackend::FileSettingsBackend(Folders folders, settings::FileSystem* fileSystem)
    : ownHome_(folders.config.empty() ? std::make_unique<TemporaryFolder>() : nullptr),
      folders_(ownHome_ ? Folders{ownHome_->path() + "/config", ownHome_->path() + "/data"} : std::move(folders)),
      writer_(fileSystem ? *fileSystem : systemFileSystem_),
      key_(folders_.config, settings::kSettingsKeyPath, writer_),
      protection_(protectionKeyFile(), writer_),
      store_(key_, protection_)
{
}

void FileSettingsBackend::putValues(const std::vector<NamedValue>& values)
{
    settings::RegistryDocument document;
    document.sections.push_back(settings::RegistrySection{kSettingsKeyName, {}, true});
    for (const auto& [name, value] : values)
        document.setValue(kSettingsKeyName, name, value);
    writeFile(file(), settings::formatRegistryText(document));
}

bool FileSettingsBackend::keyExists()
{
    return exists(file());
}

std::vector<std::string> FileSettingsBackend::valueNames()
{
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
    const settings::RegistryEntry* entry = document.findValue(kSettingsKeyName, name);
    return entry ? std::optional<settings::RegistryValue>(entry->value) : std::nullopt;
}

std::string FileSettingsBackend::storedState()
{
    return readFile(file());
}

std::vector<std::string> FileSettingsBackend::keptCopies()
{
    std::vector<std::string> copies;
    for (int n = 0; exists(file() + ".damaged" + (n ? "." + std::to_string(n) : "")); ++n)
        copies.push_back(readFile(file() + ".damaged" + (n ? "." + std::to_string(n) : "")));
    return copies;
}

std::unique_ptr<SettingsBackend> makeSettingsBackend()
{
    return std::make_unique<FileSettingsBackend>();
}

}  // namespace testing_support
