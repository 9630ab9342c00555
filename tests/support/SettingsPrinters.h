// Lets GoogleTest compare and print the settings' values readably.
#pragma once

#include "settings/RegistryValue.h"
#include "settings/SettingsStore.h"

#include <ostream>

namespace settings {

inline bool operator==(const StoredSettings& a, const StoredSettings& b)
{
    return a.windowTop == b.windowTop && a.windowLeft == b.windowLeft && a.pollMinutes == b.pollMinutes
        && a.login == b.login && a.password == b.password;
}

inline void PrintTo(const StoredSettings& s, std::ostream* os)
{
    *os << "{top " << s.windowTop << ", left " << s.windowLeft << ", poll " << s.pollMinutes << ", login \"" << s.login
        << "\", password \"" << s.password << "\"}";
}

inline void PrintTo(const RegistryValue& v, std::ostream* os)
{
    *os << "{type " << v.type << ", data";
    for (const std::uint8_t byte : v.data)
        *os << ' ' << unsigned(byte);
    *os << '}';
}

}  // namespace settings
