// The one percent-encoder of the library, for the addresses it builds and for
// the request targets it sends.
#pragma once

#include <string>
#include <string_view>

namespace net {

// RFC 3986 unreserved: letters, digits and "-._~".
bool isUnreserved(unsigned char byte);

// Every byte for which stays() is false becomes "%XX" with upper-case hex
// digits; the others are copied as they are.
std::string percentEncoded(std::string_view bytes, bool (*stays)(unsigned char) = isUnreserved);

}  // namespace net
