#include "desktop/ProcessProtection.h"

#include <QCoreApplication>
#include <QLocalServer>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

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
    // A socket in Linux's abstract namespace: the kernel removes it when the
    // process ends, however it ends, so no stale marker is ever left behind.
    auto* marker = new QLocalServer(QCoreApplication::instance());
    marker->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    marker->listen(QStringLiteral("%1-%2").arg(QLatin1String(name)).arg(::getuid()));
}

}  // namespace desktop
