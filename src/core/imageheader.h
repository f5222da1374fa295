// The headers of the compressed picture formats the wall takes besides
// bitmaps (PNG, JPEG, GIF, WebP), read and judged before any decoder sees the
// file. Plain C++: no platform or library headers.
//
// As with bitmaps the check fails closed. A file passes only if its size was
// read from its header, is within maxbitmappixels and maxbitmapside, and the
// fields that decide the layout are ones the format defines. It must also be
// long enough for its size: even the best compression needs some bytes per
// pixel, so a file that claims more pixels than its length could encode is
// refused. A few hostile bytes can thus never make a decoder set aside more
// than a fixed multiple of the file's own size.
//
// - PNG: the IHDR chunk that must come first; a valid bit depth and colour
//   type, compression and filter method 0, interlace 0 or 1. Deflate gives
//   at most 1032 bytes for every byte of input, so the filtered rows may
//   take at most 1032 bytes for each byte of the file.
// - JPEG: the first frame header (SOFn), found by walking the marker segments
//   from the start within the first imageheaderbytes; 1, 3 or 4 components;
//   a height given only later (DNL) is refused. Huffman coding needs a bit
//   for every 8x8 block; at most 4096 pixels for each byte of the file.
// - GIF: the logical screen and the first image's descriptor, past the
//   colour table and any extension blocks; each at most 4096 pixels for every
//   byte of the file (LZW gives at most about 2730 bytes for each byte in).
// - WebP: the size in the VP8, VP8L or VP8X chunk that follows the RIFF
//   header; at most 32768 pixels for every byte of the file.
// - TIFF is recognised and refused: its size stands wherever the file puts
//   its directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/bitmapheader.h"

namespace platform {

enum class imageformat { unknown, bmp, png, jpeg, gif, webp, tiff };

// What the first bytes of a file say it is, from its signature.
imageformat sniffimage(std::span<const unsigned char> start);

// "PNG", "JPEG", ...
const char* formatname(imageformat format);

// Bytes from the start of a file that the checks read: a JPEG's frame header
// comes after its metadata (Exif with a thumbnail, colour profile, XMP),
// which in photos from cameras and phones takes up to a few hundred kB.
inline constexpr std::size_t imageheaderbytes = std::size_t{1} << 20;

// Judges a file of `format` (anything but bmp) whose first bytes are `start`
// (up to imageheaderbytes; fewer only when the file is that short) and whose
// length is `filesize` bytes. On ok, header.width and header.height hold the
// size of the picture the decoder gives.
headerverdict checkimageheader(imageformat format, std::span<const unsigned char> start,
                               std::uint64_t filesize);

// SDL_image 2.6 reads PNG data without looking at what a read returned: past
// the end of a file cut short, libpng sees the last bytes over and over and
// may loop for ever on them. So a PNG is decoded only from a whole copy in
// memory whose chunks have been walked first: every chunk's length within
// the format's limit and the chunk within the file, through IEND. Returns ""
// when they are, else why not.
std::string pngchunksfit(std::span<const unsigned char> file);

// PNG files larger than this are not read into memory (nor decoded).
inline constexpr std::uint64_t largestpngfile = std::uint64_t{1} << 30;

}  // namespace platform
