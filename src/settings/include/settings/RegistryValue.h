// A value as the registry holds it: a type and the raw data bytes. Every
// backend of the settings key reads and writes values in this form.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace settings {

// Registry value types, with the numbers the registry uses.
enum RegistryType : std::uint32_t {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
    RegQword = 11,
    // Not the registry's: the type a backend gives a value it holds but
    // cannot read (text that cannot be parsed, a value the registry will not
    // give back), so that no reader accepts it, whatever its data.
    RegUnreadable = 0xffffffffu,
};

// A REG_SZ's data is its text (UTF-8 bytes) plus the terminating zero byte; a
// REG_DWORD's is four bytes, least significant first.
struct RegistryValue {
    std::uint32_t type = RegNone;
    std::vector<std::uint8_t> data;

    static RegistryValue dword(std::int32_t number);
    static RegistryValue string(std::string_view text, std::uint32_t type = RegSz);
    static RegistryValue binary(std::vector<std::uint8_t> bytes);

    bool operator==(const RegistryValue& other) const { return type == other.type && data == other.data; }
    bool operator!=(const RegistryValue& other) const { return !(*this == other); }
};

}  // namespace settings
