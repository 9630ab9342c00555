// A password protection whose key is out of reach, as a key file behind a
// link the program does not follow, or a Windows profile that lost its keys:
// it opens no password and protects none.
#pragma once

#include "settings/PasswordProtection.h"

namespace testing_support {

class UnreachableProtection final : public settings::PasswordProtection {
public:
    outcome::Expected<settings::ProtectedPassword, settings::PasswordError> protect(const std::string&,
                                                                                    const std::string&) override
    {
        return outcome::Unexpected(unreachable());
    }
    outcome::Expected<std::string, settings::PasswordError> unprotect(const std::string&,
                                                                      const std::vector<std::uint8_t>&) override
    {
        return outcome::Unexpected(unreachable());
    }

private:
    static settings::PasswordError unreachable()
    {
        return {settings::PasswordFailure::KeyUnavailable, "the key of the protection cannot be reached"};
    }
};

}  // namespace testing_support
