// Bitmap files are decoded by SDL's BMP loader (SDL 2.26: 1, 2, 4, 8, 16, 24 and
// 32 bits per pixel, palettes, bit-field masks, RLE4/RLE8, both row orders)
// and converted to 8-bit RGB. Narrower channels come out of SDL widened to
// the full 0..255 range (a 5-bit 31 becomes 255).
//
// SDL sizes and clears its whole surface from the header before it reads a
// single pixel, and it decodes whatever header it is given as best it can. So
// SDL only ever sees a file whose header checkbitmapheader() has read in full
// and accepted: a known layout, a size within the limits and, uncompressed,
// pixel data that fits in the file. Everything else is refused from the
// header without allocating anything in proportion to what it claims.
//
// The file is opened once, without blocking (a named pipe called
// "background.bmp" would otherwise hold the program in open() for ever), and
// the opened descriptor is the one checked and read, so nothing can be
// swapped in between (picturefile.h).
#include "sdl/sdlbitmap.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace platform {
namespace {

using rwptr = std::unique_ptr<SDL_RWops, rwclose>;
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

}  // namespace

bitmapresult sdlreadbitmap(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;
  fdholder fd;
  std::uint64_t filesize = 0;
  if (!openpicture(filename, fd, filesize, result)) return result;
  return sdlreadbitmapfrom(fd, filesize, out);
}

bitmapresult sdlreadbitmapfrom(fdholder& fd, std::uint64_t filesize, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;
  result.present = true;

  std::array<unsigned char, bitmapheaderbytes> start{};
  const long got = readstart(fd.get(), start);
  if (got < 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  const headerverdict verdict =
      checkbitmapheader(std::span(start).first(static_cast<std::size_t>(got)), filesize);
  if (!takeverdict(verdict, result)) return result;

  rwptr file(streamof(fd, result));
  if (!file) return result;
  surfaceptr loaded(SDL_LoadBMP_RW(file.get(), 0));
  if (!loaded) {
    result.detail = std::string("cannot decode: ") + SDL_GetError();
    return result;
  }
  takepicture(loaded.get(), verdict.header.width, verdict.header.height, out, result);
  return result;
}

}  // namespace platform
