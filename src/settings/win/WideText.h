// Text between the program's form (UTF-8) and the one the registry's wide
// functions take (UTF-16), unit for unit: embedded zeros stay, so a string
// value is cut at its first zero after the conversion as before it, and a
// sequence that cannot be converted becomes U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

// For value and key names.
std::wstring wideFromUtf8(std::string_view utf8);

// The data of a string value. Every buffer on the way is wiped: an earlier
// install kept the password as a clear string.
std::vector<std::uint8_t> utf16DataFromUtf8(const std::vector<std::uint8_t>& utf8);
// An odd last byte is no UTF-16 unit and is left out.
std::vector<std::uint8_t> utf8DataFromUtf16(const std::vector<std::uint8_t>& utf16);

}  // namespace settings
