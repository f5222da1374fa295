// Reading a Windows bitmap file into 8-bit RGB, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct rgbimage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width*height*3 bytes, row 0 at the top as displayed
};

enum class bitmapstatus {
  ok,
  unreadable,  // missing, not a regular file, not a bitmap, truncated or corrupt
  toolarge,    // the header claims more pixels than the demo will take
};

// Largest picture accepted, in pixels; the texture spends 16 bytes per pixel.
// 2^25 pixels takes any common photo (8192x4096, 6000x4000) at a cost of
// 512 MiB of texels plus 96 MiB in passing while loading; the wall never shows
// more than about 1400 columns by 430 rows of it, so a larger picture would
// only spend memory.
inline constexpr std::uint64_t maxbitmappixels = std::uint64_t{1} << 25;
inline constexpr std::uint32_t maxbitmapside = 32768;

struct bitmapresult {
  bitmapstatus status = bitmapstatus::unreadable;
  std::uint32_t width = 0;   // as the header claims, when known
  std::uint32_t height = 0;  // as the header claims, when known
  std::string detail;        // why it failed, for messages
};

// Reads `filename`. On ok, `out` holds the picture; otherwise `out` is empty.
bitmapresult readbitmap(const char* filename, rgbimage& out);

}  // namespace platform
