// A bitmap decoder in plain C++, for the web build, which has neither SDL nor
// GDI: the palette and 24-bit files those decode (1, 4, 8 and 24 bits per
// pixel, RLE4 and RLE8, both row orders), to the same 8-bit RGB. 16- and
// 32-bit pixels are unpacked by unpackbitfields() here too.
#pragma once

#include <span>

#include "core/bitmapheader.h"
#include "core/bitmapreader.h"

namespace platform {

// Decodes `file`, whose header checkbitmapheader() accepted as `h` and whose
// bytes checkbitmapbytes() accepted, into `out`, top row first. Pixels that
// compressed data skips (by a move or an early end of row) take the
// palette's first colour, as the desktop decoders show them.
void decodebitmap(const bitmapheader& h, std::span<const unsigned char> file, rgbimage& out);

}  // namespace platform
