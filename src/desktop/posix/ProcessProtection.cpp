#include "desktop/ProcessProtection.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace desktop {

void disableCoreDumps()
{
    // Both: a core handler behind a pipe (systemd-coredump) is not bound by
    // the size limit, but never dumps a process that is not dumpable.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void holdSingleInstanceMarker(const char* name)
{
    // A socket bound in Linux's abstract namespace: the name goes when the
    // socket closes, and the socket closes when the process ends, however it
    // ends. Close-on-exec, so a program started from here (a browser opening
    // Help) does not keep it after us.
    //
    // The address is the one QLocalServer bound in earlier versions, so that
    // copies of either kind see the same marker: a NUL, then the bytes of
    // "<name>-<uid>", with no NUL after them counted in its length.
    const std::string markerName = std::string(name) + '-' + std::to_string(::getuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (1 + markerName.size() > sizeof address.sun_path)
        return;
    std::memcpy(address.sun_path + 1, markerName.data(), markerName.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + markerName.size());

    const int marker = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (marker < 0)
        return;
    constexpr int kQueuedConnections = 50;  // QLocalServer's
    if (::bind(marker, reinterpret_cast<const sockaddr*>(&address), length) != 0
        || ::listen(marker, kQueuedConnections) != 0)
        ::close(marker);
    // Otherwise it stays open, never read, until the process ends.
}

}  // namespace desktop
