// Protects the password with libsodium's secret box (XSalsa20-Poly1305) under
// a random 32-byte key of the user's own, kept in a key file (mode 0600, in a
// folder of mode 0700) that is made the first time a password is protected.
//
// The protected form: the format byte kFormat, the 24-byte nonce, then the
// sealed text (16-byte authentication tag and the encrypted bytes). The first
// byte tells the protection that made the data: other values belong to other
// protections of this platform (2: the keyring's marker, KeyringProtection).
#pragma once

#include "settings/PasswordProtection.h"
#include "settings/posix/PrivateFileWriter.h"

#include <cstdint>
#include <string>

namespace settings {

class SealedFileProtection final : public PasswordProtection {
public:
    static constexpr std::uint8_t kFormat = 1;

    // A key file that is a symbolic link (a person's dotfiles) is followed
    // only to a regular file of the user's own that nobody else may access,
    // whose mode is never changed; any other link opens nothing and makes
    // protect() fail with PasswordFailure::RefusedLink. An empty path has no
    // key.
    SealedFileProtection(std::string keyFilePath, const PrivateFileWriter& files);

    // Fails when the key can be neither read nor created. A key file of the
    // wrong size is kept as "<key file>.damaged" and replaced by a new key,
    // since it could open no password anyway (both where a link leads, so
    // that the link stays).
    outcome::Expected<ProtectedPassword, PasswordError> protect(const std::string& account,
                                                                const std::string& clear) override;

    // Never creates a key.
    outcome::Expected<std::string, PasswordError> unprotect(const std::string& account,
                                                            const std::vector<std::uint8_t>& data) override;

    // Removes what a key creation killed midway left beside the key file
    // (see PrivateFileWriter::removeStaleTemporaries). Only for start-up.
    void removeStaleTemporaries() const;

private:
    const std::string keyFilePath_;
    const PrivateFileWriter& files_;
};

}  // namespace settings
