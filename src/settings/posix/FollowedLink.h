// Settings files that a person set up as symbolic links into a folder of
// their own, as dotfile tools do (GNU Stow, chezmoi, home-manager). Such a
// link is followed only to a regular file that the user owns and that no
// group or other user may access; that file is then read, and replaced where
// it is, and its mode is never changed through the link.
#pragma once

#include "outcome/Expected.h"

#include <string>

namespace settings {

// A link the program does not follow: the message names it and says why, as
// the user reads it.
struct RefusedLink {
    std::string message;
};

struct FileBehind {
    std::string path;  // the file to open and replace
    std::string link;  // the symbolic link that led to it; "" when `path` was named directly
};

// Where the file named `path` is: `path` itself when it is no symbolic link
// (or nothing is there), else the file the link leads to, every link on the
// way resolved. RefusedLink when `path` is a symbolic link that leads to no
// file, or to one the program does not follow to.
outcome::Expected<FileBehind, RefusedLink> fileBehind(const std::string& path);

// Opens the file (O_NOFOLLOW, O_CLOEXEC, O_NOCTTY and O_NONBLOCK added to
// `flags`): -1 and errno when it cannot be opened. RefusedLink when it was
// reached through a link and what opened is no longer a file the program
// follows to (it was changed since fileBehind looked).
outcome::Expected<int, RefusedLink> openFileBehind(const FileBehind& file, int flags);

}  // namespace settings
