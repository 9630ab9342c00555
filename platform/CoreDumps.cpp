#include "platform/CoreDumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace platform {

void DisableCoreDumps()
{
    // Both: a core handler behind a pipe (systemd-coredump) is not bound by
    // the size limit, but never dumps a process that is not dumpable.
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace platform
