// The password in the user's keyring where one answers, sealed under the key
// file where none does.
//
// With the keyring, the protected form is only a marker: the format byte
// kFormat and the text "keyring"; the password itself is the keyring's entry
// of the login. Without one (no session bus, no Secret Service on it: a
// server, a minimal desktop) the sealed form is made as before, and no
// refusal is reported. Moving between the two needs nothing of the user: a
// sealed password is read as ever and the next save puts it into the
// keyring; a marker whose entry cannot be read (gone, or the keyring locked
// or not answering) fails the load, so that the store keeps the values it
// could not read, and the next save makes whatever form it can.
#pragma once

#include "settings/PasswordProtection.h"
#include "settings/posix/SecretServiceKeyring.h"

#include <cstdint>
#include <string>

namespace settings {

class KeyringProtection final : public PasswordProtection {
public:
    // Next to the sealed form's format byte.
    static constexpr std::uint8_t kFormat = 2;

    // `sealed` protects the password where the keyring cannot.
    KeyringProtection(SecretServiceKeyring& keyring, PasswordProtection& sealed);

    // The marker when the keyring took the password; the sealed form when it
    // did not, with the keyring's refusal unless there is no keyring at all.
    outcome::Expected<ProtectedPassword, PasswordError> protect(const std::string& account,
                                                                const std::string& clear) override;
    // The keyring's entry of `account` for the marker; the sealed form opened
    // as before.
    outcome::Expected<std::string, PasswordError> unprotect(const std::string& account,
                                                            const std::vector<std::uint8_t>& data) override;
    // For the marker, whether the keyring holds an unlocked entry of
    // `account`, without its secret.
    outcome::Expected<void, PasswordError> checkReadable(const std::string& account,
                                                         const std::vector<std::uint8_t>& data) override;
    PasswordPlace placeOf(const std::vector<std::uint8_t>& data) const override;
    // One connection to the keyring while it lives.
    std::unique_ptr<Connection> keepConnected() override;

private:
    SecretServiceKeyring& keyring_;
    PasswordProtection& sealed_;
};

}  // namespace settings
