// Reading little-endian fields of a picture body; the caller checks the size first.
#pragma once

#include <QByteArray>
#include <cstdint>

namespace platform {

inline std::uint8_t byteAt(const QByteArray& b, qsizetype i)
{
    return static_cast<std::uint8_t>(b[i]);
}

inline int le16(const QByteArray& b, qsizetype i)
{
    return byteAt(b, i) | byteAt(b, i + 1) << 8;
}

}  // namespace platform
