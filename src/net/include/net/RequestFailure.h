// Why a request to the service gave no answer to use: what the login client
// and the graph downloader return in place of a body.
#pragma once

#include <string>

namespace net {

enum class FailureKind {
    // Not an address the client takes: for a graph, no "http://" prefix, no
    // "/" after the host, or a host libcurl refuses; for the login, a
    // service address that is not an http:// one. Nothing was sent.
    InvalidAddress,
    // The request is too long for libcurl to take (over 8 MB). Nothing was sent.
    NotSent,
    // The host name could not be resolved.
    HostNotFound,
    // The connection was refused or could not be made.
    CouldNotConnect,
    // The bounds of RequestLimits: no connection within connectSeconds,
    // nothing received for idleSeconds once connected, not over within
    // totalSeconds.
    ConnectTimedOut,
    IdleTimedOut,
    DeadlineReached,
    // The body passed its cap (64 KiB for the login, 32 MiB for a graph).
    BodyTooLarge,
    // Login only (a graph's status is never looked at, and a graph cut short
    // is taken as far as it arrived):
    // - the answer's status is outside 200-299, or it is a redirect (a 3xx
    //   other than 304, or any answer with a "Location" header);
    RejectedStatus,
    // - the answer is not HTTP;
    NotHttp,
    // - a status or header line is over 16 KiB;
    LineTooLong,
    // - the request could not be sent, or the answer could not be read (a
    //   socket error, a broken chunk);
    SendFailed,
    ReceiveFailed,
    // - the service closed the connection before its answer was complete.
    ClosedEarly,
    // Graph only: a redirect to an address libcurl cannot read. (A redirect
    // hop that fails in another way has that failure's kind.)
    RedirectFailed,
    // Given up through a Cancellation, or by the stop flag of RequestLimits
    // (the program is ending); nothing was sent when it was raised before the
    // start.
    Cancelled,
    Stopped,
    // libcurl failed in another way (out of memory, ...).
    Other,
};

// A failed graph download.
struct RequestFailure {
    FailureKind kind;
    // Short English for the diagnostic log. Never the address: its query
    // holds the session token (or, for the login, the password).
    std::string detail;
};

// A failed login request.
struct LoginFailure {
    FailureKind kind;
    // What the user is shown: for RejectedStatus the status line exactly as
    // received, for a socket error "Socket Error # <number>" and its
    // description on a second line, otherwise a sentence of the client's own.
    std::string message;
    // Short English for the diagnostic log, libcurl's and the system's error
    // codes where there are any. Never the address either.
    std::string detail;
};

}  // namespace net
