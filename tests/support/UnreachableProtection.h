// A password protection whose key is out of reach, as a key file behind a
// link the program does not follow, or a Windows profile that lost its keys:
// it opens no password and protects none.
#pragma once

#include "settings/PasswordProtection.h"

#include <stdexcept>

namespace testing_support {

class UnreachableProtection final : public settings::PasswordProtection {
public:
    std::vector<std::uint8_t> protect(const std::string&, const std::string&) override
    {
        throw std::runtime_error("the key of the protection cannot be reached");
    }
    std::optional<std::string> unprotect(const std::string&, const std::vector<std::uint8_t>&) override
    {
        return std::nullopt;
    }
};

}  // namespace testing_support
