// PNG, JPEG and WebP are decoded by SDL_image 2.6 (libpng, libjpeg-turbo,
// libwebp) and taken as 8-bit RGB the way bitmaps are, so every format
// reaches the texel rule the same way: 16-bit samples are cut to their high
// byte, grey is spread over the three channels, palettes are looked up, alpha
// is dropped. GIF is recognised and its header checked, but the file is
// refused: SDL_image's own GIF decoder is not safe on damaged files.
//
// The decoders size their pictures from the header before they read a pixel,
// so each only ever sees a file whose header checkimageheader() has read and
// accepted; each is called for the one format the check judged, never left to
// guess. The file is opened once and the opened descriptor is the one
// checked and decoded; a PNG is decoded from a copy in memory whose chunks
// were checked whole first (core/imageheader.h says why).
#include "sdl/sdlimage.h"

#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/imageheader.h"
#include "sdl/sdlbitmap.h"

namespace platform {
namespace {

using rwptr = std::unique_ptr<SDL_RWops, rwclose>;
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

SDL_Surface* decode(imageformat format, SDL_RWops* file) {
  switch (format) {
    case imageformat::png:
      return IMG_LoadPNG_RW(file);
    case imageformat::jpeg:
      return IMG_LoadJPG_RW(file);
    case imageformat::webp:
      return IMG_LoadWEBP_RW(file);
    default:
      SDL_SetError("no decoder for %s", formatname(format));
      return nullptr;
  }
}

}  // namespace

bitmapresult sdlreadpicture(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;
  fdholder fd;
  std::uint64_t filesize = 0;
  if (!openpicture(filename, fd, filesize, result)) return result;

  // The signatures are all within the first 12 bytes.
  unsigned char signature[12] = {};
  const long got = readstart(fd.get(), signature);
  if (got < 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  const imageformat format =
      sniffimage(std::span<const unsigned char>(signature, static_cast<std::size_t>(got)));
  if (format == imageformat::bmp || format == imageformat::unknown)
    return sdlreadbitmapfrom(fd, filesize, out);

  std::vector<unsigned char> start(
      static_cast<std::size_t>(std::min<std::uint64_t>(filesize, imageheaderbytes)));
  const long read = readstart(fd.get(), start);
  if (read < 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  start.resize(static_cast<std::size_t>(read));
  const headerverdict verdict = checkimageheader(format, start, filesize);
  if (!takeverdict(verdict, result, std::string(formatname(format)) + ": ")) return result;
  if (format == imageformat::gif) {
    // SDL_image 2.6's own GIF decoder frees memory it never allocated on some
    // damaged files (a 62-byte one is in the fuzzing corpus), so no GIF is
    // handed to it: the file is refused, as a picture the wall cannot take.
    result.detail = "GIF: not read (its decoder is not safe on damaged files)";
    return result;
  }
  rwptr file;
  std::vector<unsigned char> whole;
  if (format == imageformat::png) {
    // Decoded from memory, and only once its chunks are known to be whole
    // (see pngchunksfit).
    if (filesize > largestpngfile) {
      result.detail = "PNG: file larger than " + std::to_string(largestpngfile) + " bytes";
      return result;
    }
    whole.resize(static_cast<std::size_t>(filesize));
    const long all = readstart(fd.get(), whole);
    if (all < 0) {
      result.detail = std::string("cannot read: ") + std::strerror(errno);
      return result;
    }
    whole.resize(static_cast<std::size_t>(all));
    if (const std::string why = pngchunksfit(whole); !why.empty()) {
      result.detail = "PNG: " + why;
      return result;
    }
    const headerverdict again = checkimageheader(format, whole, whole.size());
    if (again.status != bitmapstatus::ok || again.header.width != verdict.header.width ||
        again.header.height != verdict.header.height) {
      result.detail = "PNG: file changed while it was read";
      return result;
    }
    file.reset(SDL_RWFromConstMem(whole.data(), static_cast<int>(whole.size())));
    if (!file) {
      result.detail = SDL_GetError();
      return result;
    }
  } else {
    start = {};
    file.reset(streamof(fd, result));
    if (!file) return result;
  }
  surfaceptr loaded(decode(format, file.get()));
  if (!loaded) {
    result.detail = std::string(formatname(format)) + ": cannot decode: " + IMG_GetError();
    return result;
  }
  if (!takepicture(loaded.get(), verdict.header.width, verdict.header.height, out, result))
    result.detail = std::string(formatname(format)) + ": " + result.detail;
  return result;
}

}  // namespace platform
