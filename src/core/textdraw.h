// Draws the frame-rate text into a 32-bit back buffer: black glyphs of
// SDL2_gfx's built-in 8x8 font on an opaque white box.
#pragma once

#include <cstdint>
#include <string_view>

namespace display {

// Pixels are (R << 16) | (G << 8) | B words, rows `pitch` bytes apart. The box
// is clipped to the buffer.
void drawtext(std::uint32_t* bits, std::int32_t pitch, int width, int height, int x, int y,
              std::string_view text);

// Size of the box drawtext fills for `length` characters.
inline constexpr int textcellsize = 8;
inline constexpr int textpadding = 1;
inline constexpr int textboxwidth(int length) {
  return length * textcellsize + 2 * textpadding;
}
inline constexpr int textboxheight = textcellsize + 2 * textpadding;

}  // namespace display
