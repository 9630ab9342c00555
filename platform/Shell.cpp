/*
 * Resolves a target to a URL and hands it to a handler installed by tests, or otherwise to the
 * desktop's default opener.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QDir>

namespace platform {

namespace {
std::function<void(const QUrl&)>& installedHandler()
{
    static std::function<void(const QUrl&)> handler;
    return handler;
}
}  // namespace

QUrl ShellOpenUrl(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return url;
    // Any other input, including other schemes or text that fails strict parsing, becomes a file
    // URL. A relative name resolves under the current directory, and an absolute path stays as it
    // is.
    return QUrl::fromLocalFile(QDir::current().absoluteFilePath(target));
}

void ShellOpen(const QString& target)
{
    const QUrl url = ShellOpenUrl(target);
    if (installedHandler())
        installedHandler()(url);
    else
        QDesktopServices::openUrl(url);  // the result is not looked at
}

void installShellOpenHandler(std::function<void(const QUrl&)> handler)
{
    installedHandler() = std::move(handler);
}

}  // namespace platform
