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
// swapped in between.
#include "sdl/sdlbitmap.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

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

// Owns a file descriptor until it is handed on.
class fdholder {
 public:
  explicit fdholder(int fd) : fd_(fd) {}
  ~fdholder() {
    if (fd_ >= 0) ::close(fd_);
  }
  fdholder(const fdholder&) = delete;
  fdholder& operator=(const fdholder&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Reads up to `buffer.size()` bytes from the start of the file; the count
// read, or -1 on a read error.
long readstart(int fd, std::span<unsigned char> buffer) {
  std::size_t got = 0;
  while (got < buffer.size()) {
    const ssize_t n =
        ::pread(fd, buffer.data() + got, buffer.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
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

bitmapresult sdlreadbitmap(const char* filename, rgbimage& out) {
  out = rgbimage{};
  bitmapresult result;

  fdholder fd(::open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    result.present = errno != ENOENT && errno != ENOTDIR;
    result.detail = std::string("cannot open: ") + std::strerror(errno);
    return result;
  }
  result.present = true;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.detail = "not a regular file";
    return result;
  }

  std::array<unsigned char, bitmapheaderbytes> start{};
  const long got = readstart(fd.get(), start);
  if (got < 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  const headerverdict verdict =
      checkbitmapheader(std::span(start).first(static_cast<std::size_t>(got)),
                        static_cast<std::uint64_t>(info.st_size));
  if (verdict.sizeknown) {
    result.width = static_cast<std::uint32_t>(verdict.header.width);
    result.height = static_cast<std::uint32_t>(verdict.header.height);
  }
  if (verdict.status != bitmapstatus::ok) {
    result.status = verdict.status;
    result.detail = verdict.detail;
    return result;
  }

  // Regular files never block; the decoder reads with ordinary blocking calls.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd.get(), "rb");
  if (stream == nullptr) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return result;
  }
  fd.release();
  rwptr file(SDL_RWFromFP(stream, SDL_TRUE));
  if (!file) {
    std::fclose(stream);
    result.detail = SDL_GetError();
    return result;
  }

  surfaceptr loaded(SDL_LoadBMP_RW(file.get(), 0));
  if (!loaded) {
    result.detail = std::string("cannot decode: ") + SDL_GetError();
    return result;
  }
  if (static_cast<std::uint64_t>(loaded->w) != verdict.header.width ||
      static_cast<std::uint64_t>(loaded->h) != verdict.header.height) {
    result.detail = "decoded size differs from the header";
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
