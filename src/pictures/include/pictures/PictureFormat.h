// Recognition of a downloaded graph picture by its content alone: the address,
// the headers and the HTTP status play no part.
#pragma once

#include <QByteArray>

namespace pictures {

enum class PictureFormat { Unknown, Gif, Bmp, Pcx, Tiff, Png, Ico, Cur, Tga, Pnm, Jpeg, Jp2, J2k };

// The first format whose rule matches the body, tried in a fixed order; the
// rules are deliberately loose, so a match does not promise a decodable picture.
PictureFormat recognisePicture(const QByteArray& body);

}  // namespace pictures
