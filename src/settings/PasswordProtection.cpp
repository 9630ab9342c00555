#include "settings/PasswordProtection.h"

namespace settings {

PasswordPlace PasswordProtection::placeOf(const std::vector<std::uint8_t>&) const
{
    return PasswordPlace::WithTheSettings;
}

}  // namespace settings
