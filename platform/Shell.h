// Opens a document or an address with the user's default handler, as a
// double click in the file manager would. The outcome is not reported.
#pragma once

#include <QString>
#include <QUrl>
#include <functional>

namespace platform {

// `target` is an http(s) address, or a file name resolved against the
// process's current directory.
void ShellOpen(const QString& target);

// The address ShellOpen hands to the desktop for `target`.
QUrl ShellOpenUrl(const QString& target);

// Tests record what would be opened instead of starting a browser.
void installShellOpenHandler(std::function<void(const QUrl&)> handler);

}  // namespace platform
