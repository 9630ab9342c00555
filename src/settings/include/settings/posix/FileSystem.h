// The file-system calls with which private files are written, one virtual
// function each, so that a save can be made to fail, or be stopped, between
// any two of its steps. Each behaves as the POSIX call of the same name:
// -1 and errno on failure.
#pragma once

#include <cstddef>
#include <string>

#include <sys/types.h>

namespace settings {

class FileSystem {
public:
    FileSystem() = default;
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;
    virtual ~FileSystem() = default;

    virtual int makeFolder(const std::string& path, mode_t mode) = 0;  // mkdir
    virtual int open(const std::string& path, int flags, mode_t mode = 0) = 0;
    // mkostemp with O_CLOEXEC: `pathTemplate` ends in "XXXXXX", which is
    // replaced by the name made.
    virtual int makeTemporaryFile(std::string& pathTemplate) = 0;
    virtual ssize_t read(int fd, void* buffer, std::size_t size) = 0;
    virtual ssize_t write(int fd, const void* bytes, std::size_t size) = 0;
    virtual int changeMode(int fd, mode_t mode) = 0;  // fchmod
    virtual int sync(int fd) = 0;                     // fsync
    virtual int close(int fd) = 0;
    virtual int rename(const std::string& from, const std::string& to) = 0;
    virtual int link(const std::string& from, const std::string& to) = 0;
    virtual int unlink(const std::string& path) = 0;
};

// The system's own calls.
class PosixFileSystem : public FileSystem {
public:
    int makeFolder(const std::string& path, mode_t mode) override;
    int open(const std::string& path, int flags, mode_t mode = 0) override;
    int makeTemporaryFile(std::string& pathTemplate) override;
    ssize_t read(int fd, void* buffer, std::size_t size) override;
    ssize_t write(int fd, const void* bytes, std::size_t size) override;
    int changeMode(int fd, mode_t mode) override;
    int sync(int fd) override;
    int close(int fd) override;
    int rename(const std::string& from, const std::string& to) override;
    int link(const std::string& from, const std::string& to) override;
    int unlink(const std::string& path) override;
};

}  // namespace settings
