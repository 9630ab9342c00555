// Why one format's decoder gave no picture; decodePicture adds the format.
#pragma once

#include "outcome/Expected.h"
#include "pictures/PictureDecoder.h"

#include <QImage>

#include <string>

namespace pictures {

struct Refusal {
    DecodeFailureKind kind;
    std::string detail;
};

using Decoded = outcome::Expected<QImage, Refusal>;

inline outcome::Unexpected<Refusal> undecodable(std::string detail)
{
    return outcome::Unexpected(Refusal{DecodeFailureKind::Undecodable, std::move(detail)});
}

// A width × height that pictureSizeAllowed() refuses: too large, or no
// picture at all.
inline outcome::Unexpected<Refusal> sizeRefused(qint64 width, qint64 height)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (width <= 0 || height <= 0)
        return undecodable(size + ": no picture");
    return outcome::Unexpected(Refusal{DecodeFailureKind::TooLarge, size + ", over the bounds"});
}

// A QImage that could not be made is, within the bounds, a lack of memory.
inline outcome::Unexpected<Refusal> noMemoryForPixels() { return undecodable("no memory for the pixels"); }

}  // namespace pictures
