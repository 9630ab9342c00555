// The five values kept per user between runs: window position, poll period,
// login and password, as the values "T", "L", "poll", "login" and "password"
// of the settings key, the password in its protected form.
#pragma once

#include "outcome/Expected.h"
#include "settings/SettingsKey.h"

#include <cstdint>
#include <string>

namespace settings {

class PasswordProtection;

struct StoredSettings {
    std::int32_t windowTop = 0;
    std::int32_t windowLeft = 0;
    std::int32_t pollMinutes = 0;
    std::string login;
    std::string password;
};

// What happened to the password that the user should hear of. The window
// says it in its own words.
enum class PasswordNotice {
    None,
    // A load: the saved settings were not used (all five values are the
    // defaults), since the saved password is in the keyring and the keyring
    SettingsNotUsedKeyringLocked,    // is locked
    SettingsNotUsedKeyringNoAnswer,  // did not answer in time
    SettingsNotUsedNotInKeyring,     // answered and has no such entry
    SettingsNotUsedNoKeyring,        // does not answer at all (none runs)
    SettingsNotUsedKeyringFailed,    // could not give it (an error)
    // A save: the password was kept sealed with the settings instead of in
    // the keyring, since the keyring
    SealedKeyringLocked,    // is locked
    SealedKeyringNoAnswer,  // did not answer in time
    SealedKeyringRefused,   // did not take it (an error)
};

// What a load gives. Moved into place, never copied or assigned: the
// password it holds is wiped when it goes.
struct LoadOutcome {
    // The values as stored; all five at their defaults (0, 0, 15, "", "")
    // when any of them could not be read; or why the key could not be
    // opened: nothing was read, and the caller keeps the values it started
    // with.
    outcome::Expected<StoredSettings, KeyOpenError> values;
    // When the values are the defaults since one of them could not be read
    // (a missing one included): which and why, for the diagnostic log; ""
    // otherwise.
    std::string unreadable;
    PasswordNotice notice = PasswordNotice::None;

    explicit LoadOutcome(outcome::Expected<StoredSettings, KeyOpenError> read);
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
    // (the save tells the user why); all five at their defaults when any
    // value cannot be read. A clear "password" string of an earlier install
    // is read as the password; a "login" or "password" without data,
    // whatever its type, is an empty one.
    LoadOutcome load() noexcept;

    // Writes "T" (windowTop), "L" (windowLeft), "poll", "login" and the
    // protected "password", in that order; the caller puts the window's
    // current position in windowTop and windowLeft. Writes nothing, silently,
    // when the key can be neither opened nor created. Throws SaveFailed
    // ("Failed to set data for '<name>'") at the first value that cannot be
    // written; the values before it then hold their new content and the ones
    // after it their old. When the key or the password's protection is kept
    // behind a symbolic link the program does not follow, "T" or "password"
    // fails so, followed by ": " and why. When a load would drop values the
    // key holds, the key first keeps a copy of itself.
    //
    // Returns the keyring's refusal when the password was sealed with the
    // settings instead of kept in the keyring, and only when it moved there:
    // the stored password was not sealed with the settings before this save
    // (a first save, or it was in the keyring). PasswordNotice::None
    // otherwise.
    PasswordNotice save(const StoredSettings& settings);

private:
    SettingsKey& key_;
    PasswordProtection& protection_;
};

}  // namespace settings
