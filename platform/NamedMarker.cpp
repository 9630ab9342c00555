#include "platform/NamedMarker.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace platform {

void CreateNamedMarker(const char* name)
{
    // A socket in Linux's abstract namespace: the kernel removes it when the
    // process ends, however it ends, so no stale marker is ever left behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path + 1, sizeof addr.sun_path - 1, "%s-%u", name,
                  static_cast<unsigned>(::getuid()));
    const socklen_t len = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + 1 + std::strlen(addr.sun_path + 1));
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        ::close(fd);  // another copy holds it: ignored
    // Otherwise the descriptor stays open, deliberately, until the process ends.
}

}  // namespace platform
