#include "settings/win/DpapiProtection.h"

#include "ScopeGuard.h"

#include <windows.h>
#include <dpapi.h>

#include <stdexcept>

namespace settings {

namespace {

DATA_BLOB blobOf(const void* bytes, std::size_t size)
{
    if (size > MAXDWORD)
        throw std::length_error("too long to protect");
    // Never a null pointer: DPAPI refuses one even for no data.
    static BYTE noData = 0;
    return DATA_BLOB{DWORD(size), size ? static_cast<BYTE*>(const_cast<void*>(bytes)) : &noData};
}

}  // namespace

std::vector<std::uint8_t> DpapiProtection::protect(const std::string&, const std::string& clear)
{
    DATA_BLOB in = blobOf(clear.data(), clear.size());
    DATA_BLOB sealed{};
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        throw std::runtime_error("the password cannot be protected for this Windows user");
    const ScopeGuard freeSealed([&] { ::LocalFree(sealed.pbData); });
    return std::vector<std::uint8_t>(sealed.pbData, sealed.pbData + sealed.cbData);
}

std::optional<std::string> DpapiProtection::unprotect(const std::string&, const std::vector<std::uint8_t>& data)
{
    DATA_BLOB in = blobOf(data.data(), data.size());
    DATA_BLOB clear{};
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &clear))
        return std::nullopt;
    const ScopeGuard wipeClear([&] {
        ::SecureZeroMemory(clear.pbData, clear.cbData);
        ::LocalFree(clear.pbData);
    });
    // Made in place: no copy of the password is left behind in freed memory.
    return std::optional<std::string>(std::in_place, reinterpret_cast<const char*>(clear.pbData),
                                      std::size_t(clear.cbData));
}

}  // namespace settings
