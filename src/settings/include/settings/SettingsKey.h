// The registry key the settings live in, as one backend keeps it: a REGEDIT4
// file here, the real registry on Windows. The key is opened and closed within
// each load and save; nothing is held open in between.
#pragma once

#include "outcome/Expected.h"
#include "settings/RegistryValue.h"

#include <optional>
#include <string>
#include <string_view>

namespace settings {

// Why the key could not be opened.
struct KeyOpenError {
    enum class Cause {
        // The key can be neither opened with all access rights nor created
        // (the user may read it but not change it, ...): a load reads nothing
        // and a save writes nothing, without a word.
        Unavailable,
        // The key is kept behind a symbolic link the program does not follow
        // (to nothing, to a file of another user's, ...): a load reads
        // nothing, and a save fails naming the link, so that the user hears
        // of it.
        RefusedLink,
    };
    Cause cause;
    // Short English text for the diagnostic log. For RefusedLink it names the
    // link and says why, and is what the user reads.
    std::string detail;
};

class SettingsKey {
public:
    SettingsKey() = default;
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;
    virtual ~SettingsKey() = default;

    // Opens the key with all access rights, creating it, empty, when it is
    // missing. Holds nothing unless it succeeds.
    virtual outcome::Expected<void, KeyOpenError> open() = 0;
    // Drops what the key holds; the values read are wiped from memory, since
    // an earlier install kept the password in clear.
    virtual void close() noexcept = 0;

    // Empty when the key is not open or holds no such value. Value names are
    // compared as the registry does: ASCII letters in either case.
    virtual std::optional<RegistryValue> read(std::string_view name) const = 0;
    virtual bool holds(std::string_view name) const = 0;

    // Replaces the value. Throws SaveFailed ("Failed to set data for
    // '<name>'") when it cannot be written; the value then keeps what it held.
    virtual void write(std::string_view name, const RegistryValue& value) = 0;

    // The key holds values a load could not read (a password sealed with a
    // lost key, a value of the wrong type): before the next write replaces
    // any of them, keep a copy of the whole key as it is now.
    virtual void keepCopyBeforeNextWrite() = 0;
};

}  // namespace settings
