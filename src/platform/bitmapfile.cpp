// Bitmap files are decoded by SDL's BMP loader (SDL 2.26: 1, 4, 8, 16, 24 and
// 32 bits per pixel, palettes, bit-field masks, RLE4/RLE8, both row orders)
// and converted to 8-bit RGB.
//
// Before SDL sees the file, its header is read here for the claimed size:
// SDL allocates the whole surface from the header before it reads a single
// pixel, so a few bytes claiming a huge picture could take the machine's
// memory. Such a header is refused.
#include "platform/bitmapfile.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <memory>

namespace platform {
namespace {

struct filecloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
struct surfacefree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

std::uint32_t le16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}
std::int64_t magnitude(std::int32_t v) { return v < 0 ? -std::int64_t{v} : v; }

// Reads the size the header claims. False if the file cannot be read or the
// header is too short to say; the loader then judges the file itself.
bool claimedsize(const char* filename, std::int64_t& width, std::int64_t& height) {
  std::unique_ptr<std::FILE, filecloser> f(std::fopen(filename, "rb"));
  if (!f) return false;
  unsigned char h[26];
  if (std::fread(h, 1, sizeof h, f.get()) != sizeof h) return false;
  if (h[0] != 'B' || h[1] != 'M') return false;
  const std::uint32_t infosize = le32(h + 14);
  if (infosize == 12) {  // OS/2 core header: 16-bit unsigned sizes
    width = le16(h + 18);
    height = le16(h + 20);
    return true;
  }
  if (infosize < 16) return false;
  width = magnitude(static_cast<std::int32_t>(le32(h + 18)));
  height = magnitude(static_cast<std::int32_t>(le32(h + 22)));
  return true;
}

}  // namespace

bitmapresult readbitmap(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;

  std::int64_t width = 0, height = 0;
  if (claimedsize(filename, width, height)) {
    result.width = static_cast<std::uint32_t>(width);
    result.height = static_cast<std::uint32_t>(height);
    if (width > maxbitmapside || height > maxbitmapside ||
        static_cast<std::uint64_t>(width * height) > maxbitmappixels) {
      result.status = bitmapstatus::toolarge;
      result.detail = "picture too large";
      return result;
    }
  }

  surfaceptr loaded(SDL_LoadBMP(filename));
  if (!loaded) {
    result.detail = SDL_GetError();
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
