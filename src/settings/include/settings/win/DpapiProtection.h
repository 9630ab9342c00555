// The password protected with the Windows data protection API (DPAPI) for the
// current user: only this user, logged on to Windows, can unprotect it. No
// extra entropy and never a prompt.
#pragma once

#include "settings/PasswordProtection.h"

namespace settings {

class DpapiProtection final : public PasswordProtection {
public:
    // The account is not needed: the protection is bound to the Windows user.
    outcome::Expected<ProtectedPassword, PasswordError> protect(const std::string& account,
                                                                const std::string& clear) override;
    outcome::Expected<std::string, PasswordError> unprotect(const std::string& account,
                                                            const std::vector<std::uint8_t>& data) override;
};

}  // namespace settings
