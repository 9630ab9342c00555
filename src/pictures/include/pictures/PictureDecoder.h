// Turning a downloaded body into a picture: recognise the format by content,
// then decode it with that format's decoder.
#pragma once

#include "outcome/Expected.h"
#include "pictures/PictureFormat.h"

#include <QByteArray>
#include <QImage>
#include <QtGlobal>

#include <string>

namespace pictures {

// Bounds on a decoded picture, checked before its pixels are allocated.
constexpr int kMaxPictureSide = 16384;
constexpr qint64 kMaxPictureBytes = qint64(256) * 1024 * 1024;  // at 4 bytes a pixel

// True when a width × height picture is within the bounds (both must be positive).
bool pictureSizeAllowed(qint64 width, qint64 height);

enum class DecodeFailureKind {
    UnknownFormat,  // the body matches none of the formats
    Undecodable,    // recognised, but broken, cut short, or a variant not read
    TooLarge,       // over kMaxPictureSide a side, or over kMaxPictureBytes
};

struct DecodeFailure {
    DecodeFailureKind kind;
    PictureFormat format;  // as recognised; Unknown for UnknownFormat
    // Short English for the diagnostic log: the format's name and why, as
    // "PNG: Qt's reader: Unable to read image data".
    std::string detail;
};

// The picture in Format_RGB32 (opaque) or Format_ARGB32_Premultiplied, or why
// there is none.
//
// Safe to call from any thread, from several at once: it keeps no state of
// its own between calls, Qt's image readers are reentrant, every OpenJPEG
// codec and stream is made per call, and stb_image keeps its failure reason
// per thread. The one process-wide setting it relies on, Qt's allocation
// limit for image readers, is made once before main() runs; on Linux the
// OpenJPEG library is loaded once, by the first call that meets JPEG 2000
// (a JPEG 2000 body is Undecodable, naming the library, when it cannot be).
outcome::Expected<QImage, DecodeFailure> decodePicture(const QByteArray& body);

}  // namespace pictures
