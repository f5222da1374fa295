// Every picture is read whole into memory once (a bitmap as far as
// bitmapfilebytes() reaches, the others within their format's file-size
// limit), checked on those bytes, and the same bytes are decoded.
//
// A web page has the memory its tab will give, which may be well under what
// the size limits allow (a picture at the limit costs about 900 MB). So
// before a decoder runs, the memory the whole load will take is asked for
// once and given back: when the heap cannot grow that far, the picture is
// refused as too large for the memory there is, and the page goes on with
// the wall it had, rather than aborting half way through the decoding.
#include "web/webpicture.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "core/bitmappixels.h"
#include "core/imageheader.h"
#include "web/bmpdecode.h"

#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace platform {
namespace {

using bytes = std::span<const unsigned char>;

constexpr const char* notapicture = "not a picture in a format this program reads (BMP, PNG)";

struct fileclose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using fileptr = std::unique_ptr<std::FILE, fileclose>;

// Up to buffer.size() bytes from the start of the file; false on a read error.
bool readstart(std::FILE* f, std::vector<unsigned char>& buffer) {
  if (std::fseek(f, 0, SEEK_SET) != 0) return false;
  buffer.resize(std::fread(buffer.data(), 1, buffer.size(), f));
  return std::ferror(f) == 0;
}

// Whether the heap can hold `cost` more bytes now: asked of the allocator
// once, and given back at once.
bool memoryfor(std::uint64_t cost) {
  if (cost > SIZE_MAX) return false;
  // Through a volatile pointer: the compiler may otherwise drop a malloc
  // whose block is only freed, and take it as having succeeded.
  void* volatile probe = std::malloc(static_cast<std::size_t>(cost));
  const bool given = probe != nullptr;
  std::free(probe);
  return given;
}

bool refusedformemory(std::uint64_t pixels, std::uint64_t filesize, bitmapresult& result) {
  const std::uint64_t cost = picturecost(pixels, filesize);
  if (memoryfor(cost)) return false;
  result.status = bitmapstatus::toolarge;
  result.detail = "needs " + std::to_string(cost >> 20) + " MiB, more memory than there is";
  return true;
}

bitmapresult readbmp(std::FILE* f, std::uint64_t filesize, rgbimage& out) {
  bitmapresult result;
  result.present = true;
  std::vector<unsigned char> start(bitmapheaderbytes);
  if (!readstart(f, start)) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  const headerverdict verdict = checkbitmapheader(start, filesize);
  if (!takeverdict(verdict, result)) return result;
  const bitmapheader& h = verdict.header;
  if (refusedformemory(h.width * h.height, bitmapfilebytes(h, filesize), result)) return result;

  std::vector<unsigned char> whole(static_cast<std::size_t>(bitmapfilebytes(h, filesize)));
  const std::size_t wanted = whole.size();
  if (!readstart(f, whole)) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  const std::uint64_t read = whole.size();
  whole.resize(wanted);
  if (std::string why = checkbitmapbytes(h, start, whole, read); !why.empty()) {
    result.detail = std::move(why);
    return result;
  }
  decodebitmap(h, whole, out);
  result.status = bitmapstatus::ok;
  result.width = out.width;
  result.height = out.height;
  return result;
}

// PNG through stb_image, as 8-bit RGB: 16-bit samples cut to their
// high byte, grey spread over the three channels, palettes looked up, alpha
// dropped, as the desktop's decoders give them.
bool decodestb(bytes file, std::uint64_t width, std::uint64_t height, rgbimage& out,
               bitmapresult& result) {
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &w, &h, &channels, 3);
  if (pixels == nullptr) {
    result.detail = std::string("cannot decode: ") + stbi_failure_reason();
    return false;
  }
  const std::unique_ptr<stbi_uc, void (*)(void*)> owned(pixels, stbi_image_free);
  if (static_cast<std::uint64_t>(w) != width || static_cast<std::uint64_t>(h) != height) {
    result.detail = "decoded size differs from the header's";
    return false;
  }
  out.width = static_cast<std::uint32_t>(w);
  out.height = static_cast<std::uint32_t>(h);
  out.rgb.assign(pixels, pixels + std::size_t{out.width} * out.height * 3);
  return true;
}

bitmapresult readcompressed(std::FILE* f, std::uint64_t filesize, imageformat format,
                            rgbimage& out) {
  bitmapresult result;
  result.present = true;
  const std::string prefix = std::string(formatname(format)) + ": ";
  const std::uint64_t largest = largestfile(format);
  if (largest != 0 && filesize > largest) {
    result.detail = prefix + "file larger than " + std::to_string(largest) + " bytes";
    return result;
  }
  std::vector<unsigned char> file(static_cast<std::size_t>(
      largest != 0 ? filesize : std::min<std::uint64_t>(filesize, imageheaderbytes)));
  if (!readstart(f, file)) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  const std::uint64_t length = largest != 0 ? file.size() : filesize;
  const bytes whole(file);
  const headerverdict verdict =
      checkimageheader(format, whole.first(std::min(whole.size(), imageheaderbytes)), length);
  if (!takeverdict(verdict, result, prefix)) return result;

  const std::uint64_t w = verdict.header.width, h = verdict.header.height;
  bool ok = false;
  switch (format) {
    case imageformat::png: {
      if (const std::string why = pngchunksfit(whole); !why.empty()) {
        result.detail = why;
        break;
      }
      if (refusedformemory(w * h, whole.size(), result)) {
        result.detail = prefix + result.detail;
        return result;
      }
      ok = decodestb(whole, w, h, out, result);
      break;
    }
    case imageformat::gif:
    case imageformat::jpeg:
      // The stb_image of this build reads outside its tables on some damaged
      // JPEG files (the fuzzing corpus has several), as SDL_image's GIF
      // decoder does on the desktop: no such file is handed to it.
      result.detail = "not read (its decoder is not safe on damaged files)";
      break;
    case imageformat::webp:
      result.detail = "not read here (no WebP decoder in this build)";
      break;
    default:
      result.detail = "no decoder";
      break;
  }
  if (!ok) {
    out = rgbimage{};
    result.status = bitmapstatus::unreadable;
    result.detail = prefix + result.detail;
  } else {
    result.status = bitmapstatus::ok;
  }
  return result;
}

}  // namespace

std::uint64_t picturecost(std::uint64_t pixels, std::uint64_t filesize) {
  // 3 bytes a pixel of decoded RGB, up to 8 of a decoder's working rows
  // (16-bit RGBA PNG), 16 of texels and 4 of their packed copy.
  return filesize + pixels * (3 + 8 + 16 + 4);
}

bitmapresult webreadpicture(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;
  struct stat st {};
  if (::stat(filename, &st) != 0) {
    result.present = errno != ENOENT && errno != ENOTDIR;
    result.detail = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  result.present = true;
  if (!S_ISREG(st.st_mode)) {
    result.detail = "not a regular file";
    return result;
  }
  const fileptr f(std::fopen(filename, "rb"));
  if (!f) {
    result.detail = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  const auto filesize = static_cast<std::uint64_t>(st.st_size);
  std::vector<unsigned char> signature(12);
  if (!readstart(f.get(), signature)) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  try {
    const imageformat format = sniffimage(signature);
    if (format == imageformat::bmp) return readbmp(f.get(), filesize, out);
    if (format == imageformat::unknown) {
      result.detail = notapicture;
      return result;
    }
    return readcompressed(f.get(), filesize, format, out);
  } catch (const std::bad_alloc&) {
    out = rgbimage{};
    result = bitmapresult{};
    result.present = true;
    result.status = bitmapstatus::toolarge;
    result.detail = "more memory than there is";
    return result;
  }
}

}  // namespace platform
