/*
 * Decides whether a settings path that is a symbolic link may be followed, then opens what it
 * leads to. fileBehind resolves every link with std::filesystem::canonical and inspects the final
 * file with lstat; openFileBehind opens that resolved path and, when a link led there, repeats the
 * check on the open descriptor with fstat, so a file swapped in between is refused. Both apply
 * refusedTarget: a regular file owned by the real user, with no group or other permission bits.
 */
#include "FollowedLink.h"

#include <cerrno>
#include <filesystem>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

outcome::Unexpected<RefusedLink> leadsToNoFile(const std::string& link)
{
    return outcome::Unexpected(RefusedLink{quoted(link) + " is a symbolic link that leads to no file"});
}

// Why the file a link leads to is not one the program follows to; empty when it is.
std::optional<RefusedLink> refusedTarget(const std::string& link, const std::string& target, const struct stat& info)
{
    const char* why = nullptr;
    if (!S_ISREG(info.st_mode))
        why = "is not a plain file";
    else if (info.st_uid != ::getuid())
        why = "belongs to another user";
    else if ((info.st_mode & 077) != 0)
        why = "other users may access";
    if (!why)
        return std::nullopt;
    return RefusedLink{quoted(link) + " is a symbolic link to " + quoted(target) + ", which " + why};
}

}  // namespace

outcome::Expected<FileBehind, RefusedLink> fileBehind(const std::string& path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return FileBehind{path, {}};
    std::error_code missing;
    const std::string target = std::filesystem::canonical(path, missing).string();
    if (missing)
        return leadsToNoFile(path);
    // Looked at before it is opened: opening a device may already do something.
    if (::lstat(target.c_str(), &info) != 0)
        return leadsToNoFile(path);
    if (auto refused = refusedTarget(path, target, info))
        return outcome::Unexpected(std::move(*refused));
    return FileBehind{target, path};
}

outcome::Expected<int, RefusedLink> openFileBehind(const FileBehind& file, int flags)
{
    const int fd = ::open(file.path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || file.link.empty())
        return fd;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // close may overwrite errno, and callers report errno after a -1, so the fstat reason is
        // put back.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    if (auto refused = refusedTarget(file.link, file.path, info)) {
        ::close(fd);
        return outcome::Unexpected(std::move(*refused));
    }
    return fd;
}

}  // namespace settings
