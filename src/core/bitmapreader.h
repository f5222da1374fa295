// Reading a picture file into 8-bit RGB, top row first: the seam between the
// texture loader and the platform's decoder.
//
// The loader calls readbitmap(); it forwards to the reader the entry point
// installed (SDL's on Linux, the Win32 one on Windows). Every reader puts the
// file through checkbitmapheader() before its decoder sees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "core/bitmapheader.h"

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

// Puts what a header check found into `result`: the claimed size when the
// header gave one (clamped to 32 bits), and on refusal its status and its
// detail after `prefix`. True when the header was accepted.
bool takeverdict(const headerverdict& verdict, bitmapresult& result,
                 const std::string& prefix = "");

// Reads `filename`. On ok, `out` holds the picture; otherwise `out` is empty.
using bitmapreader = bitmapresult (*)(const char* filename, rgbimage& out);

// Installs the reader readbitmap() uses; returns the previous one.
bitmapreader usebitmapreader(bitmapreader reader);

// Reads `filename` with the installed reader. With none installed, every file
// reads as unreadable, with a detail saying so.
bitmapresult readbitmap(const char* filename, rgbimage& out);

// A read may be abandoned while it runs: a picture read beside the frame
// loop is no longer wanted once a newer one is asked for or the demo ends.
// The thread that reads names the flag that says so; the readers look at it
// between rows and in their decoders' progress hooks, and give up with
// bitmapstatus::unreadable and the detail "abandoned". A thread that names
// no flag (the default) reads to the end.
void abandonreadswhen(const std::atomic<bool>* flag);

// Whether the calling thread's current read is to stop.
bool readabandoned();

}  // namespace platform
