// A settings file that is a symbolic link the program does not follow: one
// that leads to no file, or to anything but a regular file of the user's own
// that nobody else may access (the file holds the settings of the account or
// what protects its password). A load reads nothing from such a file; a save
// fails with this error, whose message names the link and says why.
#pragma once

#include <stdexcept>

namespace settings {

class RefusedLink : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace settings
