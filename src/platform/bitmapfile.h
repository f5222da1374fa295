// Reading a Windows bitmap file into 8-bit RGB, top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmapheader.h"

namespace platform {

struct rgbimage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // width*height*3 bytes, row 0 at the top as displayed
};

struct bitmapresult {
  bitmapstatus status = bitmapstatus::unreadable;
  bool present = false;      // there is something of that name
  std::uint32_t width = 0;   // as the header claims, when known
  std::uint32_t height = 0;  // as the header claims, when known
  std::string detail;        // why it failed, for messages
};

// Reads `filename`. On ok, `out` holds the picture; otherwise `out` is empty.
bitmapresult readbitmap(const char* filename, rgbimage& out);

}  // namespace platform
