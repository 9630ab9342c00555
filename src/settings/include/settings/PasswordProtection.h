// Protects the account password for the current user, so that the settings
// key never holds it in clear: the user's keyring, else a key file and
// libsodium here, the platform's per-user data protection (DPAPI) on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace settings {

class PasswordProtection {
public:
    PasswordProtection() = default;
    PasswordProtection(const PasswordProtection&) = delete;
    PasswordProtection& operator=(const PasswordProtection&) = delete;
    virtual ~PasswordProtection() = default;

    // `account` is the login the password belongs to: a protection that keeps
    // the password elsewhere (a keyring) names its entry by it; the others
    // ignore it.

    // The protected form of `clear`, stored as REG_BINARY. Throws
    // std::runtime_error when it cannot be made (RefusedLink when what it
    // needs is behind a symbolic link it does not follow); the message never
    // holds the password.
    virtual std::vector<std::uint8_t> protect(const std::string& account, const std::string& clear) = 0;

    // Empty when the data cannot be unprotected for this user (made for
    // another, damaged, or of a form this protection does not make). The
    // caller wipes the password it gets.
    virtual std::optional<std::string> unprotect(const std::string& account, const std::vector<std::uint8_t>& data) = 0;

    // After protect() or unprotect(): why the password could not be kept or
    // read where this protection prefers (a keyring that is locked, ...), as
    // a sentence for the user; "" when there is nothing to tell.
    virtual std::string lastNotice() const { return {}; }
};

}  // namespace settings
