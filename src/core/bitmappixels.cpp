#include "core/bitmappixels.h"

#include <algorithm>
#include <cstddef>

namespace platform {
namespace {

// The index of pixel `x` in a row of `bits`-bit pixels, leftmost in the high bits.
unsigned indexat(const unsigned char* row, std::size_t x, unsigned bits) {
  const std::size_t bit = x * bits;
  return (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

std::string checkrows(const bitmapheader& h, std::span<const unsigned char> file) {
  const auto bits = h.bitcount;
  const std::uint64_t pitch = (h.width * bits + 31) / 32 * 4;
  for (std::uint64_t y = 0; y < h.height; ++y) {
    const unsigned char* row = file.data() + h.pixeloffset + y * pitch;
    for (std::uint64_t x = 0; x < h.width; ++x)
      if (indexat(row, x, bits) >= h.colours) return "pixel outside the palette";
  }
  return "";
}

// Walks RLE8 or RLE4 codes: pairs (count, value) are runs; (0, 0) ends a
// row, (0, 1) the picture, (0, 2, dx, dy) moves; (0, n) for n >= 3 starts n
// literal pixels, padded to an even number of bytes. Every code must stay
// inside the picture: GDI clips what passes a row's end, SDL draws it on in
// memory, into the rows already decoded. Runs into the padding an 8-bit row
// would have (to a multiple of 4 pixels) are the exception: ImageMagick
// writes its padding so, GDI clips it and SDL draws it where it never shows.
std::string checkrle(const bitmapheader& h, std::span<const unsigned char> data) {
  const bool rle4 = h.compression == bi_rle4;
  const std::uint32_t colours = h.colours;
  const bool checkindices = colours < (std::uint32_t{1} << h.bitcount);
  const auto fits = [&](unsigned index) { return !checkindices || index < colours; };
  const char* const outside = "compressed data draws outside the picture";
  std::uint64_t x = 0, y = 0;  // the next pixel, y from the bottom row
  const std::uint64_t rowend = (h.width + 3) / 4 * 4;
  std::size_t at = 0;
  while (at + 2 <= data.size()) {
    const unsigned count = data[at];
    const unsigned code = data[at + 1];
    at += 2;
    if (count != 0) {
      // A run: one index, or in RLE4 two alternating (the second only from
      // the second pixel on).
      if (y >= h.height || x + count > rowend) return outside;
      x += count;
      if (!rle4) {
        if (!fits(code)) return "pixel outside the palette";
      } else if (!fits(code >> 4) || (count > 1 && !fits(code & 15))) {
        return "pixel outside the palette";
      }
      continue;
    }
    if (code == 1) return "";  // end of picture
    if (code == 0) {           // end of row
      x = 0;
      ++y;
      if (y > h.height) return outside;
      continue;
    }
    if (code == 2) {  // move right and up
      if (at + 2 > data.size()) break;
      x += data[at];
      y += data[at + 1];
      if (x > h.width || y > h.height) return outside;
      at += 2;
      continue;
    }
    const std::size_t bytes = rle4 ? (code + 1) / 2 : code;
    if (at + bytes > data.size()) break;
    if (y >= h.height || x + code > rowend) return outside;
    x += code;
    for (unsigned i = 0; i < code; ++i) {
      const unsigned index = rle4 ? (data[at + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15 : data[at + i];
      if (!fits(index)) return "pixel outside the palette";
    }
    at += (bytes + 1) / 2 * 2;
  }
  return "compressed data ends before the picture does";
}

}  // namespace

std::string checkbitmappixels(const bitmapheader& h, std::span<const unsigned char> file) {
  if (h.compression == bi_rle8 || h.compression == bi_rle4) {
    if (file.size() < std::uint64_t{h.pixeloffset} + h.datasize)
      return "compressed data runs past the end of the file";
    return checkrle(h, file.subspan(h.pixeloffset, h.datasize));
  }
  if (h.bitcount > 8 || h.colours >= (std::uint32_t{1} << h.bitcount)) return "";
  if (file.size() < leastfilesize(h)) return "pixel data shorter than the header claims";
  return checkrows(h, file);
}

std::string checkbitmapbytes(const bitmapheader& h, std::span<const unsigned char> start,
                             std::span<const unsigned char> whole, std::uint64_t read) {
  const std::size_t checked = std::min(start.size(), whole.size());
  if (read != whole.size() || !std::equal(start.begin(), start.begin() + checked, whole.begin()))
    return "file changed while it was read";
  return checkbitmappixels(h, whole);
}

std::uint8_t widenchannel(std::uint32_t value, unsigned bits) {
  std::uint32_t wide = 0;
  int shift = 8 - static_cast<int>(bits);
  for (; shift > -static_cast<int>(bits); shift -= static_cast<int>(bits))
    wide |= shift >= 0 ? value << shift : value >> -shift;
  return static_cast<std::uint8_t>(wide);
}

void unpackbitfields(std::span<const unsigned char> rows, std::size_t pitch, bool topdown,
                     std::uint32_t width, std::uint32_t height, unsigned bits,
                     const std::uint32_t (&masks)[4], rgbimage& out) {
  unsigned shift[3], size[3];
  for (int c = 0; c < 3; ++c) {
    shift[c] = 0;
    while (((masks[c] >> shift[c]) & 1) == 0) ++shift[c];
    size[c] = 0;
    while (size[c] < 32 - shift[c] && ((masks[c] >> (shift[c] + size[c])) & 1) != 0) ++size[c];
  }
  const unsigned bytes = bits / 8;
  out.width = width;
  out.height = height;
  out.rgb.resize(std::size_t{width} * height * 3);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::size_t stored = topdown ? y : height - 1 - y;
    const unsigned char* row = rows.data() + stored * pitch;
    std::uint8_t* to = out.rgb.data() + std::size_t{y} * width * 3;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + std::size_t{x} * bytes;
      std::uint32_t v = p[0] | (p[1] << 8);
      if (bytes == 4) v |= (p[2] << 16) | (std::uint32_t{p[3]} << 24);
      for (int c = 0; c < 3; ++c) to[x * 3 + c] = widenchannel((v & masks[c]) >> shift[c], size[c]);
    }
  }
}

}  // namespace platform
