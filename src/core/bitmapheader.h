// The header of a Windows bitmap file, read and judged before any decoder sees
// the file. Plain C++: no platform or library headers.
//
// The check fails closed. A file passes only if every field that decides how
// much memory decoding takes, or how the pixel data is laid out, was read and
// is one of the values listed below; anything else is refused from the header
// alone, so that a few hostile bytes can never make the decoder allocate what
// they claim.
//
// It also settles everything on which the platforms' decoders would decide
// differently (GDI on Windows, SDL on Linux), so that a file either reads the
// same on both or is refused on both:
//
// Accepted:
// - header sizes 12 (OS/2 core), 40 (Windows 3), 108 (V4) and 124 (V5); 52
//   and 56 (Adobe's, with masks) are known but refused, as GDI reads neither;
// - one colour plane;
// - OS/2 core: 1, 4, 8 or 24 bits per pixel, uncompressed;
// - Windows headers: 1, 4, 8, 16, 24 or 32 bits uncompressed, RLE8 at 8
//   bits, RLE4 at 4 bits, bit-field masks at 16 or 32 bits (2 bits per pixel,
//   which GDI does not read, is refused);
// - bit-field masks for red, green and blue that are each one run of 1 to 8
//   bits inside the pixel, and do not overlap each other or the alpha mask
//   (when there is one, it is one run too);
// - a width of 1 or more, a height other than 0 (negative: rows stored top
//   first, uncompressed only), within maxbitmapside and maxbitmappixels;
// - a palette no longer than the bit count can index, that ends before the
//   pixel data starts;
// - pixel data that starts within maxbitmapgap bytes of the file's start and
//   after the header and palette; uncompressed, fits in the file; compressed,
//   has its length in the header, within the file and within what a picture
//   of its size can take.
//
// The palette indices and the compressed stream are checked over the pixel
// data itself (bitmappixels.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace platform {

enum class bitmapstatus {
  ok,
  unreadable,  // missing, not a regular file, not a bitmap, truncated or corrupt
  toolarge,    // the header claims more pixels than the demo will take
};

// Largest picture accepted, in pixels; the texture spends 16 bytes per pixel.
// 2^25 pixels takes any common photo (8192x4096, 6000x4000) at a cost of
// 512 MiB of texels plus, in passing while loading, the file's bytes (up to
// 128 MiB) and its 96 MiB 8-bit RGB copy; the wall never shows more than
// about 1400 columns by 430 rows of it, so a larger picture would only spend
// memory.
inline constexpr std::uint64_t maxbitmappixels = std::uint64_t{1} << 25;
inline constexpr std::uint32_t maxbitmapside = 32768;

// Bytes from the start of the file that hold every header this check accepts:
// the 14-byte file header, the largest info header (124) and the three masks
// that follow a 40-byte header with bit fields.
inline constexpr std::size_t bitmapheaderbytes = 14 + 124 + 12;

// How far into the file the pixel data may start: past the headers and the
// largest palette there is room for a colour profile or other gap, but not
// for gigabytes a reader would have to hold.
inline constexpr std::uint32_t maxbitmapgap = std::uint32_t{1} << 20;

// Compression codes of the info header.
inline constexpr std::uint32_t bi_rgb = 0;
inline constexpr std::uint32_t bi_rle8 = 1;
inline constexpr std::uint32_t bi_rle4 = 2;
inline constexpr std::uint32_t bi_bitfields = 3;

struct bitmapheader {
  std::uint32_t infosize = 0;
  std::uint64_t width = 0;   // magnitude of the stored value
  std::uint64_t height = 0;  // magnitude: negative heights mark top-down files
  bool topdown = false;
  std::uint32_t bitcount = 0;
  std::uint32_t compression = bi_rgb;
  std::uint32_t pixeloffset = 0;  // where the pixel data starts
  std::uint32_t datasize = 0;     // compressed: the bytes of pixel data, from the header
  std::uint32_t colours = 0;      // palette entries the file holds (8 bits or fewer)
  std::uint32_t palettestart = 0;
  std::uint32_t entrysize = 4;  // bytes per palette entry: 3 in OS/2 files
  // Red, green, blue and alpha masks of 16- and 32-bit pixels: the file's own
  // with bit fields, else the fixed layout of uncompressed files (5-5-5 and
  // 8-8-8, no alpha).
  std::uint32_t masks[4] = {0, 0, 0, 0};
};

struct headerverdict {
  bitmapstatus status = bitmapstatus::unreadable;
  bitmapheader header;     // the fields read so far; width and height once known
  bool sizeknown = false;  // width and height were read
  std::string detail;      // why the file is refused, for messages
};

// Judges the file whose first bytes are `start` (up to bitmapheaderbytes of
// them; fewer only when the file is that short) and whose length is
// `filesize` bytes.
headerverdict checkbitmapheader(std::span<const unsigned char> start, std::uint64_t filesize);

// The fewest bytes a file needs to hold the uncompressed pixel data `h`
// describes: the last row's padding is not counted, so this never asks for
// more than a decoder reads.
std::uint64_t leastfilesize(const bitmapheader& h);

// The bytes from the start of a file of `filesize` bytes, accepted with
// header `h`, that hold everything a decoder reads: headers, palette and pixel
// data, the last row's padding included where the file has it. Bounded by the
// limits: about 4 bytes a pixel at most.
std::uint64_t bitmapfilebytes(const bitmapheader& h, std::uint64_t filesize);

}  // namespace platform
