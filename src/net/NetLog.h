// The diagnostic log's category for this library: warnings by default,
// debug when asked for (QT_LOGGING_RULES, or the program's --log option).
// No line ever holds a password, a session token or a request's query.
#pragma once

#include <QLoggingCategory>

#include <chrono>
#include <string>

namespace net {

Q_DECLARE_LOGGING_CATEGORY(netLog)

// Makes a request and logs what came of it, naming it by `what` and its
// address or target up to the query (which holds the credentials or the
// session token).
template <typename Request>
auto loggedRequest(const char* what, const std::string& address, Request request)
{
    const std::string shown = address.substr(0, address.find_first_of("?#"));
    const auto started = std::chrono::steady_clock::now();
    auto answer = request();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    if (answer) {
        qCDebug(netLog).nospace() << what << " " << shown.c_str() << ": " << answer->size() << " bytes in " << ms
                                  << " ms";
    } else {
        qCDebug(netLog).nospace() << what << " " << shown.c_str() << " failed after " << ms
                                  << " ms: " << answer.error().detail.c_str();
    }
    return answer;
}

}  // namespace net
