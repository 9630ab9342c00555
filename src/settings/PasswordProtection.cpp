/*
 * Defaults for PasswordProtection: checkReadable unprotects the data and wipes the clear copy,
 * placeOf reports WithTheSettings, and keepConnected gives no connection.
 */
#include "settings/PasswordProtection.h"

#include "settings/Secret.h"

namespace settings {

outcome::Expected<void, PasswordError> PasswordProtection::checkReadable(const std::string& account,
                                                                         const std::vector<std::uint8_t>& data)
{
    // On failure, unprotect's error is passed through unchanged.
    auto clear = unprotect(account, data);
    if (!clear)
        return outcome::Unexpected(std::move(clear).error());
    // Only readability matters, so the clear bytes are wiped at once.
    wipe(*clear);
    return {};
}

PasswordPlace PasswordProtection::placeOf(const std::vector<std::uint8_t>&) const
{
    return PasswordPlace::WithTheSettings;
}

std::unique_ptr<PasswordProtection::Connection> PasswordProtection::keepConnected() { return nullptr; }

}  // namespace settings
