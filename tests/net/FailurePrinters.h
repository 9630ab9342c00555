// Lets GoogleTest name a failure kind, and show a whole failure, in its
// messages.
#pragma once

#include "net/RequestFailure.h"

#include <ostream>

namespace net {

// GoogleTest finds these overloads by argument-dependent lookup because they sit in namespace net
// beside the types they print.
inline void PrintTo(FailureKind kind, std::ostream* os)
{
    // The names follow the enum's order, so each kind's underlying value indexes its own name.
    static const char* const names[] = {
        "InvalidAddress",  "NotSent",      "HostNotFound",   "CouldNotConnect", "ConnectTimedOut", "IdleTimedOut",
        "DeadlineReached", "BodyTooLarge", "RejectedStatus", "NotHttp",         "LineTooLong",     "SendFailed",
        "ReceiveFailed",   "ClosedEarly",  "RedirectFailed", "Cancelled",       "Stopped",         "Other"};
    // The build fails if a kind is added without a name, provided Other stays the last enumerator.
    static_assert(sizeof names / sizeof *names == static_cast<int>(FailureKind::Other) + 1);
    *os << names[static_cast<int>(kind)];
}

inline void PrintTo(const RequestFailure& failure, std::ostream* os)
{
    PrintTo(failure.kind, os);
    *os << " (" << failure.detail << ")";
}

inline void PrintTo(const LoginFailure& failure, std::ostream* os)
{
    PrintTo(failure.kind, os);
    *os << " \"" << failure.message << "\" (" << failure.detail << ")";
}

}  // namespace net
