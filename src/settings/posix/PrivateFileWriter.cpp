#include "settings/posix/PrivateFileWriter.h"

#include "PathParts.h"
#include "ScopeGuard.h"
#include "settings/Secret.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

namespace {

using Done = outcome::Expected<void, FileFailure>;

// The step that failed, with the system's reason (errno).
outcome::Unexpected<FileFailure> failedTo(const std::string& what)
{
    const int error = errno;
    return outcome::Unexpected(FileFailure{"cannot " + what + ": " + std::strerror(error)});
}

Done writeAll(FileSystem& fs, int fd, const char* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = fs.write(fd, bytes, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        if (n <= 0)
            return failedTo("write");
        bytes += n;
        size -= std::size_t(n);
    }
    return {};
}

// Makes a rename or link in the folder itself durable; a failure here loses nothing.
void syncFolder(FileSystem& fs, const std::string& folder)
{
    const int fd = fs.open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fs.sync(fd);
        fs.close(fd);
    }
}

// ".<name>.XXXXXX" beside the file, closed and removed unless kept.
class TemporaryFile {
public:
    // Check made() before anything else.
    TemporaryFile(FileSystem& fs, const std::string& target) : fs_(fs), path_(temporaryTemplateFor(target))
    {
        fd_ = fs_.makeTemporaryFile(path_);
        if (fd_ < 0) {
            made_ = failedTo("create a temporary file beside " + target);
            path_.clear();
        }
    }
    ~TemporaryFile()
    {
        if (fd_ >= 0)
            fs_.close(fd_);
        if (!path_.empty())
            fs_.unlink(path_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const Done& made() const { return made_; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    Done closeFile()
    {
        const int fd = fd_;
        fd_ = -1;
        if (fs_.close(fd) != 0)
            return failedTo("close " + path_);
        return {};
    }
    // Renamed into place: there is nothing left to remove.
    void keep() { path_.clear(); }

private:
    static std::string temporaryTemplateFor(const std::string& target)
    {
        return folderOf(target) + "/." + fileNameOf(target) + ".XXXXXX";
    }

    FileSystem& fs_;
    std::string path_;
    int fd_ = -1;
    Done made_;
};

// Copies are named "<path>.damaged", "<path>.damaged.1", ... up to this many.
constexpr int kMaxCopies = 100;

std::string copyName(const std::string& path, int n)
{
    return path + ".damaged" + (n == 0 ? std::string() : "." + std::to_string(n));
}

// Reads until `size` bytes are in or the file ends; the count read, -1 on failure.
ssize_t readFully(FileSystem& fs, int fd, char* buffer, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = fs.read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    return ssize_t(done);
}

enum class Comparison { Same, Different, SourceGone };

// Whether the regular file `copy` holds the bytes of `path`, byte for byte.
Comparison compareWithCopy(FileSystem& fs, const std::string& path, const std::string& copy)
{
    // The copy first: most of the names tried hold none, and then the file
    // itself need not be opened at all.
    const int kept = fs.open(copy, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (kept < 0)
        return Comparison::Different;
    const ScopeGuard closeKept([&] { fs.close(kept); });
    const int source = fs.open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (source < 0)
        return errno == ENOENT ? Comparison::SourceGone : Comparison::Different;
    const ScopeGuard closeSource([&] { fs.close(source); });
    struct stat sourceInfo {};
    struct stat keptInfo {};
    if (::fstat(source, &sourceInfo) != 0 || ::fstat(kept, &keptInfo) != 0 || !S_ISREG(keptInfo.st_mode)
        || sourceInfo.st_size != keptInfo.st_size)
        return Comparison::Different;
    // Either may hold a password an earlier install kept in clear.
    char sourceBytes[4096];
    char keptBytes[sizeof sourceBytes];
    const ScopeGuard wipeBuffers([&] {
        wipeMemory(sourceBytes, sizeof sourceBytes);
        wipeMemory(keptBytes, sizeof keptBytes);
    });
    for (;;) {
        const ssize_t n = readFully(fs, source, sourceBytes, sizeof sourceBytes);
        if (n < 0 || readFully(fs, kept, keptBytes, sizeof keptBytes) != n
            || std::memcmp(sourceBytes, keptBytes, std::size_t(n)) != 0)
            return Comparison::Different;
        if (n == 0)
            return Comparison::Same;
    }
}

enum class CopyResult { Copied, NameTaken, SourceGone, Failed };

// Copies `from` to a new file `to` (mode 0600), never replacing one.
CopyResult copyFileExclusively(FileSystem& fs, const std::string& from, const std::string& to)
{
    // The file itself, never what a link put in its place since it was read.
    const int in = fs.open(from, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (in < 0)
        return errno == ENOENT ? CopyResult::SourceGone : CopyResult::Failed;
    const ScopeGuard closeSource([&] { fs.close(in); });
    const int out = fs.open(to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return errno == EEXIST ? CopyResult::NameTaken : CopyResult::Failed;

    bool ok = true;
    char buffer[65536];
    for (;;) {
        const ssize_t n = fs.read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!writeAll(fs, out, buffer, std::size_t(n))) {
            ok = false;
            break;
        }
    }
    wipeMemory(buffer, sizeof buffer);
    ok = fs.sync(out) == 0 && ok;
    ok = fs.close(out) == 0 && ok;
    if (!ok)
        fs.unlink(to);
    return ok ? CopyResult::Copied : CopyResult::Failed;
}

bool isMkstempSuffix(std::string_view s)
{
    return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

}  // namespace

outcome::Expected<void, FileFailure> PrivateFileWriter::makePrivateFolders(const std::string& folder) const
{
    if (folder.empty())
        return outcome::Unexpected(FileFailure{"no folder"});
    std::size_t end = 0;
    for (;;) {
        end = folder.find('/', end + 1);
        const std::string prefix = folder.substr(0, end);
        if (fileSystem_.makeFolder(prefix, 0700) == 0) {
            // 0700 whatever the umask; through a descriptor of the folder
            // just made, never through a link put in its place.
            const int fd = fileSystem_.open(prefix, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                fileSystem_.changeMode(fd, 0700);
                fileSystem_.close(fd);
            }
        } else {
            struct stat info {};
            if (errno != EEXIST)
                return failedTo("create the folder " + prefix);
            if (::stat(prefix.c_str(), &info) != 0)
                return failedTo("reach the folder " + prefix);
            if (!S_ISDIR(info.st_mode))
                return outcome::Unexpected(FileFailure{prefix + " is no folder"});
        }
        if (end == std::string::npos)
            return {};
    }
}

outcome::Expected<bool, FileFailure> PrivateFileWriter::writeAtomically(const std::string& path, std::string_view bytes,
                                                                        IfExists ifExists) const
{
    TemporaryFile temporary(fileSystem_, path);
    if (!temporary.made())
        return outcome::Unexpected(temporary.made().error());
    if (fileSystem_.changeMode(temporary.fd(), 0600) != 0)
        return failedTo("make " + temporary.path() + " private");
    if (const Done written = writeAll(fileSystem_, temporary.fd(), bytes.data(), bytes.size()); !written)
        return outcome::Unexpected(written.error());
    if (fileSystem_.sync(temporary.fd()) != 0)
        return failedTo("sync " + temporary.path());
    if (const Done closed = temporary.closeFile(); !closed)
        return outcome::Unexpected(closed.error());
    if (ifExists == IfExists::Replace) {
        if (fileSystem_.rename(temporary.path(), path) != 0)
            return failedTo("rename " + temporary.path() + " to " + path);
        temporary.keep();
    } else if (fileSystem_.link(temporary.path(), path) != 0) {
        // The temporary file goes either way; a file made meanwhile wins.
        if (errno == EEXIST)
            return false;
        return failedTo("link " + temporary.path() + " to " + path);
    }
    syncFolder(fileSystem_, folderOf(path));
    return true;
}

outcome::Expected<std::string, FileFailure> PrivateFileWriter::keepDamagedCopy(const std::string& path) const
{
    // A file that stays unreadable start after start (a save that cannot
    // finish) is kept once, not once per start.
    for (int n = 0; n < kMaxCopies; ++n) {
        const std::string copy = copyName(path, n);
        switch (compareWithCopy(fileSystem_, path, copy)) {
        case Comparison::Same:
            return copy;
        case Comparison::Different:
            continue;
        case Comparison::SourceGone:
            return std::string();
        }
    }
    // A copy of its own, never a hard link: the copy must not change when a
    // person later edits the file in place.
    for (int n = 0; n < kMaxCopies; ++n) {
        const std::string copy = copyName(path, n);
        switch (copyFileExclusively(fileSystem_, path, copy)) {
        case CopyResult::Copied:
            syncFolder(fileSystem_, folderOf(path));
            return copy;
        case CopyResult::NameTaken:
            continue;
        case CopyResult::SourceGone:
            return std::string();  // gone since it was read: nothing left to keep
        case CopyResult::Failed:
            return outcome::Unexpected(
                FileFailure{std::string("cannot keep a copy of ").append(path).append(" as ").append(copy)});
        }
    }
    return outcome::Unexpected(FileFailure{"no free name to keep a copy of " + path});
}

void PrivateFileWriter::removeStaleTemporaries(const std::string& path)
{
    const std::string name = fileNameOf(path);
    DIR* folder = ::opendir(folderOf(path).c_str());
    if (!folder)
        return;
    const ScopeGuard closeFolder([&] { ::closedir(folder); });
    const int folderFd = ::dirfd(folder);
    while (const dirent* item = ::readdir(folder)) {
        // "." + name + "." + six characters, exactly as TemporaryFile makes them.
        const std::string_view entry(item->d_name);
        if (entry.size() != name.size() + 8 || entry.front() != '.' || entry.substr(1, name.size()) != name
            || entry[name.size() + 1] != '.' || !isMkstempSuffix(entry.substr(name.size() + 2)))
            continue;
        struct stat info {};
        if (::fstatat(folderFd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            ::unlinkat(folderFd, item->d_name, 0);
    }
}

}  // namespace settings
