// Bitmap files of 1, 4, 8 and 24 bits per pixel (palettes, RLE4/RLE8, both
// row orders) are decoded by SDL's BMP loader (SDL 2.26) and converted to
// 8-bit RGB. 16- and 32-bit pixels are unpacked by unpackbitfields(), as on
// Windows: SDL takes only the mask layouts it has names for, and widens
// narrower channels its own way (bitmappixels.h).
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
// the opened descriptor is the one checked and read (picturefile.h). Once its
// header is accepted, the bytes the decoder needs (bitmapfilebytes(), a few
// bytes a pixel at most) are read into memory once; the pixel data is checked
// there (checkbitmappixels()) and SDL decodes those same bytes, so nothing
// written to the file meanwhile can reach it unchecked.
#include "sdl/sdlbitmap.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/bitmappixels.h"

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

  const bitmapheader& h = verdict.header;

  std::vector<unsigned char> whole(static_cast<std::size_t>(bitmapfilebytes(h, filesize)));
  const long all = readstart(fd.get(), whole);
  if (all < 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  if (std::string why = checkbitmapbytes(h, std::span(start).first(static_cast<std::size_t>(got)),
                                         whole, static_cast<std::uint64_t>(all));
      !why.empty()) {
    result.detail = std::move(why);
    return result;
  }

  if (h.bitcount == 16 || h.bitcount == 32) {
    const std::size_t pitch = (h.width * h.bitcount + 31) / 32 * 4;
    unpackbitfields(std::span(whole).subspan(h.pixeloffset), pitch, h.topdown,
                    static_cast<std::uint32_t>(h.width), static_cast<std::uint32_t>(h.height),
                    h.bitcount, h.masks, out);
    result.status = bitmapstatus::ok;
    result.width = out.width;
    result.height = out.height;
    return result;
  }

  rwptr file(memorystream(whole, result));
  if (!file) return result;
  surfaceptr loaded(SDL_LoadBMP_RW(file.get(), 0));
  if (!loaded) {
    // An abandoned read ends in a failed read of the stream.
    result.detail = readabandoned() ? "abandoned" : std::string("cannot decode: ") + SDL_GetError();
    return result;
  }
  takepicture(loaded.get(), h.width, h.height, out, result);
  return result;
}

}  // namespace platform
