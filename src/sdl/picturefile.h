// What the picture readers share: opening the file once, without blocking,
// and regular files only; reading its first bytes; handing the checked bytes
// to SDL as a stream that stops when the read is abandoned; and taking a
// decoded surface as 8-bit RGB.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <span>
#include <utility>

#include "core/bitmapreader.h"

namespace platform {

// Owns a file descriptor until it is handed on.
class fdholder {
 public:
  explicit fdholder(int fd = -1) : fd_(fd) {}
  ~fdholder();
  fdholder(const fdholder&) = delete;
  fdholder& operator=(const fdholder&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd);

 private:
  int fd_;
};

// Opens `filename` for reading without blocking (a named pipe would
// otherwise hold the program in open() for ever) and checks that it is a
// regular file. On failure returns false with result.present and
// result.detail set; on success result.present is true.
bool openpicture(const char* filename, fdholder& fd, std::uint64_t& filesize, bitmapresult& result);

// Reads up to `buffer.size()` bytes from the start of the file; the count
// read, or -1 on a read error.
long readstart(int fd, std::span<unsigned char> buffer);

// An SDL stream reading `bytes`, which must outlive it. Once
// readabandoned() holds, its reads fail (SDL's error "abandoned"). nullptr on
// failure, with result.detail set.
SDL_RWops* memorystream(std::span<const unsigned char> bytes, bitmapresult& result);

// Takes `loaded`, decoded from a file whose header claimed width x height,
// into `out` as 8-bit RGB, top row first; alpha is dropped. Refused when the
// decoder gave another size or an 8-bit pixel indexes past its palette.
bool takepicture(SDL_Surface* loaded, std::uint64_t width, std::uint64_t height, rgbimage& out,
                 bitmapresult& result);

struct rwclose {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
struct surfacefree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

}  // namespace platform
