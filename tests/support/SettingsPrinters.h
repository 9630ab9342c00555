// Lets GoogleTest compare and print the settings' values readably.
#pragma once

#include "settings/PasswordProtection.h"
#include "settings/RegistryValue.h"
#include "settings/SettingsStore.h"

#include <optional>
#include <ostream>
#include <string>

namespace settings {

// Compares exactly these five fields.
inline bool operator==(const StoredSettings& a, const StoredSettings& b)
{
    return a.windowTop == b.windowTop && a.windowLeft == b.windowLeft && a.pollMinutes == b.pollMinutes
        && a.login == b.login && a.password == b.password;
}

// The login and the password are printed between quotes without escaping, so a quote inside one
// makes the output ambiguous.
inline void PrintTo(const StoredSettings& s, std::ostream* os)
{
    *os << "{top " << s.windowTop << ", left " << s.windowLeft << ", poll " << s.pollMinutes << ", login \"" << s.login
        << "\", password \"" << s.password << "\"}";
}

inline void PrintTo(const RegistryValue& v, std::ostream* os)
{
    *os << "{type " << v.type << ", data";
    // Each byte is printed in decimal: type 1 with data 41 00 in hex prints {type 1, data 65 0}.
    for (const std::uint8_t byte : v.data)
        *os << ' ' << unsigned(byte);
    *os << '}';
}

inline const char* nameOf(PasswordNotice notice)
{
    switch (notice) {
    case PasswordNotice::None:
        return "None";
    case PasswordNotice::SettingsNotUsedKeyringLocked:
        return "SettingsNotUsedKeyringLocked";
    case PasswordNotice::SettingsNotUsedKeyringNoAnswer:
        return "SettingsNotUsedKeyringNoAnswer";
    case PasswordNotice::SettingsNotUsedNotInKeyring:
        return "SettingsNotUsedNotInKeyring";
    case PasswordNotice::SettingsNotUsedNoKeyring:
        return "SettingsNotUsedNoKeyring";
    case PasswordNotice::SettingsNotUsedKeyringFailed:
        return "SettingsNotUsedKeyringFailed";
    case PasswordNotice::SealedKeyringLocked:
        return "SealedKeyringLocked";
    case PasswordNotice::SealedKeyringNoAnswer:
        return "SealedKeyringNoAnswer";
    case PasswordNotice::SealedKeyringRefused:
        return "SealedKeyringRefused";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return "?";
}

inline void PrintTo(PasswordNotice notice, std::ostream* os) { *os << nameOf(notice); }

inline const char* nameOf(PasswordFailure failure)
{
    switch (failure) {
    case PasswordFailure::KeyringLocked:
        return "KeyringLocked";
    case PasswordFailure::NoKeyring:
        return "NoKeyring";
    case PasswordFailure::KeyringNoAnswer:
        return "KeyringNoAnswer";
    case PasswordFailure::NotInKeyring:
        return "NotInKeyring";
    case PasswordFailure::KeyringFailed:
        return "KeyringFailed";
    case PasswordFailure::Damaged:
        return "Damaged";
    case PasswordFailure::OtherKey:
        return "OtherKey";
    case PasswordFailure::KeyUnavailable:
        return "KeyUnavailable";
    case PasswordFailure::RefusedLink:
        return "RefusedLink";
    }
    // Likewise, "?" marks a failure value outside the listed enumerators.
    return "?";
}

inline void PrintTo(PasswordFailure failure, std::ostream* os) { *os << nameOf(failure); }

}  // namespace settings

namespace testing_support {

// What an unprotect gave, to compare: the password, or empty when it failed.
inline std::optional<std::string> openedPassword(outcome::Expected<std::string, settings::PasswordError> opened)
{
    // Every failure becomes nullopt and its cause is dropped; failureOf compares the cause.
    if (!opened)
        return std::nullopt;
    // The result is taken by value, so its password can be moved out.
    return std::move(*opened);
}

// Why an unprotect or protect failed; empty when it did not.
template <typename T>
std::optional<settings::PasswordFailure> failureOf(const outcome::Expected<T, settings::PasswordError>& result)
{
    // Returns only the cause; the other parts of PasswordError play no part in the comparison.
    if (result)
        return std::nullopt;
    return result.error().cause;
}

}  // namespace testing_support
