// Protects the account password for the current user, so that the settings
// key never holds it in clear: the user's keyring, else a key file and
// libsodium here, the platform's per-user data protection (DPAPI) on Windows.
#pragma once

#include "outcome/Expected.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace settings {

// Why a password could not be read or protected, or why the keyring did not
// take it.
enum class PasswordFailure {
    KeyringLocked,    // the keyring is locked, or would have to prompt (to unlock, to make one)
    NoKeyring,        // no session bus, or nothing on it offers the Secret Service
    KeyringNoAnswer,  // the keyring gave no answer within the time limit
    NotInKeyring,     // the keyring answered and holds no entry for the login
    KeyringFailed,    // the keyring answered with an error
    Damaged,          // not of a form this protection makes, or cut short
    OtherKey,         // does not open with this user's key: made under another one, or altered
    KeyUnavailable,   // the key that opens or makes it cannot be read or made
    RefusedLink,      // the key is kept behind a symbolic link the program does not follow
};

struct PasswordError {
    PasswordFailure cause;
    // Short English text for the diagnostic log; never the password, never
    // key material. For RefusedLink it names the link and says why, and is
    // what the user reads.
    std::string detail;
};

// Where a protected password is kept.
enum class PasswordPlace {
    WithTheSettings,  // the stored value is the protected password itself
    Keyring,          // the stored value only says that the user's keyring holds it
};

struct ProtectedPassword {
    std::vector<std::uint8_t> data;  // the stored "password" value (REG_BINARY)
    PasswordPlace place = PasswordPlace::WithTheSettings;
    // Set when a keyring answers (or should have) but did not take the
    // password, which went with the settings instead: why.
    std::optional<PasswordError> keyringRefusal;
};

class PasswordProtection {
public:
    PasswordProtection() = default;
    PasswordProtection(const PasswordProtection&) = delete;
    PasswordProtection& operator=(const PasswordProtection&) = delete;
    virtual ~PasswordProtection() = default;

    // `account` is the login the password belongs to: a protection that keeps
    // the password elsewhere (a keyring) names its entry by it; the others
    // ignore it.

    // The protected form of `clear`, and where the password went; or why no
    // form could be made.
    virtual outcome::Expected<ProtectedPassword, PasswordError> protect(const std::string& account,
                                                                        const std::string& clear) = 0;

    // The password, or why it cannot be had for this user. The caller wipes
    // the password it gets.
    virtual outcome::Expected<std::string, PasswordError> unprotect(const std::string& account,
                                                                    const std::vector<std::uint8_t>& data) = 0;

    // Whether unprotect() would give the password, asked as cheaply as the
    // protection can: a keyring is asked whether it holds an unlocked entry,
    // never for the secret. Here: unprotect() itself.
    virtual outcome::Expected<void, PasswordError> checkReadable(const std::string& account,
                                                                 const std::vector<std::uint8_t>& data);

    // Where a password protected as `data` is kept, from `data` alone.
    virtual PasswordPlace placeOf(const std::vector<std::uint8_t>& data) const;

    // While the returned object lives, the calls share what the protection
    // opens for them (one connection to the keyring, one encrypted session),
    // so that the questions of one save cost one of each. Null where there
    // is nothing to share.
    class Connection {
    public:
        virtual ~Connection() = default;
    };
    virtual std::unique_ptr<Connection> keepConnected();
};

}  // namespace settings
