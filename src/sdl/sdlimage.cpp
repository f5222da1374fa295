// Every compressed picture is read whole into memory once, within its
// format's file-size limit (core/imageheader.h), its header checked on those
// bytes and the same bytes handed to its decoder: nothing written to the file
// between the check and the decode reaches the decoder. Each decoder only
// ever sees a file whose header checkimageheader() has read and accepted, and
// is called for the one format the check judged, never left to guess.
//
// JPEG is decoded by libjpeg-turbo (jpegdecode.h), which bounds its time and
// refuses damaged data; PNG by libpng (pngdecode.h), which refuses damaged
// image data; WebP by SDL_image 2.6 (libwebp). Each gives 8-bit RGB, so every
// format reaches the texel rule the same way: 16-bit samples are cut to their high byte, grey is
// spread over the three channels, palettes are looked up, alpha is dropped.
// GIF is recognised and its header checked, but the file is refused:
// SDL_image's own GIF decoder is not safe on damaged files. A file that is
// none of the formats read is refused as such, whatever it is called.
#include "sdl/sdlimage.h"

#include <SDL_image.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/imageheader.h"
#include "sdl/jpegdecode.h"
#include "sdl/pngdecode.h"
#include "sdl/sdlbitmap.h"

namespace platform {
namespace {

using rwptr = std::unique_ptr<SDL_RWops, rwclose>;
using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;
using bytes = std::span<const unsigned char>;

// WebP through SDL_image, the result taken as 8-bit RGB.
bool decodewebp(bytes file, std::uint64_t width, std::uint64_t height, rgbimage& out,
                bitmapresult& result) {
  rwptr stream(memorystream(file, result));
  if (!stream) return false;
  surfaceptr loaded(IMG_LoadWEBP_RW(stream.get()));
  if (!loaded) {
    result.detail = readabandoned() ? "abandoned" : std::string("cannot decode: ") + IMG_GetError();
    return false;
  }
  return takepicture(loaded.get(), width, height, out, result);
}

// A PNG is decoded only once its chunks are known to be whole, each within
// the file through IEND (pngchunksfit): libpng then never meets the end of
// the data in the middle of a chunk.
bool decodewholepng(bytes file, std::uint64_t width, std::uint64_t height, rgbimage& out,
                    bitmapresult& result) {
  if (std::string why = pngchunksfit(file); !why.empty()) {
    result.detail = std::move(why);
    return false;
  }
  return decodepng(file, width, height, out, result);
}

constexpr const char* notapicture =
    "not a picture in a format this program reads (BMP, PNG, JPEG, WebP)";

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
  if (format == imageformat::bmp) return sdlreadbitmapfrom(fd, filesize, out);
  if (format == imageformat::unknown) {
    result.detail = notapicture;
    return result;
  }
  const std::string prefix = std::string(formatname(format)) + ": ";

  // The formats that are decoded are read whole, within their limit; of the
  // others only as much as their header check reads.
  const std::uint64_t largest = largestfile(format);
  if (largest != 0 && filesize > largest) {
    result.detail = prefix + "file larger than " + std::to_string(largest) + " bytes";
    return result;
  }
  std::vector<unsigned char> file(static_cast<std::size_t>(
      largest != 0 ? filesize : std::min<std::uint64_t>(filesize, imageheaderbytes)));
  const long read = readstart(fd.get(), file);
  if (read < 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  file.resize(static_cast<std::size_t>(read));
  fd.reset(-1);
  // A file that changed its length since it was opened is judged by the
  // bytes read, which are the ones decoded.
  const std::uint64_t length = largest != 0 ? file.size() : filesize;
  const bytes whole(file);
  const headerverdict verdict =
      checkimageheader(format, whole.first(std::min(whole.size(), imageheaderbytes)), length);
  if (!takeverdict(verdict, result, prefix)) return result;

  const std::uint64_t w = verdict.header.width, h = verdict.header.height;
  bool ok = false;
  switch (format) {
    case imageformat::png:
      ok = decodewholepng(whole, w, h, out, result);
      break;
    case imageformat::jpeg:
      ok = decodejpeg(whole, w, h, out, result);
      break;
    case imageformat::webp:
      ok = decodewebp(whole, w, h, out, result);
      break;
    case imageformat::gif:
      // SDL_image 2.6's own GIF decoder frees memory it never allocated on
      // some damaged files (a 62-byte one is in the fuzzing corpus), so no
      // GIF is handed to it: the file is refused, as a picture the wall
      // cannot take.
      result.detail = "not read (its decoder is not safe on damaged files)";
      break;
    default:
      result.detail = "no decoder";
      break;
  }
  if (!ok) {
    out = rgbimage{};
    result.status = bitmapstatus::unreadable;
    // An abandoned read says only that, whatever the format.
    if (result.detail != "abandoned") result.detail = prefix + result.detail;
  }
  return result;
}

}  // namespace platform
