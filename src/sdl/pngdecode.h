// PNG pictures decoded by libpng into 8-bit RGB, top row first, by one rule
// for every colour type, bit depth and interlacing:
// - 16-bit samples keep their high byte;
// - grey of 1, 2 and 4 bits is scaled to 0..255 (1-bit 1 is 255, 2-bit 1 is
//   85, 4-bit 1 is 17), and grey is spread over the three channels;
// - palette indices are looked up in the file's palette; an index past its
//   end is refused, as in bitmaps;
// - alpha is dropped without compositing, and a transparent colour (tRNS)
//   is ignored: every pixel keeps its own colour.
//
// Damage is refused, not drawn: libpng's errors (among them a bad CRC in a
// critical chunk, or too little image data), and its warnings about the
// image data (data left over, a wrong checksum), end the read with libpng's
// words as the reason. Its warnings about other chunks are not damage: the
// wall uses none of them, and libpng is told to skip every ancillary chunk
// but the transparent colour unread.
#pragma once

#include <cstdint>
#include <span>

#include "core/bitmapreader.h"

namespace platform {

// Decodes `file`, a whole PNG file in memory whose chunks were walked through
// IEND (pngchunksfit) and whose header was accepted with the size `width` x
// `height`. On success `out` holds the picture, result.status is ok and
// result.width and result.height are set; otherwise returns false with
// result.detail saying why ("abandoned" when readabandoned() said to stop).
bool decodepng(std::span<const unsigned char> file, std::uint64_t width, std::uint64_t height,
               rgbimage& out, bitmapresult& result);

}  // namespace platform
