// The password protected with the Windows data protection API (DPAPI) for the
// current user: only this user, logged on to Windows, can unprotect it. No
// extra entropy and never a prompt.
#pragma once

#include "settings/PasswordProtection.h"

namespace settings {

class DpapiProtection final : public PasswordProtection {
public:
    // The account is not needed: the protection is bound to the Windows user.
    std::vector<std::uint8_t> protect(const std::string& account, const std::string& clear) override;
    std::optional<std::string> unprotect(const std::string& account, const std::vector<std::uint8_t>& data) override;
};

}  // namespace settings
