/*
 * Zeroes secret bytes with a platform call meant not to be optimized away, then empties the string
 * or byte vector.
 */
#include "settings/Secret.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sodium.h>
#endif

namespace settings {

void wipeMemory(void* bytes, std::size_t size) noexcept
{
#ifdef _WIN32
    ::SecureZeroMemory(bytes, size);
#else
    sodium_memzero(bytes, size);
#endif
}

void wipe(std::string& secret) noexcept
{
    wipeMemory(secret.data(), secret.size());
    // Zeroing comes before clear(), while size() still counts the bytes.
    secret.clear();
}

void wipe(std::vector<std::uint8_t>& secret) noexcept
{
    wipeMemory(secret.data(), secret.size());
    secret.clear();
}

}  // namespace settings
