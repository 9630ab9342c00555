/*
 * Percent-encodes bytes, keeping those a predicate accepts and writing every other byte as "%XX".
 */
#include "PercentEncoding.h"

namespace net {

bool isUnreserved(unsigned char byte)
{
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') || byte == '-'
        || byte == '.' || byte == '_' || byte == '~';
}

std::string percentEncoded(std::string_view bytes, bool (*stays)(unsigned char))
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Sized for input where nothing is encoded; each encoded byte takes three characters.
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto byte = static_cast<unsigned char>(ch);
        if (stays(byte)) {
            out += ch;
        } else {
            out += '%';
            // High nibble first, so byte 0x2F becomes "%2F".
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace net
