// Writing a picture as a PNG stream: the replay tool's frames and the
// program's F12 screenshots.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace pngwrite {

// Writes a width x height picture of (R << 16) | (G << 8) | B pixel words,
// rows packed, to `out` as an 8-bit RGB PNG, and flushes it; `out` stays
// open. On failure returns false with the reason in `error`.
bool write(std::FILE* out, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
           std::string& error);

}  // namespace pngwrite
