// Where the JPEG stream of a body starts: some servers put a few bytes of
// their own before it, so both recognition and decoding look for it.
#pragma once

#include <QByteArray>

namespace pictures {

// The offset (0 to 99) of the first FF D8 FF in the body, or -1.
qsizetype jpegStart(const QByteArray& body);

}  // namespace pictures
