/*
 * Builds the message of the SaveFailed exception from the value name and an optional text for the
 * user, keeping the detail apart from it.
 */
#include "settings/SaveFailed.h"

namespace settings {

namespace {

std::string messageFor(std::string_view valueName, std::string_view forTheUser)
{
    std::string message = "Failed to set data for '" + std::string(valueName) + "'";
    // An empty text leaves only the name, as in "Failed to set data for 'T'".
    if (!forTheUser.empty())
        message.append(": ").append(forTheUser);
    return message;
}

}  // namespace

SaveFailed::SaveFailed(std::string_view valueName, std::string detail, std::string_view forTheUser)
    : std::runtime_error(messageFor(valueName, forTheUser)),
      detail_(std::move(detail))
{}

}  // namespace settings
