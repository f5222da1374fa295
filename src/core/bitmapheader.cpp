#include "core/bitmapheader.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

std::uint32_t le16(const unsigned char* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint64_t magnitude(std::int32_t v) {
  const std::int64_t wide = v;
  return static_cast<std::uint64_t>(wide < 0 ? -wide : wide);
}

constexpr std::uint32_t filehead = 14;

bool knowninfosize(std::uint32_t size) {
  switch (size) {
    case 12:
    case 40:
    case 52:
    case 56:
    case 108:
    case 124:
      return true;
    default:
      return false;
  }
}

// Whether a decoder is asked to read `bits` per pixel under `compression`.
bool knownformat(std::uint32_t infosize, std::uint32_t bits, std::uint32_t compression) {
  if (infosize == 12) return bits == 1 || bits == 4 || bits == 8 || bits == 24;
  switch (compression) {
    case bi_rgb:
      return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
    case bi_rle8:
      return bits == 8;
    case bi_rle4:
      return bits == 4;
    case bi_bitfields:
      return bits == 16 || bits == 32;
    default:
      return false;
  }
}

// One run of set bits (0 is not one).
bool contiguous(std::uint32_t mask) {
  if (mask == 0) return false;
  while ((mask & 1) == 0) mask >>= 1;
  return (mask & (mask + 1)) == 0;
}

unsigned bitsin(std::uint32_t mask) {
  unsigned n = 0;
  for (; mask != 0; mask &= mask - 1) ++n;
  return n;
}

// Why the masks of a `bits`-bit pixel are refused; "" when they are fine.
// GDI reads any masks (overlapping or broken ones too, each its own way) and
// SDL only the layouts it has names for, so only what both read alike and
// the program's own unpacking takes is let through: red, green and blue each
// one run of 1 to 8 bits, no two sharing a bit, all inside the pixel; an
// alpha mask, which is dropped, may be 0 and is otherwise held to the same.
std::string maskproblem(const std::uint32_t (&masks)[4], std::uint32_t bits) {
  const std::uint64_t pixel = (std::uint64_t{1} << bits) - 1;
  std::uint32_t seen = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t m = masks[i];
    if (m == 0) {
      if (i == 3) continue;
      return "bit-field mask of 0";
    }
    if (!contiguous(m)) return "bit-field mask not one run of bits";
    if (m > pixel) return "bit-field mask outside the pixel";
    if (i < 3 && bitsin(m) > 8) return "bit-field channel wider than 8 bits";
    if ((seen & m) != 0) return "bit-field masks overlap";
    seen |= m;
  }
  return "";
}

headerverdict refuse(headerverdict v, std::string detail) {
  v.status = bitmapstatus::unreadable;
  v.detail = std::move(detail);
  return v;
}

}  // namespace

std::uint64_t leastfilesize(const bitmapheader& h) {
  const std::uint64_t bits = h.width * h.bitcount;
  const std::uint64_t rowbytes = (bits + 7) / 8;
  const std::uint64_t pitch = (bits + 31) / 32 * 4;
  return h.pixeloffset + pitch * (h.height - 1) + rowbytes;
}

std::uint64_t bitmapfilebytes(const bitmapheader& h, std::uint64_t filesize) {
  if (h.compression == bi_rle8 || h.compression == bi_rle4)
    return std::min<std::uint64_t>(filesize, std::uint64_t{h.pixeloffset} + h.datasize);
  const std::uint64_t pitch = (h.width * h.bitcount + 31) / 32 * 4;
  return std::min<std::uint64_t>(filesize, h.pixeloffset + pitch * h.height);
}

headerverdict checkbitmapheader(std::span<const unsigned char> start, std::uint64_t filesize) {
  headerverdict v;
  bitmapheader& h = v.header;
  const unsigned char* b = start.data();

  // File header and the size of the info header.
  if (start.size() < 2 || b[0] != 'B' || b[1] != 'M') return refuse(v, "not a bitmap file");
  if (start.size() < filehead + 4) return refuse(v, "header cut short");
  h.pixeloffset = le32(b + 10);
  h.infosize = le32(b + 14);
  if (!knowninfosize(h.infosize))
    return refuse(v, "unknown header size " + std::to_string(h.infosize));
  // Adobe's 52- and 56-byte headers (masks without the rest of V4): SDL reads
  // them, GDI's LoadImageA does not.
  if (h.infosize == 52 || h.infosize == 56)
    return refuse(v, "unsupported header size " + std::to_string(h.infosize));
  if (start.size() < filehead + h.infosize) return refuse(v, "header cut short");

  // The info header, whole.
  std::uint32_t colours = 0;
  std::uint32_t planes = 1;
  bool negativewidth = false;
  if (h.infosize == 12) {
    h.width = le16(b + 18);
    h.height = le16(b + 20);
    planes = le16(b + 22);
    h.bitcount = le16(b + 24);
    h.compression = bi_rgb;
    h.entrysize = 3;
  } else {
    const auto width = static_cast<std::int32_t>(le32(b + 18));
    const auto height = static_cast<std::int32_t>(le32(b + 22));
    h.width = magnitude(width);
    h.height = magnitude(height);
    h.topdown = height < 0;
    planes = le16(b + 26);
    h.bitcount = le16(b + 28);
    h.compression = le32(b + 30);
    h.datasize = le32(b + 34);
    colours = le32(b + 46);
    negativewidth = width < 0;
  }
  v.sizeknown = true;

  // Size: refused before anything else can be said about the pixels.
  if (h.width > maxbitmapside || h.height > maxbitmapside || h.width * h.height > maxbitmappixels) {
    v.status = bitmapstatus::toolarge;
    v.detail = "picture too large";
    return v;
  }
  if (negativewidth) return refuse(v, "negative width");
  if (h.width == 0 || h.height == 0) return refuse(v, "picture has no pixels");

  // Pixel format. A bitmap has one colour plane; GDI refuses any other count,
  // and SDL ignores the field.
  if (planes != 1) return refuse(v, "unsupported format: " + std::to_string(planes) + " planes");
  if (!knownformat(h.infosize, h.bitcount, h.compression)) {
    if (h.infosize != 12 && h.compression > bi_bitfields)
      return refuse(v, "unknown compression " + std::to_string(h.compression));
    return refuse(v, "unsupported format: " + std::to_string(h.bitcount) +
                         " bits per pixel, compression " + std::to_string(h.compression));
  }
  const bool rle = h.compression == bi_rle8 || h.compression == bi_rle4;
  if (rle && h.topdown) return refuse(v, "compressed picture stored top row first");
  if (h.bitcount <= 8 && colours > (std::uint32_t{1} << h.bitcount))
    return refuse(v, "palette longer than the bit count allows");

  // Where the pixels are. A 40-byte header with bit fields is followed by
  // its three masks.
  std::uint64_t headerend = filehead + h.infosize;
  if (h.infosize == 40 && h.compression == bi_bitfields) {
    headerend += 12;
    if (start.size() < headerend) return refuse(v, "header cut short");
  }
  if (h.pixeloffset < headerend) return refuse(v, "pixel data overlaps the header");

  // Channel masks: the file's own with bit fields (a 40-byte header is
  // followed by three; the larger headers hold four), else the fixed layouts.
  if (h.compression == bi_bitfields) {
    for (int i = 0; i < 3; ++i) h.masks[i] = le32(b + filehead + 40 + 4 * i);
    if (h.infosize >= 56) h.masks[3] = le32(b + filehead + 52);
    if (std::string why = maskproblem(h.masks, h.bitcount); !why.empty())
      return refuse(v, std::move(why));
  } else if (h.bitcount == 16) {
    h.masks[0] = 0x7C00;
    h.masks[1] = 0x03E0;
    h.masks[2] = 0x001F;
  } else if (h.bitcount == 32) {
    h.masks[0] = 0x00FF0000;
    h.masks[1] = 0x0000FF00;
    h.masks[2] = 0x000000FF;
  }

  if (rle) {
    if (h.pixeloffset >= filesize) return refuse(v, "pixel data starts past the end of the file");
    // GDI reads as many bytes of compressed data as the header says, SDL to
    // the end-of-picture code: the header must say, and the code must lie
    // within that (bitmappixels.h).
    if (h.datasize == 0) return refuse(v, "compressed data size missing from the header");
    if (h.datasize > filesize - h.pixeloffset)
      return refuse(v, "compressed data runs past the end of the file");
    // Two bytes a pixel (runs of one), an end-of-row code a row and the end
    // code, with room to spare: no picture of this size needs more.
    if (h.datasize > 2 * h.width * h.height + 4 * h.height + 65536)
      return refuse(v, "compressed data longer than a picture of its size needs");
  } else if (filesize < leastfilesize(h)) {
    return refuse(v, "pixel data shorter than the header claims");
  }
  // The palette lies between the header and the pixel data: a palette that
  // runs into the pixels is read as colours by one decoder and not by another.
  if (h.bitcount <= 8) {
    h.colours = colours != 0 ? colours : std::uint32_t{1} << h.bitcount;
    h.palettestart = static_cast<std::uint32_t>(headerend);
    if (h.pixeloffset < headerend + std::uint64_t{h.colours} * h.entrysize)
      return refuse(v, "palette overlaps the pixel data");
  }

  if (h.pixeloffset > maxbitmapgap)
    return refuse(v, "pixel data starts more than " + std::to_string(maxbitmapgap >> 20) +
                         " MiB into the file");

  v.status = bitmapstatus::ok;
  return v;
}

}  // namespace platform
