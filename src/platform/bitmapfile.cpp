// Bitmap files are decoded by SDL's BMP loader (SDL 2.26: 1, 2, 4, 8, 16, 24 and
// 32 bits per pixel, palettes, bit-field masks, RLE4/RLE8, both row orders)
// and converted to 8-bit RGB. Narrower channels come out of SDL widened to
// the full 0..255 range (a 5-bit 31 becomes 255).
//
// Before SDL sees the file, its header is read here, from the same open file:
// - SDL allocates the whole surface from the header before it reads a single
//   pixel, so a few bytes claiming a huge picture could take the machine's
//   memory. Such a header is refused as too large.
// - An uncompressed picture whose pixel data cannot fit in the file is
//   refused as unreadable without allocating anything; SDL would only find
//   out after allocating and clearing the surface.
// Only regular files are opened: a named pipe called "background.bmp" would
// otherwise block the program in open() for ever.
#include "platform/bitmapfile.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct rwclose {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
using rwptr = std::unique_ptr<SDL_RWops, rwclose>;
struct surfacefree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

std::uint32_t le16(const unsigned char* p) {
  return p[0] | (p[1] << 8);
}
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::int64_t magnitude(std::int32_t v) {
  return v < 0 ? -std::int64_t{v} : v;
}

constexpr std::uint32_t bi_rgb = 0;
constexpr std::uint32_t bi_bitfields = 3;

// What the file's header claims.
struct header {
  std::int64_t width = 0;   // magnitude of the stored value
  std::int64_t height = 0;  // magnitude: negative heights mark top-down files
  std::uint32_t bitcount = 0;
  std::uint32_t compression = bi_rgb;
  std::uint32_t pixeloffset = 0;  // where the pixel data starts
};

// Reads the header from the start of `rw`. False if it is too short to tell
// the size or not a bitmap; SDL then judges the file itself. A header cut
// short after the size leaves `bitcount` 0 (unknown).
bool readheader(SDL_RWops* rw, header& out) {
  unsigned char h[34] = {};
  const std::size_t got = SDL_RWread(rw, h, 1, sizeof h);
  if (got < 26 || h[0] != 'B' || h[1] != 'M') return false;
  out.pixeloffset = le32(h + 10);
  const std::uint32_t infosize = le32(h + 14);
  if (infosize == 12) {  // OS/2 core header: 16-bit unsigned sizes, never compressed
    out.width = le16(h + 18);
    out.height = le16(h + 20);
    out.bitcount = le16(h + 24);
    out.compression = bi_rgb;
    return true;
  }
  if (infosize < 16) return false;
  out.width = magnitude(static_cast<std::int32_t>(le32(h + 18)));
  out.height = magnitude(static_cast<std::int32_t>(le32(h + 22)));
  if (got < sizeof h) return true;
  out.bitcount = le16(h + 28);
  out.compression = le32(h + 30);
  return true;
}

// The fewest bytes a file needs to hold the pixel data its header describes,
// or 0 when that cannot be told (compressed data, unusual depths). The last
// row's padding is not counted, so this never asks for more than SDL reads.
std::uint64_t leastfilesize(const header& h) {
  if (h.compression != bi_rgb && h.compression != bi_bitfields) return 0;
  switch (h.bitcount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      return 0;
  }
  if (h.width == 0 || h.height == 0) return 0;
  const auto bits = static_cast<std::uint64_t>(h.width) * h.bitcount;
  const std::uint64_t rowbytes = (bits + 7) / 8;
  const std::uint64_t pitch = (bits + 31) / 32 * 4;
  return h.pixeloffset + pitch * static_cast<std::uint64_t>(h.height - 1) + rowbytes;
}

// SDL checks palette indices of uncompressed pictures but not of RLE data;
// an index past the palette is refused here the same way for every kind.
bool palettefits(const SDL_Surface* s) {
  const SDL_Palette* palette = s->format->palette;
  if (palette == nullptr || s->format->BitsPerPixel != 8) return true;
  const auto* rows = static_cast<const unsigned char*>(s->pixels);
  for (int y = 0; y < s->h; ++y) {
    const unsigned char* row = rows + static_cast<std::size_t>(y) * s->pitch;
    for (int x = 0; x < s->w; ++x)
      if (row[x] >= palette->ncolors) return false;
  }
  return true;
}

}  // namespace

bitmapresult readbitmap(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;

  struct stat info;
  if (::stat(filename, &info) != 0) {
    result.detail = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.detail = "not a regular file";
    return result;
  }

  rwptr file(SDL_RWFromFile(filename, "rb"));
  if (!file) {
    result.detail = SDL_GetError();
    return result;
  }

  header claimed;
  if (readheader(file.get(), claimed)) {
    result.width = static_cast<std::uint32_t>(claimed.width);
    result.height = static_cast<std::uint32_t>(claimed.height);
    if (claimed.width > maxbitmapside || claimed.height > maxbitmapside ||
        static_cast<std::uint64_t>(claimed.width * claimed.height) > maxbitmappixels) {
      result.status = bitmapstatus::toolarge;
      result.detail = "picture too large";
      return result;
    }
    const Sint64 filesize = SDL_RWsize(file.get());
    const std::uint64_t least = leastfilesize(claimed);
    if (filesize >= 0 && static_cast<std::uint64_t>(filesize) < least) {
      result.detail = "pixel data shorter than the header claims";
      return result;
    }
  }

  if (SDL_RWseek(file.get(), 0, RW_SEEK_SET) != 0) {
    result.detail = SDL_GetError();
    return result;
  }
  surfaceptr loaded(SDL_LoadBMP_RW(file.get(), 0));
  if (!loaded) {
    result.detail = SDL_GetError();
    return result;
  }
  if (loaded->w <= 0 || loaded->h <= 0) {
    result.detail = "picture has no pixels";
    return result;
  }
  if (!palettefits(loaded.get())) {
    result.detail = "pixel outside the palette";
    return result;
  }
  surfaceptr rgb(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGB24, 0));
  if (!rgb) {
    result.detail = SDL_GetError();
    return result;
  }

  const auto w = static_cast<std::uint32_t>(rgb->w);
  const auto h = static_cast<std::uint32_t>(rgb->h);
  out.width = w;
  out.height = h;
  out.rgb.resize(std::size_t{w} * h * 3);
  const auto* src = static_cast<const unsigned char*>(rgb->pixels);
  for (std::uint32_t y = 0; y < h; ++y)
    std::memcpy(&out.rgb[std::size_t{y} * w * 3], src + std::size_t{y} * rgb->pitch,
                std::size_t{w} * 3);

  result.status = bitmapstatus::ok;
  result.width = w;
  result.height = h;
  return result;
}

}  // namespace platform
