// Turning a downloaded body into a picture: recognise the format by content,
// then decode it with that format's decoder.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QtGlobal>
#include <optional>

namespace pictures {

// Bounds on a decoded picture, checked before its pixels are allocated.
constexpr int maxPictureSide = 16384;
constexpr qint64 maxPictureBytes = qint64(256) * 1024 * 1024;  // at 4 bytes a pixel

// True when a width × height picture is within the bounds (both must be positive).
bool pictureSizeAllowed(qint64 width, qint64 height);

// The picture in Format_RGB32 (opaque) or Format_ARGB32_Premultiplied, or
// nothing when the body is of no known format, cannot be decoded in full, or
// is over the bounds.
std::optional<QImage> decodePicture(const QByteArray& body);

}  // namespace pictures
