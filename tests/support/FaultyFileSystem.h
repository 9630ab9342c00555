// The system's file calls, except that one chosen write of a private file
// fails (as on a full disk) or kills the process at a chosen step.
#pragma once

#include "settings/posix/FileSystem.h"

#include <cerrno>
#include <csignal>
#include <string>

namespace testing_support {

class FaultyFileSystem final : public settings::PosixFileSystem {
public:
    enum class Step {
        HalfWritten,   // half the file's bytes are in the temporary file
        BeforeRename,  // the temporary file is whole and synced, not yet in place
    };
    enum class Fault { Fail, Kill };

    // The write stopped is the `atWrite`-th temporary file made (from 0).
    FaultyFileSystem(Step step, int atWrite, Fault fault) : step_(step), atWrite_(atWrite), fault_(fault) {}

    // How many temporary files were made, the stopped one included.
    int writesStarted() const { return writesStarted_; }

    int makeTemporaryFile(std::string& pathTemplate) override
    {
        const int fd = PosixFileSystem::makeTemporaryFile(pathTemplate);
        if (fd >= 0 && writesStarted_++ == atWrite_) {
            stoppedFd_ = fd;
            stoppedPath_ = pathTemplate;
        }
        return fd;
    }

    ssize_t write(int fd, const void* bytes, std::size_t size) override
    {
        if (step_ != Step::HalfWritten || fd != stoppedFd_)
            return PosixFileSystem::write(fd, bytes, size);
        PosixFileSystem::write(fd, bytes, size / 2);
        return stop();
    }

    int rename(const std::string& from, const std::string& to) override
    {
        return placesStoppedFile(from) ? stop() : PosixFileSystem::rename(from, to);
    }

    int link(const std::string& from, const std::string& to) override
    {
        return placesStoppedFile(from) ? stop() : PosixFileSystem::link(from, to);
    }

private:
    bool placesStoppedFile(const std::string& from) const
    {
        return step_ == Step::BeforeRename && !stoppedPath_.empty() && from == stoppedPath_;
    }

    int stop()
    {
        stoppedFd_ = -1;
        stoppedPath_.clear();
        if (fault_ == Fault::Kill)
            std::raise(SIGKILL);
        errno = ENOSPC;
        return -1;
    }

    const Step step_;
    const int atWrite_;
    const Fault fault_;
    int writesStarted_ = 0;
    int stoppedFd_ = -1;
    std::string stoppedPath_;
};

}  // namespace testing_support
