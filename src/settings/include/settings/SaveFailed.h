// A save that stopped at a value. Its message is what the user reads:
// "Failed to set data for '<name>'", followed, when the user must put
// something right (a settings file that is a symbolic link the program does
// not follow), by ": " and what. detail() tells the diagnostic log why the
// value could not be written.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace settings {

class SaveFailed : public std::runtime_error {
public:
    SaveFailed(std::string_view valueName, std::string detail, std::string_view forTheUser = {});

    const std::string& detail() const noexcept { return detail_; }

private:
    std::string detail_;
};

}  // namespace settings
