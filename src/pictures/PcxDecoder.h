// Our own decoder for ZSoft PCX pictures: no library on this platform reads them.
#pragma once

#include "Refusal.h"

#include <QByteArray>

namespace pictures {

// Decodes 1-, 2- and 4-bit pictures coloured from the header's 16-entry palette
// (1 to 4 planes, 4 index bits at most; a single 1-bit plane is black and
// white), 8-bit pictures with the 256-colour palette at the end of the file,
// and 24- or 32-bit pictures stored as 3 or 4 planes of 8 bits; RLE-encoded or
// raw. Refuses anything else, a picture over the size bounds, and one whose
// pixel data ends early.
Decoded decodePcx(const QByteArray& body);

}  // namespace pictures
