// Keeps the account password protected for the current user, so the settings
// file never holds it in clear: libsodium's secret box (XSalsa20-Poly1305)
// under a random 32-byte key of the user's own, kept in
// "<data>/Brovanta/protect.key" ($XDG_DATA_HOME, else ~/.local/share), folder
// mode 0700, file mode 0600, made the first time a password is protected.
//
// A protected password: the format byte 1, the 24-byte nonce, then the sealed
// text (16-byte authentication tag and the encrypted bytes).
#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class PasswordProtector {
public:
    static constexpr std::uint8_t kFormat = 1;

    // Throws std::runtime_error when the key can be neither read nor created;
    // the message never holds the password. A key file of the wrong size is
    // kept as "protect.key.damaged" and replaced by a new key, since it could
    // open no password anyway.
    std::vector<std::uint8_t> protect(const std::string& clear) const;

    // Empty when there is no key, the key is not the one the blob was sealed
    // under, or the blob is damaged. Never creates a key. The caller wipes
    // the password it gets.
    std::optional<std::string> unprotect(const std::vector<std::uint8_t>& blob) const;

    // Where the key lives now (read afresh each time). The key file is never
    // read or changed through a symbolic link: a link there opens nothing and
    // makes protect() fail.
    static QString keyFilePath();

    // Removes what a key creation killed midway left beside the key file
    // (see files::removeStaleTemporaries). Only for start-up.
    static void removeStaleTemporaries();
};

}  // namespace platform
