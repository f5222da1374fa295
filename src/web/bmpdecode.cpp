#include "web/bmpdecode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/bitmappixels.h"

namespace platform {
namespace {

using colour = std::array<std::uint8_t, 3>;  // r, g, b

// The file's palette (blue, green, red in each entry), padded with black to
// the 256 entries an index can name; the checks keep every index inside the
// colours the file holds.
std::array<colour, 256> paletteof(const bitmapheader& h, std::span<const unsigned char> file) {
  std::array<colour, 256> p{};
  for (std::uint32_t i = 0; i < h.colours && i < p.size(); ++i) {
    const unsigned char* e = file.data() + h.palettestart + std::size_t{i} * h.entrysize;
    p[i] = {e[2], e[1], e[0]};
  }
  return p;
}

// Uncompressed 1-, 4- and 8-bit rows, as indices, bottom row first unless top-down.
void indexrows(const bitmapheader& h, std::span<const unsigned char> file,
               std::vector<std::uint8_t>& indices) {
  const std::size_t width = h.width, height = h.height, bits = h.bitcount;
  const std::size_t pitch = (width * bits + 31) / 32 * 4;
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t stored = h.topdown ? y : height - 1 - y;
    const unsigned char* row = file.data() + h.pixeloffset + stored * pitch;
    std::uint8_t* to = indices.data() + y * width;
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t bit = x * bits;
      to[x] =
          static_cast<std::uint8_t>((row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1));
    }
  }
}

// RLE4 and RLE8 codes (checkbitmappixels() walked them already: none draws
// past a row's padding or the picture's top), as indices, top row first.
// Pixels drawn into a row's padding past its width are dropped.
void rlerows(const bitmapheader& h, std::span<const unsigned char> file,
             std::vector<std::uint8_t>& indices) {
  const bool rle4 = h.compression == bi_rle4;
  const std::span<const unsigned char> data = file.subspan(h.pixeloffset, h.datasize);
  const std::uint64_t width = h.width, height = h.height;
  std::uint64_t x = 0, y = 0;  // y from the bottom row
  const auto put = [&](unsigned index) {
    if (x < width && y < height)
      indices[(height - 1 - y) * width + x] = static_cast<std::uint8_t>(index);
    ++x;
  };
  std::size_t at = 0;
  while (at + 2 <= data.size()) {
    const unsigned count = data[at];
    const unsigned code = data[at + 1];
    at += 2;
    if (count != 0) {
      for (unsigned i = 0; i < count; ++i) put(!rle4 ? code : i % 2 == 0 ? code >> 4 : code & 15);
      continue;
    }
    if (code == 1) return;
    if (code == 0) {
      x = 0;
      ++y;
      continue;
    }
    if (code == 2) {
      if (at + 2 > data.size()) return;
      x += data[at];
      y += data[at + 1];
      at += 2;
      continue;
    }
    const std::size_t bytes = rle4 ? (code + 1) / 2 : code;
    if (at + bytes > data.size()) return;
    for (unsigned i = 0; i < code; ++i)
      put(rle4 ? (data[at + i / 2] >> (i % 2 == 0 ? 4 : 0)) & 15 : data[at + i]);
    at += (bytes + 1) / 2 * 2;
  }
}

}  // namespace

void decodebitmap(const bitmapheader& h, std::span<const unsigned char> file, rgbimage& out) {
  const auto width = static_cast<std::uint32_t>(h.width);
  const auto height = static_cast<std::uint32_t>(h.height);
  const std::size_t pitch = (h.width * h.bitcount + 31) / 32 * 4;
  if (h.bitcount == 16 || h.bitcount == 32) {
    unpackbitfields(file.subspan(h.pixeloffset), pitch, h.topdown, width, height, h.bitcount,
                    h.masks, out);
    return;
  }
  out.width = width;
  out.height = height;
  out.rgb.assign(std::size_t{width} * height * 3, 0);
  if (h.bitcount == 24) {
    for (std::size_t y = 0; y < height; ++y) {
      const std::size_t stored = h.topdown ? y : height - 1 - y;
      const unsigned char* row = file.data() + h.pixeloffset + stored * pitch;
      std::uint8_t* to = out.rgb.data() + y * width * 3;
      for (std::size_t x = 0; x < width; ++x) {
        to[x * 3] = row[x * 3 + 2];
        to[x * 3 + 1] = row[x * 3 + 1];
        to[x * 3 + 2] = row[x * 3];
      }
    }
    return;
  }
  std::vector<std::uint8_t> indices(std::size_t{width} * height, 0);
  if (h.compression == bi_rle8 || h.compression == bi_rle4)
    rlerows(h, file, indices);
  else
    indexrows(h, file, indices);
  const std::array<colour, 256> palette = paletteof(h, file);
  for (std::size_t i = 0; i < indices.size(); ++i) {
    const colour& c = palette[indices[i]];
    out.rgb[i * 3] = c[0];
    out.rgb[i * 3 + 1] = c[1];
    out.rgb[i * 3 + 2] = c[2];
  }
}

}  // namespace platform
