// Recognition of a downloaded graph picture by its content alone: the address,
// the headers and the HTTP status play no part.
#pragma once

#include <QByteArray>

namespace platform {

enum class PictureFormat { Unknown, Gif, Bmp, Pcx, Tiff, Png, Ico, Cur, Tga, Pnm, Jpeg, Jp2, J2k };

// The first format whose rule matches the body, tried in a fixed order; the
// rules are deliberately loose, so a match does not promise a decodable picture.
PictureFormat recognisePicture(const QByteArray& body);

// A short lower-case name ("gif", "pnm", "j2k", "unknown"), for tests and logs.
const char* pictureFormatName(PictureFormat format);

// Where the JPEG stream starts: the offset (0..99) of the first FF D8 FF, or -1.
int jpegStartOffset(const QByteArray& body);

} // namespace platform
