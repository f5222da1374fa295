// Writing a picture as a PNG stream.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace replay {

// Writes a width x height picture of (R << 16) | (G << 8) | B pixel words,
// rows packed, to `out` as an 8-bit RGB PNG, and flushes it; `out` stays
// open. On failure returns false with the reason in `error`.
bool writepng(std::FILE* out, const std::uint32_t* pixels, std::uint32_t width,
              std::uint32_t height, std::string& error);

}  // namespace replay
