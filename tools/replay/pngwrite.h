// Writing a picture as a PNG file through libpng.
#pragma once

#include <cstdint>
#include <string>

namespace replay {

// Writes a width x height picture of (R << 16) | (G << 8) | B pixel words,
// rows packed, as an 8-bit RGB PNG. On failure returns false with the reason
// in `error`, and no file is left behind.
bool writepng(const std::string& file, const std::uint32_t* pixels, std::uint32_t width,
              std::uint32_t height, std::string& error);

}  // namespace replay
