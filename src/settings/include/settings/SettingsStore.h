// The five values kept per user between runs: window position, poll period,
// login and password, as the values "T", "L", "poll", "login" and "password"
// of the settings key, the password in its protected form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace settings {

class PasswordProtection;
class SettingsKey;

struct StoredSettings {
    std::int32_t windowTop = 0;
    std::int32_t windowLeft = 0;
    std::int32_t pollMinutes = 0;
    std::string login;
    std::string password;
};

// What a load gives. Moved into place, never copied or assigned: the
// password it holds is wiped when it goes.
struct LoadOutcome {
    // Empty when the key could not be opened: nothing was read, and the
    // caller keeps the values it started with.
    std::optional<StoredSettings> values;
    // A sentence for the user when the password was not read from the place
    // it belongs (a keyring that is locked or does not answer: `values` then
    // holds the defaults); "" otherwise.
    std::string notice;

    LoadOutcome() = default;
    LoadOutcome(LoadOutcome&&) = default;
    ~LoadOutcome();
};

class SettingsStore {
public:
    SettingsStore(SettingsKey& key, PasswordProtection& protection);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;
    virtual ~SettingsStore();

    // Never throws. Gives no values when the key can be neither opened nor
    // created, or is kept behind a symbolic link the program does not follow
    // (the save tells why); all five at their defaults (0, 0, 15, "", "")
    // when any value cannot be read. A clear "password" string of an earlier
    // install is read as the password; a "login" or "password" without data,
    // whatever its type, is an empty one.
    LoadOutcome load() noexcept;

    // Writes "T" (windowTop), "L" (windowLeft), "poll", "login" and the
    // protected "password", in that order; the caller puts the window's
    // current position in windowTop and windowLeft. Writes nothing, silently,
    // when the key can be neither opened nor created. Throws
    // std::runtime_error("Failed to set data for '<name>'") at the first
    // value that cannot be written; the values before it then hold their new
    // content and the ones after it their old. When the key or the password's
    // protection is kept behind a symbolic link the program does not follow,
    // "T" or "password" fails so, followed by ": " and why (RefusedLink).
    // When a load would drop values the key holds, the key first keeps a copy
    // of itself.
    //
    // Returns a sentence for the user when the password was not kept in the
    // place it belongs (a keyring that is locked or does not answer: it was
    // sealed with the settings instead); "" otherwise.
    std::string save(const StoredSettings& settings);

private:
    SettingsKey& key_;
    PasswordProtection& protection_;
};

}  // namespace settings
