#include "sdl/picturefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace platform {
namespace {

using surfaceptr = std::unique_ptr<SDL_Surface, surfacefree>;

// SDL checks palette indices of uncompressed bitmaps but not of RLE data,
// nor does every other decoder; an index past the palette is refused here
// the same way for every kind.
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

// The stream the decoders read through: bytes in memory, whose reads fail
// once the calling thread's read is abandoned, so that a decoder reading a
// large picture row by row (SDL's BMP loader) gives up at its next row with
// a read error. The bytes are the ones checked, held by the caller.
Sint64 memsize(SDL_RWops* rw) {
  return rw->hidden.mem.stop - rw->hidden.mem.base;
}

Sint64 memseek(SDL_RWops* rw, Sint64 offset, int whence) {
  auto& m = rw->hidden.mem;
  const Sint64 from = whence == RW_SEEK_CUR   ? m.here - m.base
                      : whence == RW_SEEK_END ? m.stop - m.base
                                              : 0;
  const Sint64 to = from + offset;
  if (offset > memsize(rw) || offset < -memsize(rw) || to < 0 || to > memsize(rw))
    return SDL_SetError("seek outside the picture's bytes");
  m.here = m.base + to;
  return to;
}

size_t memread(SDL_RWops* rw, void* ptr, size_t size, size_t maxnum) {
  if (readabandoned()) {
    SDL_SetError("abandoned");
    return 0;
  }
  auto& m = rw->hidden.mem;
  const auto left = static_cast<size_t>(m.stop - m.here);
  if (size == 0) return 0;
  const size_t count = std::min(maxnum, left / size);
  std::memcpy(ptr, m.here, count * size);
  m.here += count * size;
  return count;
}

size_t memwrite(SDL_RWops*, const void*, size_t, size_t) {
  SDL_SetError("the picture's bytes are read only");
  return 0;
}

int memclose(SDL_RWops* rw) {
  SDL_FreeRW(rw);
  return 0;
}

}  // namespace

fdholder::~fdholder() {
  if (fd_ >= 0) ::close(fd_);
}

void fdholder::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool openpicture(const char* filename, fdholder& fd, std::uint64_t& filesize,
                 bitmapresult& result) {
  fd.reset(::open(filename, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    result.present = errno != ENOENT && errno != ENOTDIR;
    result.detail = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  result.present = true;
  struct stat info;
  if (::fstat(fd.get(), &info) != 0) {
    result.detail = std::string("cannot read: ") + std::strerror(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    result.detail = "not a regular file";
    return false;
  }
  filesize = static_cast<std::uint64_t>(info.st_size);
  return true;
}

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

SDL_RWops* memorystream(std::span<const unsigned char> bytes, bitmapresult& result) {
  SDL_RWops* stream = SDL_AllocRW();
  if (stream == nullptr) {
    result.detail = SDL_GetError();
    return nullptr;
  }
  // SDL's memory streams keep non-const pointers; nothing here writes.
  auto* base = const_cast<Uint8*>(bytes.data());
  stream->type = SDL_RWOPS_UNKNOWN;
  stream->hidden.mem.base = base;
  stream->hidden.mem.here = base;
  stream->hidden.mem.stop = base + bytes.size();
  stream->size = memsize;
  stream->seek = memseek;
  stream->read = memread;
  stream->write = memwrite;
  stream->close = memclose;
  return stream;
}

bool takepicture(SDL_Surface* loaded, std::uint64_t width, std::uint64_t height, rgbimage& out,
                 bitmapresult& result) {
  // The conversion below handles the whole picture at once: not begun for
  // a read no longer wanted.
  if (readabandoned()) {
    result.detail = "abandoned";
    return false;
  }
  if (static_cast<std::uint64_t>(loaded->w) != width ||
      static_cast<std::uint64_t>(loaded->h) != height) {
    result.detail = "decoded size differs from the header";
    return false;
  }
  if (!palettefits(loaded)) {
    result.detail = "pixel outside the palette";
    return false;
  }
  surfaceptr rgb(SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB24, 0));
  if (!rgb) {
    result.detail = SDL_GetError();
    return false;
  }

  const auto w = static_cast<std::uint32_t>(rgb->w);
  const auto h = static_cast<std::uint32_t>(rgb->h);
  out.width = w;
  out.height = h;
  out.rgb.resize(std::size_t{w} * h * 3);
  const auto* src = static_cast<const unsigned char*>(rgb->pixels);
  for (std::uint32_t y = 0; y < h; ++y) {
    if (readabandoned()) {
      out = rgbimage{};
      result.detail = "abandoned";
      return false;
    }
    std::memcpy(&out.rgb[std::size_t{y} * w * 3], src + std::size_t{y} * rgb->pitch,
                std::size_t{w} * 3);
  }
  result.status = bitmapstatus::ok;
  result.width = w;
  result.height = h;
  return true;
}

}  // namespace platform
