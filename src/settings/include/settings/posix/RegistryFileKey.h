// A registry key of HKEY_CURRENT_USER kept as a REGEDIT4 text file in the
// user's configuration folder: "\Software\<a>\...\<z>" is the file
// "<config>/<a>/.../<z>.reg". Folders the program creates get mode 0700, the
// file 0600; every write replaces the whole file atomically.
//
// A file a person set up as a symbolic link (dotfiles) is followed to a
// regular file of the user's own that nobody else may access: that file is
// read and replaced, the link stays. Any other link refuses the key
// (KeyOpenError::Cause::RefusedLink). Text the format does not understand is
// kept beside the file, as "<file>.damaged", before the first write.
#pragma once

#include "settings/RegistryText.h"
#include "settings/SettingsKey.h"
#include "settings/posix/PrivateFileWriter.h"

#include <string>
#include <string_view>

namespace settings {

// The file of a key path under HKEY_CURRENT_USER, e.g. "\\Software\\Brovanta\\1.0"
// -> "<configFolder>/Brovanta/1.0.reg". Empty when the folder is empty, the
// path is not under "\Software" or has a part that cannot be a file name.
std::string registryFileFor(const std::string& configFolder, std::string_view keyPath);

class RegistryFileKey final : public SettingsKey {
public:
    RegistryFileKey(const std::string& configFolder, std::string_view keyPath, const PrivateFileWriter& files);
    ~RegistryFileKey() override;

    // All access rights: the file must open for reading and writing and its
    // folder must take new files (each write renames one over the file).
    // Only the text read here is held until close(), no file handle.
    outcome::Expected<void, KeyOpenError> open() override;
    void close() noexcept override;
    std::optional<RegistryValue> read(std::string_view name) const override;
    bool holds(std::string_view name) const override;
    // Writes the whole key to the file at once: the value is on disk when
    // this returns.
    void write(std::string_view name, const RegistryValue& value) override;
    void keepCopyBeforeNextWrite() override { keepCopyBeforeNextWrite_ = true; }

    // Removes what writes killed midway left beside the key file (see
    // PrivateFileWriter::removeStaleTemporaries). Only for start-up.
    void removeStaleTemporaries() const;

private:
    const PrivateFileWriter& files_;
    const std::string keyName_;   // "HKEY_CURRENT_USER\\Software\\..."
    const std::string linkPath_;  // the file as named, maybe a symbolic link
    bool open_ = false;
    std::string filePath_;  // the file itself, once open
    RegistryDocument document_;
    bool keepCopyBeforeNextWrite_ = false;
};

}  // namespace settings
