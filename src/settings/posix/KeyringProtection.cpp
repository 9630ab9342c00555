#include "settings/posix/KeyringProtection.h"

#include <algorithm>
#include <iterator>

namespace settings {

namespace {

constexpr std::uint8_t kMarker[] = {KeyringProtection::kFormat, 'k', 'e', 'y', 'r', 'i', 'n', 'g'};

bool isMarker(const std::vector<std::uint8_t>& data)
{
    return std::equal(data.begin(), data.end(), std::begin(kMarker), std::end(kMarker));
}

using Outcome = SecretServiceKeyring::Outcome;

// Why the saved password could not be read: the load then gives the defaults.
std::string loadNotice(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
        return {};
    case Outcome::NotFound:
        return "The saved password is no longer in the keyring, so the saved settings were not used.";
    case Outcome::NoService:
        return "No keyring answers, so the saved password and settings were not used.";
    case Outcome::Locked:
        return "The keyring is locked, so the saved password and settings were not used.";
    case Outcome::NoAnswer:
        return "The keyring did not answer in time, so the saved password and settings were not used.";
    case Outcome::Failed:
        break;
    }
    return "The keyring could not give the saved password, so the saved settings were not used.";
}

// Why the password went into the sealed form instead. Without any keyring
// that is how the program always works: nothing to tell.
std::string saveNotice(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Done:
    case Outcome::NoService:
        return {};
    case Outcome::NotFound:
    case Outcome::Failed:
        break;
    case Outcome::Locked:
        return "The keyring is locked, so the password was kept sealed with the settings instead.";
    case Outcome::NoAnswer:
        return "The keyring did not answer in time, so the password was kept sealed with the settings instead.";
    }
    return "The keyring did not take the password, so it was kept sealed with the settings instead.";
}

}  // namespace

KeyringProtection::KeyringProtection(SecretServiceKeyring& keyring, PasswordProtection& sealed)
    : keyring_(keyring),
      sealed_(sealed)
{}

std::vector<std::uint8_t> KeyringProtection::protect(const std::string& account, const std::string& clear)
{
    const Outcome outcome = keyring_.store(account, clear);
    notice_ = saveNotice(outcome);
    if (outcome == Outcome::Done)
        return std::vector<std::uint8_t>(std::begin(kMarker), std::end(kMarker));
    return sealed_.protect(account, clear);
}

std::optional<std::string> KeyringProtection::unprotect(const std::string& account,
                                                        const std::vector<std::uint8_t>& data)
{
    notice_.clear();
    if (!isMarker(data))
        return sealed_.unprotect(account, data);
    std::optional<std::string> clear(std::in_place);
    const Outcome outcome = keyring_.lookup(account, *clear);
    notice_ = loadNotice(outcome);
    if (outcome != Outcome::Done)
        return std::nullopt;
    return clear;
}

}  // namespace settings
