#include "core/bitmapheader.h"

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
      return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
             bits == 32;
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
  if (start.size() < filehead + h.infosize) return refuse(v, "header cut short");

  // The info header, whole.
  std::uint32_t colours = 0;
  bool negativewidth = false;
  if (h.infosize == 12) {
    h.width = le16(b + 18);
    h.height = le16(b + 20);
    h.bitcount = le16(b + 24);
    h.compression = bi_rgb;
  } else {
    const auto width = static_cast<std::int32_t>(le32(b + 18));
    const auto height = static_cast<std::int32_t>(le32(b + 22));
    h.width = magnitude(width);
    h.height = magnitude(height);
    h.topdown = height < 0;
    h.bitcount = le16(b + 28);
    h.compression = le32(b + 30);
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

  // Pixel format.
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
  if (rle) {
    if (h.pixeloffset >= filesize) return refuse(v, "pixel data starts past the end of the file");
  } else if (filesize < leastfilesize(h)) {
    return refuse(v, "pixel data shorter than the header claims");
  }

  v.status = bitmapstatus::ok;
  return v;
}

}  // namespace platform
