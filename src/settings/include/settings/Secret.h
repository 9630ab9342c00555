// Text and bytes that may hold the account password: wiped before they are
// dropped, so that no copy lingers in freed memory where a core dump shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace settings {

// Overwrites the content with zeros, then empties it.
void wipe(std::string& secret) noexcept;
void wipe(std::vector<std::uint8_t>& secret) noexcept;
// Overwrites the bytes with zeros, in a way the compiler keeps.
void wipeMemory(void* bytes, std::size_t size) noexcept;

}  // namespace settings
