/*
 * Builds RegistryValue objects from a number, a text or raw bytes, each tagged with its registry
 * type and holding the data as bytes.
 */
#include "settings/RegistryValue.h"

#include <utility>

namespace settings {

RegistryValue RegistryValue::dword(std::int32_t number)
{
    const auto n = std::uint32_t(number);
    // Least significant byte first: -2 becomes 0xFFFFFFFE, stored as FE FF FF FF.
    return {RegDword, {std::uint8_t(n), std::uint8_t(n >> 8), std::uint8_t(n >> 16), std::uint8_t(n >> 24)}};
}

RegistryValue RegistryValue::string(std::string_view text, std::uint32_t type)
{
    RegistryValue v{type, {}};
    v.data.reserve(text.size() + 1);  // one allocation: no stray copy of the text
    v.data.assign(text.begin(), text.end());
    // The terminating zero is stored as part of the data.
    v.data.push_back(0);
    return v;
}

RegistryValue RegistryValue::binary(std::vector<std::uint8_t> bytes) { return {RegBinary, std::move(bytes)}; }

}  // namespace settings
