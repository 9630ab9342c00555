/*
 * Keeps passwords in the Secret Service keyring when it can, and falls back to the sealed
 * protection it wraps. A password the keyring holds is stored in the settings as a fixed 8-byte
 * marker, so unprotect, checkReadable and placeOf tell the two forms apart from the stored bytes
 * alone and hand anything else to the sealed protection.
 */
#include "settings/posix/KeyringProtection.h"

#include <algorithm>
#include <iterator>

namespace settings {

namespace {

constexpr std::uint8_t kMarker[] = {KeyringProtection::kFormat, 'k', 'e', 'y', 'r', 'i', 'n', 'g'};

// The four-iterator std::equal also compares lengths, so longer data that merely begins with these
// bytes is not taken for the marker.
bool isMarker(const std::vector<std::uint8_t>& data)
{
    return std::equal(data.begin(), data.end(), std::begin(kMarker), std::end(kMarker));
}

// Failed and any unlisted failure stay KeyringFailed; the keyring's own detail is kept behind a
// "keyring: " prefix.
PasswordError passwordErrorOf(SecretServiceKeyring::Error error)
{
    using Failure = SecretServiceKeyring::Failure;
    PasswordFailure cause = PasswordFailure::KeyringFailed;
    switch (error.failure) {
    case Failure::NotFound:
        cause = PasswordFailure::NotInKeyring;
        break;
    case Failure::NoService:
        cause = PasswordFailure::NoKeyring;
        break;
    case Failure::Locked:
        cause = PasswordFailure::KeyringLocked;
        break;
    case Failure::NoAnswer:
        cause = PasswordFailure::KeyringNoAnswer;
        break;
    case Failure::Failed:
        break;
    }
    return {cause, "keyring: " + std::move(error.detail)};
}

// Returned by keepConnected; it holds a HeldConnection on the keyring for as long as the caller
// keeps this object.
class HeldKeyringConnection final : public PasswordProtection::Connection {
public:
    explicit HeldKeyringConnection(SecretServiceKeyring& keyring) : held_(keyring) {}

private:
    SecretServiceKeyring::HeldConnection held_;
};

}  // namespace

KeyringProtection::KeyringProtection(SecretServiceKeyring& keyring, PasswordProtection& sealed)
    : keyring_(keyring),
      sealed_(sealed)
{}

outcome::Expected<ProtectedPassword, PasswordError> KeyringProtection::protect(const std::string& account,
                                                                               const std::string& clear)
{
    auto stored = keyring_.store(account, clear);
    if (stored)
        return ProtectedPassword{std::vector<std::uint8_t>(std::begin(kMarker), std::end(kMarker)),
                                 PasswordPlace::Keyring, std::nullopt};
    // Reached only when the keyring store failed, so stored.error() below is valid; the password
    // is sealed instead, and a keyring that exists but refused is reported alongside the sealed
    // result through keyringRefusal.
    auto sealed = sealed_.protect(account, clear);
    // Without any keyring that is how the program always works.
    if (sealed && stored.error().failure != SecretServiceKeyring::Failure::NoService)
        sealed->keyringRefusal = passwordErrorOf(std::move(stored).error());
    return sealed;
}

outcome::Expected<std::string, PasswordError> KeyringProtection::unprotect(const std::string& account,
                                                                           const std::vector<std::uint8_t>& data)
{
    if (!isMarker(data))
        return sealed_.unprotect(account, data);
    // No fallback here: a marker means the password is only in the keyring, so a keyring failure
    // is the result.
    auto clear = keyring_.lookup(account);
    if (!clear)
        return outcome::Unexpected(passwordErrorOf(std::move(clear).error()));
    return std::move(*clear);
}

outcome::Expected<void, PasswordError> KeyringProtection::checkReadable(const std::string& account,
                                                                        const std::vector<std::uint8_t>& data)
{
    if (!isMarker(data))
        return sealed_.checkReadable(account, data);
    auto found = keyring_.find(account);
    if (!found)
        return outcome::Unexpected(passwordErrorOf(std::move(found).error()));
    return {};
}

PasswordPlace KeyringProtection::placeOf(const std::vector<std::uint8_t>& data) const
{
    return isMarker(data) ? PasswordPlace::Keyring : PasswordPlace::WithTheSettings;
}

std::unique_ptr<PasswordProtection::Connection> KeyringProtection::keepConnected()
{
    return std::make_unique<HeldKeyringConnection>(keyring_);
}

}  // namespace settings
