// How much of the service's answers the clients take in: a broken or hostile
// service must not hold the program or eat its memory.
#pragma once

#include <cstddef>

namespace net {

// Longest status or header line of a login answer, line end not counted.
constexpr std::size_t kMaxResponseLineLength = 16384;

// Largest login answer body read. A session token is a few dozen bytes.
constexpr std::size_t kMaxLoginBodyBytes = 64 * 1024;

// Cookies taken from the Set-Cookie2 headers of one login answer at most, as
// libcurl caps its Set-Cookie headers.
constexpr std::size_t kMaxSetCookie2PerResponse = 50;

// Largest graph body: a service that streams forever ends the attempt here.
constexpr long long kMaxGraphBodyBytes = 32LL * 1024 * 1024;

// Redirect hops of a graph download followed before the last answer is taken
// as it stands.
constexpr int kMaxGraphRedirects = 10;

}  // namespace net
