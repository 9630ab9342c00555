#include "settings/posix/RegistryFileKey.h"

#include "AsciiText.h"
#include "FollowedLink.h"
#include "PathParts.h"
#include "ScopeGuard.h"
#include "WipingText.h"
#include "settings/SaveFailed.h"
#include "settings/Secret.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

// A settings file is a few hundred bytes; anything far larger is not one of ours.
constexpr std::size_t kMaxFileSize = 16u * 1024u * 1024u;

std::vector<std::string_view> keyPathParts(std::string_view keyPath)
{
    if (!keyPath.empty() && keyPath.front() == '\\')
        keyPath.remove_prefix(1);
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t backslash = keyPath.find('\\');
        parts.push_back(keyPath.substr(0, backslash));
        if (backslash == std::string_view::npos)
            return parts;
        keyPath.remove_prefix(backslash + 1);
    }
}

std::string keyNameFor(std::string_view keyPath)
{
    if (!keyPath.empty() && keyPath.front() == '\\')
        keyPath.remove_prefix(1);
    return "HKEY_CURRENT_USER\\" + std::string(keyPath);
}

// The caller wipes the text.
std::optional<std::string> readWholeFile(int fd)
{
    WipingText text;
    char buffer[65536];
    const ScopeGuard wipeBuffer([&] { wipeMemory(buffer, sizeof buffer); });
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return text.take();
        text.append(std::string_view(buffer, std::size_t(n)));
        if (text.size() > kMaxFileSize)
            return std::nullopt;
    }
}

}  // namespace

std::string registryFileFor(const std::string& configFolder, std::string_view keyPath)
{
    const std::vector<std::string_view> parts = keyPathParts(keyPath);
    if (configFolder.empty() || parts.size() < 2 || !equalsIgnoringCase(parts.front(), "Software"))
        return {};
    std::string file = configFolder;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty() || part == "." || part == ".."
            || part.find_first_of(std::string_view("/\0", 2)) != std::string_view::npos)
            return {};
        file.append("/").append(part);
    }
    return file + ".reg";
}

RegistryFileKey::RegistryFileKey(const std::string& configFolder, std::string_view keyPath,
                                 const PrivateFileWriter& files)
    : files_(files),
      keyName_(keyNameFor(keyPath)),
      linkPath_(registryFileFor(configFolder, keyPath))
{}

RegistryFileKey::~RegistryFileKey() { close(); }

outcome::Expected<void, KeyOpenError> RegistryFileKey::open()
{
    close();
    const auto unavailable = [](std::string why) {
        return outcome::Unexpected(KeyOpenError{KeyOpenError::Cause::Unavailable, std::move(why)});
    };
    if (linkPath_.empty())
        return unavailable("no configuration folder for the settings file");

    // A symbolic link (a person's dotfiles) is followed to the private file
    // of the user's it leads to, which is then the one read and replaced.
    // Any other refuses the key: one that leads nowhere, rather than have
    // the file made wherever it points.
    const auto behind = fileBehind(linkPath_);
    if (!behind)
        return outcome::Unexpected(KeyOpenError{KeyOpenError::Cause::RefusedLink, behind.error().message});
    const FileBehind& file = *behind;
    struct stat info {};
    if (file.link.empty() && ::lstat(linkPath_.c_str(), &info) != 0) {
        if (errno != ENOENT)
            return unavailable("cannot reach " + linkPath_ + ": " + std::strerror(errno));
        if (const auto folders = files_.makePrivateFolders(folderOf(linkPath_)); !folders)
            return unavailable(folders.error().detail);
        RegistryDocument empty;
        empty.sections.push_back(RegistrySection{keyName_, {}, true});
        if (const auto made =
                files_.writeAtomically(linkPath_, formatRegistryText(empty), PrivateFileWriter::IfExists::Keep);
            !made)
            return unavailable(made.error().detail);
    }

    // Never open a device or a pipe that stands where the file should be.
    if (::lstat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return unavailable(file.path + " is no plain file");
    // All access rights: the file opens for reading and writing, and its
    // folder takes the temporary file that each write renames over it.
    const auto opened = openFileBehind(file, O_RDWR);
    if (!opened)
        return outcome::Unexpected(KeyOpenError{KeyOpenError::Cause::RefusedLink, opened.error().message});
    const int fd = *opened;
    if (fd < 0)
        return unavailable("cannot open " + file.path + " for reading and writing: " + std::strerror(errno));
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::optional<std::string> text = regular ? readWholeFile(fd) : std::nullopt;
    ::close(fd);
    const ScopeGuard wipeText([&] {
        if (text)
            wipe(*text);
    });
    if (!regular)
        return unavailable(file.path + " is no plain file");
    if (::faccessat(AT_FDCWD, folderOf(file.path).c_str(), W_OK | X_OK, AT_EACCESS) != 0)
        return unavailable("the folder of " + file.path + " takes no new file: " + std::strerror(errno));

    if (text) {
        document_ = parseRegistryText(*text);
    } else {
        document_.headerValid = false;
        document_.damaged = true;
        document_.damage = "the file cannot be read whole";
    }
    keepCopyBeforeNextWrite_ = document_.damaged;
    filePath_ = file.path;
    open_ = true;
    return {};
}

void RegistryFileKey::close() noexcept
{
    open_ = false;
    document_.wipeValues();
    document_ = RegistryDocument();
    keepCopyBeforeNextWrite_ = false;
}

std::optional<RegistryValue> RegistryFileKey::read(std::string_view name) const
{
    const RegistryEntry* entry = open_ ? document_.findValue(keyName_, name) : nullptr;
    if (!entry)
        return std::nullopt;
    return entry->value;
}

bool RegistryFileKey::holds(std::string_view name) const
{
    return open_ && document_.findValue(keyName_, name) != nullptr;
}

void RegistryFileKey::write(std::string_view name, const RegistryValue& value)
{
    if (!open_)
        throw SaveFailed(name, "the settings file is not open");
    if (name.find_first_of("\r\n") != std::string_view::npos)
        throw SaveFailed(name, "a value name cannot hold a line break");
    RegistryDocument next = document_;
    next.setValue(keyName_, name, value);
    std::string text = formatRegistryText(next);
    next.wipeValues();
    const ScopeGuard wipeText([&] { wipe(text); });
    if (keepCopyBeforeNextWrite_) {
        // Writing anyway would lose what the copy was to keep.
        if (const auto kept = files_.keepDamagedCopy(filePath_); !kept)
            throw SaveFailed(name, kept.error().detail);
        keepCopyBeforeNextWrite_ = false;
    }
    if (const auto written = files_.writeAtomically(filePath_, text); !written)
        throw SaveFailed(name, written.error().detail);
    // What is held is what a reader of the file now gets.
    RegistryDocument written = parseRegistryText(text);
    document_.wipeValues();
    document_ = std::move(written);
}

void RegistryFileKey::removeStaleTemporaries() const
{
    if (linkPath_.empty())
        return;
    // Nothing of ours is beside a file the program does not follow to.
    if (const auto file = fileBehind(linkPath_))
        PrivateFileWriter::removeStaleTemporaries(file->path);
}

}  // namespace settings
