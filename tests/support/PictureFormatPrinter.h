// Lets GoogleTest name a picture format in failure messages.
#pragma once

#include "pictures/PictureFormat.h"

#include <ostream>

namespace pictures {

inline void PrintTo(PictureFormat format, std::ostream* os)
{
    static const char* const names[] = {"Unknown", "Gif", "Bmp", "Pcx",  "Tiff", "Png", "Ico",
                                        "Cur",     "Tga", "Pnm", "Jpeg", "Jp2",  "J2k"};
    *os << names[static_cast<int>(format)];
}

}  // namespace pictures
