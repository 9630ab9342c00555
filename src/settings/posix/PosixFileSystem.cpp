/*
 * Implements FileSystem by passing each call straight to its POSIX function and returning the raw
 * result, so a failure comes back as -1 with errno as the system set it.
 */
#include "settings/posix/FileSystem.h"

#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace settings {

int PosixFileSystem::makeFolder(const std::string& path, mode_t mode) { return ::mkdir(path.c_str(), mode); }

int PosixFileSystem::open(const std::string& path, int flags, mode_t mode) { return ::open(path.c_str(), flags, mode); }

// mkostemp replaces the trailing XXXXXX of the template in place, hence the non-const reference.
int PosixFileSystem::makeTemporaryFile(std::string& pathTemplate) { return ::mkostemp(pathTemplate.data(), O_CLOEXEC); }

ssize_t PosixFileSystem::read(int fd, void* buffer, std::size_t size) { return ::read(fd, buffer, size); }

ssize_t PosixFileSystem::write(int fd, const void* bytes, std::size_t size) { return ::write(fd, bytes, size); }

int PosixFileSystem::changeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }

int PosixFileSystem::sync(int fd) { return ::fsync(fd); }

int PosixFileSystem::close(int fd) { return ::close(fd); }

int PosixFileSystem::rename(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str());
}

// link fails with EEXIST when `to` exists, where rename replaces it.
int PosixFileSystem::link(const std::string& from, const std::string& to) { return ::link(from.c_str(), to.c_str()); }

int PosixFileSystem::unlink(const std::string& path) { return ::unlink(path.c_str()); }

}  // namespace settings
