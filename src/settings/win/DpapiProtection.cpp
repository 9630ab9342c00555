#include "settings/win/DpapiProtection.h"

#include "ScopeGuard.h"

#include <windows.h>
#include <dpapi.h>

#include <stdexcept>

namespace settings {

namespace {

// Never a null pointer: DPAPI refuses one even for no data. The caller
// checks the size.
DATA_BLOB blobOf(const void* bytes, std::size_t size)
{
    static BYTE noData = 0;
    return DATA_BLOB{DWORD(size), size ? static_cast<BYTE*>(const_cast<void*>(bytes)) : &noData};
}

outcome::Unexpected<PasswordError> failed(PasswordFailure cause, const char* what)
{
    return outcome::Unexpected(
        PasswordError{cause, std::string(what) + " failed with error " + std::to_string(::GetLastError())});
}

}  // namespace

outcome::Expected<ProtectedPassword, PasswordError> DpapiProtection::protect(const std::string&,
                                                                             const std::string& clear)
{
    if (clear.size() > MAXDWORD)
        return outcome::Unexpected(PasswordError{PasswordFailure::KeyUnavailable, "too long to protect"});
    DATA_BLOB in = blobOf(clear.data(), clear.size());
    DATA_BLOB sealed{};
    // Fails where the Windows user's keys cannot be reached (a profile that lost them).
    if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed))
        return failed(PasswordFailure::KeyUnavailable, "CryptProtectData");
    const ScopeGuard freeSealed([&] { ::LocalFree(sealed.pbData); });
    ProtectedPassword made;
    made.data.assign(sealed.pbData, sealed.pbData + sealed.cbData);
    return made;
}

outcome::Expected<std::string, PasswordError> DpapiProtection::unprotect(const std::string&,
                                                                         const std::vector<std::uint8_t>& data)
{
    if (data.empty() || data.size() > MAXDWORD)
        return outcome::Unexpected(PasswordError{PasswordFailure::Damaged, "not data protected with DPAPI"});
    DATA_BLOB in = blobOf(data.data(), data.size());
    DATA_BLOB clear{};
    // Data of another Windows user, or altered, does not unprotect.
    if (!::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &clear))
        return failed(PasswordFailure::OtherKey, "CryptUnprotectData");
    const ScopeGuard wipeClear([&] {
        ::SecureZeroMemory(clear.pbData, clear.cbData);
        ::LocalFree(clear.pbData);
    });
    // Made in place: no copy of the password is left behind in freed memory.
    return std::string(reinterpret_cast<const char*>(clear.pbData), std::size_t(clear.cbData));
}

}  // namespace settings
