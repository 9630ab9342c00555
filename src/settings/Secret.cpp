#include "settings/Secret.h"

#include <sodium.h>

namespace settings {

void wipeMemory(void* bytes, std::size_t size) noexcept
{
    sodium_memzero(bytes, size);
}

void wipe(std::string& secret) noexcept
{
    wipeMemory(secret.data(), secret.size());
    secret.clear();
}

void wipe(std::vector<std::uint8_t>& secret) noexcept
{
    wipeMemory(secret.data(), secret.size());
    secret.clear();
}

}  // namespace settings
