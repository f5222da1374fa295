#include "core/imageheader.h"

#include <algorithm>
#include <array>
#include <string>

namespace platform {
namespace {

using bytes = std::span<const unsigned char>;

bool startswith(bytes b, std::initializer_list<unsigned char> sig, std::size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

std::uint32_t be16(bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 8) | b[at + 1];
}
std::uint32_t be32(bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::uint32_t le16(bytes b, std::size_t at) {
  return b[at] | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t le24(bytes b, std::size_t at) {
  return le16(b, at) | (std::uint32_t{b[at + 2]} << 16);
}
std::uint32_t le32(bytes b, std::size_t at) {
  return le24(b, at) | (std::uint32_t{b[at + 3]} << 24);
}

headerverdict refused(std::string why) {
  headerverdict v;
  v.detail = std::move(why);
  return v;
}

// The header was read where it ends inside the bytes looked at; else the
// file is cut short, or puts it further than the check reads.
headerverdict cutshort(bytes start, std::uint64_t filesize) {
  if (start.size() < filesize)
    return refused("header not within the first " + std::to_string(imageheaderbytes) + " bytes");
  return refused("header cut short");
}

// The common end of every check: the size is known; it must have pixels,
// be within the limits, and the file long enough to encode it.
headerverdict judgesize(std::uint64_t width, std::uint64_t height, std::uint64_t leastbytes,
                        std::uint64_t filesize) {
  headerverdict v;
  v.sizeknown = true;
  v.header.width = width;
  v.header.height = height;
  if (width == 0 || height == 0) {
    v.detail = "picture has no pixels";
  } else if (width > maxbitmapside || height > maxbitmapside || width * height > maxbitmappixels) {
    v.status = bitmapstatus::toolarge;
    v.detail = "picture too large";
  } else if (filesize < leastbytes) {
    v.detail = "compressed data too short for the size the header claims";
  } else {
    v.status = bitmapstatus::ok;
  }
  return v;
}

// Pixels a byte of the file may stand for, by format (see the header).
constexpr std::uint64_t jpegpixelsperbyte = 4096;
constexpr std::uint64_t gifpixelsperbyte = 4096;
constexpr std::uint64_t webppixelsperbyte = 32768;
constexpr std::uint64_t deflateratio = 1032;

std::uint64_t atleast(std::uint64_t pixels, std::uint64_t perbyte) {
  return (pixels + perbyte - 1) / perbyte;
}

headerverdict checkpng(bytes b, std::uint64_t filesize) {
  // Signature, then the IHDR chunk: length 13, type, 13 bytes of fields.
  if (b.size() < 8 + 8 + 13) return cutshort(b, filesize);
  if (be32(b, 8) != 13 || !startswith(b, {'I', 'H', 'D', 'R'}, 12))
    return refused("first chunk is not the image header");
  const std::uint64_t width = be32(b, 16);
  const std::uint64_t height = be32(b, 20);
  const unsigned depth = b[24], colour = b[25];
  // Bit depths each colour type allows, and its samples per pixel.
  unsigned samples = 0;
  bool depthok = false;
  switch (colour) {
    case 0:  // grey
      samples = 1;
      depthok = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
      break;
    case 3:  // palette
      samples = 1;
      depthok = depth == 1 || depth == 2 || depth == 4 || depth == 8;
      break;
    case 2:  // RGB
      samples = 3;
      depthok = depth == 8 || depth == 16;
      break;
    case 4:  // grey and alpha
      samples = 2;
      depthok = depth == 8 || depth == 16;
      break;
    case 6:  // RGB and alpha
      samples = 4;
      depthok = depth == 8 || depth == 16;
      break;
    default:
      return refused("unknown colour type " + std::to_string(colour));
  }
  if (!depthok)
    return refused("unsupported format: " + std::to_string(depth) + " bits with colour type " +
                   std::to_string(colour));
  if (b[26] != 0) return refused("unknown compression " + std::to_string(b[26]));
  if (b[27] != 0) return refused("unknown filter method " + std::to_string(b[27]));
  if (b[28] > 1) return refused("unknown interlace method " + std::to_string(b[28]));
  if (width > 0x7fffffff || height > 0x7fffffff) return judgesize(width, height, 0, filesize);
  // Every row is a filter byte and its samples, packed.
  const std::uint64_t rowbytes = 1 + (width * samples * depth + 7) / 8;
  return judgesize(width, height, atleast(rowbytes * height, deflateratio), filesize);
}

bool isframeheader(unsigned marker) {
  // SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
  return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

headerverdict checkjpeg(bytes b, std::uint64_t filesize) {
  std::size_t at = 2;  // past SOI
  for (;;) {
    // A marker: 0xFF, any number of fill bytes 0xFF, then its code.
    if (at >= b.size()) return cutshort(b, filesize);
    if (b[at] != 0xFF) return refused("marker expected at byte " + std::to_string(at));
    while (at < b.size() && b[at] == 0xFF) ++at;
    if (at >= b.size()) return cutshort(b, filesize);
    const unsigned marker = b[at++];
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA || marker == 0x00)
      return refused("no frame header before the picture data");
    if (at + 2 > b.size()) return cutshort(b, filesize);
    const std::size_t length = be16(b, at);
    if (length < 2) return refused("marker segment of length " + std::to_string(length));
    if (!isframeheader(marker)) {
      at += length;
      continue;
    }
    // Frame header: precision, height, width, component count.
    if (length < 8) return refused("frame header too short");
    if (at + 8 > b.size()) return cutshort(b, filesize);
    const std::uint64_t height = be16(b, at + 3);
    const std::uint64_t width = be16(b, at + 5);
    const unsigned components = b[at + 7];
    if (height == 0) return refused("height given after the picture data (DNL)");
    if (components != 1 && components != 3 && components != 4)
      return refused("unsupported format: " + std::to_string(components) + " components");
    return judgesize(width, height, atleast(width * height, jpegpixelsperbyte), filesize);
  }
}

headerverdict checkgif(bytes b, std::uint64_t filesize) {
  // Logical screen: width, height, flags, background, aspect.
  if (b.size() < 13) return cutshort(b, filesize);
  const std::uint64_t screenw = le16(b, 6);
  const std::uint64_t screenh = le16(b, 8);
  headerverdict screen =
      judgesize(screenw, screenh, atleast(screenw * screenh, gifpixelsperbyte), filesize);
  if (screen.status != bitmapstatus::ok) return screen;

  std::size_t at = 13;
  if ((b[10] & 0x80) != 0) at += 3u << ((b[10] & 7) + 1);  // global colour table
  // Extension blocks until the first image descriptor.
  for (;;) {
    if (at >= b.size()) return cutshort(b, filesize);
    const unsigned kind = b[at];
    if (kind == 0x3B) return refused("no picture in the file");
    if (kind == 0x2C) break;
    if (kind != 0x21) return refused("unknown block " + std::to_string(kind));
    at += 2;  // introducer and label, then data sub-blocks until an empty one
    for (;;) {
      if (at >= b.size()) return cutshort(b, filesize);
      const std::size_t size = b[at];
      at += 1 + size;
      if (size == 0) break;
    }
  }
  if (at + 10 > b.size()) return cutshort(b, filesize);
  const std::uint64_t width = le16(b, at + 5);
  const std::uint64_t height = le16(b, at + 7);
  return judgesize(width, height, atleast(width * height, gifpixelsperbyte), filesize);
}

headerverdict checkwebp(bytes b, std::uint64_t filesize) {
  // RIFF header (12 bytes), then the first chunk's tag and length.
  if (b.size() < 30) return cutshort(b, filesize);
  std::uint64_t width = 0, height = 0;
  if (startswith(b, {'V', 'P', '8', ' '}, 12)) {
    // Frame tag (3 bytes), start code, then 14-bit width and height.
    if (!startswith(b, {0x9D, 0x01, 0x2A}, 23)) return refused("no key frame start code");
    width = le16(b, 26) & 0x3FFF;
    height = le16(b, 28) & 0x3FFF;
  } else if (startswith(b, {'V', 'P', '8', 'L'}, 12)) {
    // Signature, then width - 1 and height - 1 in 14 bits each.
    if (b[20] != 0x2F) return refused("no lossless signature");
    const std::uint32_t bits = le32(b, 21);
    width = (bits & 0x3FFF) + 1;
    height = ((bits >> 14) & 0x3FFF) + 1;
  } else if (startswith(b, {'V', 'P', '8', 'X'}, 12)) {
    // Flags (4 bytes), then canvas width - 1 and height - 1 in 24 bits each.
    width = std::uint64_t{le24(b, 24)} + 1;
    height = std::uint64_t{le24(b, 27)} + 1;
  } else {
    return refused("unknown first chunk");
  }
  return judgesize(width, height, atleast(width * height, webppixelsperbyte), filesize);
}

}  // namespace

imageformat sniffimage(std::span<const unsigned char> start) {
  if (startswith(start, {'B', 'M'})) return imageformat::bmp;
  if (startswith(start, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) return imageformat::png;
  if (startswith(start, {0xFF, 0xD8, 0xFF})) return imageformat::jpeg;
  if (startswith(start, {'G', 'I', 'F', '8', '7', 'a'}) ||
      startswith(start, {'G', 'I', 'F', '8', '9', 'a'}))
    return imageformat::gif;
  if (startswith(start, {'R', 'I', 'F', 'F'}) && startswith(start, {'W', 'E', 'B', 'P'}, 8))
    return imageformat::webp;
  if (startswith(start, {'I', 'I', 42, 0}) || startswith(start, {'M', 'M', 0, 42}))
    return imageformat::tiff;
  return imageformat::unknown;
}

const char* formatname(imageformat format) {
  switch (format) {
    case imageformat::bmp:
      return "BMP";
    case imageformat::png:
      return "PNG";
    case imageformat::jpeg:
      return "JPEG";
    case imageformat::gif:
      return "GIF";
    case imageformat::webp:
      return "WebP";
    case imageformat::tiff:
      return "TIFF";
    case imageformat::unknown:
      break;
  }
  return "unknown";
}

std::string pngchunksfit(std::span<const unsigned char> file) {
  std::size_t at = 8;  // past the signature
  for (;;) {
    if (file.size() - at < 12) return "file ends inside a chunk";
    const std::uint32_t length = be32(file, at);
    if (length > 0x7fffffff) return "chunk length out of range";
    if (file.size() - at - 12 < length) return "file ends inside a chunk";
    const bool end = startswith(file, {'I', 'E', 'N', 'D'}, at + 4);
    at += 12 + std::size_t{length};
    if (end) return "";
  }
}

std::uint64_t largestfile(imageformat format) {
  switch (format) {
    case imageformat::png:
      return largestpngfile;
    case imageformat::jpeg:
      return largestjpegfile;
    case imageformat::webp:
      return largestwebpfile;
    default:
      return 0;
  }
}

std::size_t jpegscans(std::span<const unsigned char> file) {
  std::size_t scans = 0;
  std::size_t at = 2;  // past SOI
  while (at < file.size()) {
    // Bytes that are no marker are skipped, as the decoder skips them (it
    // warns, and the warning refuses the file when it is decoded).
    if (file[at] != 0xFF) {
      ++at;
      continue;
    }
    while (at < file.size() && file[at] == 0xFF) ++at;
    if (at >= file.size()) break;
    const unsigned marker = file[at++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) break;  // EOI
    if (file.size() - at < 2) break;
    at += be16(file, at);
    if (marker != 0xDA) continue;
    ++scans;
    // Entropy-coded data up to the next marker: 0xFF 0x00 is a stuffed 0xFF,
    // 0xFF 0xD0..0xD7 a restart, 0xFF 0xFF fill before a marker.
    while (at + 1 < file.size()) {
      const unsigned next = file[at + 1];
      if (file[at] == 0xFF && next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) break;
      ++at;
    }
  }
  return scans;
}

std::string jpegscansfit(std::span<const unsigned char> file) {
  const std::size_t scans = jpegscans(file);
  if (scans <= maxjpegscans) return "";
  return std::to_string(scans) + " scans, at most " + std::to_string(maxjpegscans) + " are decoded";
}

headerverdict checkimageheader(imageformat format, std::span<const unsigned char> start,
                               std::uint64_t filesize) {
  switch (format) {
    case imageformat::png:
      return checkpng(start, filesize);
    case imageformat::jpeg:
      return checkjpeg(start, filesize);
    case imageformat::gif:
      return checkgif(start, filesize);
    case imageformat::webp:
      return checkwebp(start, filesize);
    case imageformat::tiff:
      return refused("TIFF pictures are not read");
    case imageformat::bmp:
    case imageformat::unknown:
      break;
  }
  return refused("not a picture of a known format");
}

}  // namespace platform
