// The pixel data of a bitmap file whose header checkbitmapheader() accepted:
// checked before a decoder sees it, and 16- and 32-bit pixels unpacked.
// Plain C++: no platform or library headers.
//
// GDI and SDL part ways on a palette index past the colours the file holds
// (GDI shows black, SDL's RLE decoder white, its other decoders refuse), on
// compressed data that stops early and on compressed data that draws past
// the picture's edge. So every index and the compressed stream
// are checked here, over the bytes the decoder is then given, and a file
// that fails is refused on both. And they widen narrow channels each its own
// way (a 5-bit 16 becomes 131 in SDL, 132 in GDI; Wine keeps only 5 bits of a
// 6-bit green), so both readers unpack 16- and 32-bit pixels here, with one
// rule.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "core/bitmapheader.h"
#include "core/bitmapreader.h"

namespace platform {

// Why the pixel data of `file` (its first bitmapfilebytes(h, ...) bytes or
// more) is refused; "" when it is fine. Palette pictures: every pixel indexes
// one of the file's h.colours colours (the padding at a row's end is not a
// pixel). Compressed ones: the stream, within h.datasize bytes from
// h.pixeloffset, reaches its end-of-picture code without a run, a literal
// stretch, a row or a move passing the picture's edge, and every pixel it
// draws indexes the palette.
std::string checkbitmappixels(const bitmapheader& h, std::span<const unsigned char> file);

// Judges the bytes a reader read whole from a bitmap file, before any
// decoder sees them: `start`, the first bytes whose header
// checkbitmapheader() accepted as `h`; `whole`, the bitmapfilebytes() bytes
// read from the start again, of which `read` arrived. The file must not have
// changed in between (the bytes all there, the same first bytes), and the
// pixels must pass checkbitmappixels(). "" when they do, else why not.
std::string checkbitmapbytes(const bitmapheader& h, std::span<const unsigned char> start,
                             std::span<const unsigned char> whole, std::uint64_t read);

// `value`, a channel of `bits` bits (1 to 8), widened to 8 bits by repeating
// its bits: 31 of 5 bits becomes 255, 16 becomes 132; n of 4 bits n * 17.
std::uint8_t widenchannel(std::uint32_t value, unsigned bits);

// Unpacks `height` rows of `width` 16- or 32-bit pixels (`bits`), `pitch`
// bytes apart, the bottom row first unless `topdown`, with the red, green and
// blue masks of `masks` (as checkbitmapheader() accepts them) into `out` as
// 8-bit RGB, top row first. `rows` must hold (height - 1) * pitch bytes and a
// last row's pixels.
void unpackbitfields(std::span<const unsigned char> rows, std::size_t pitch, bool topdown,
                     std::uint32_t width, std::uint32_t height, unsigned bits,
                     const std::uint32_t (&masks)[4], rgbimage& out);

}  // namespace platform
