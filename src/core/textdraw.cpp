// The glyphs are SDL2_gfx's built-in 8x8 font, read straight from its data
// table: each character is 8 bytes, one per row from the top, the leftmost
// pixel in the high bit. Drawing them here rather than through SDL2_gfx's
// renderer gives the same pixels (a set bit is a black pixel, a clear one
// leaves the white box) with no SDL in the headless display, so the replay
// tool draws the same text on every platform.
#include "core/textdraw.h"

#include <SDL2_gfxPrimitives_font.h>

#include <algorithm>
#include <cstddef>

namespace display {
namespace {

constexpr std::uint32_t white = 0xFFFFFFu;
constexpr std::uint32_t black = 0x000000u;

// Longest line drawn; the rest of the text is dropped (a box this wide is
// wider than any picture the demo shows).
constexpr std::size_t maxtextlength = 127;

}  // namespace

void drawtext(std::uint32_t* bits, std::int32_t pitch, int width, int height, int x, int y,
              std::string_view text) {
  if (bits == nullptr || pitch <= 0) return;
  const std::string_view line = text.substr(0, std::min(text.size(), maxtextlength));
  const int boxw = textboxwidth(static_cast<int>(line.size()));

  // The box clipped to the buffer, in box coordinates.
  const int bx0 = std::max(0, -x), by0 = std::max(0, -y);
  const int bx1 = std::min(boxw, width - x), by1 = std::min(textboxheight, height - y);
  for (int by = by0; by < by1; ++by) {
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<unsigned char*>(bits) +
                                                 static_cast<std::ptrdiff_t>(y + by) * pitch);
    for (int bx = bx0; bx < bx1; ++bx) {
      std::uint32_t colour = white;
      const int gx = bx - textpadding, gy = by - textpadding;
      if (gx >= 0 && gy >= 0 && gy < textcellsize &&
          gx < textcellsize * static_cast<int>(line.size())) {
        const auto ch =
            static_cast<unsigned char>(line[static_cast<std::size_t>(gx / textcellsize)]);
        const unsigned char rowbits = gfxPrimitivesFontdata[ch * textcellsize + gy];
        if ((rowbits >> (7 - gx % textcellsize)) & 1u) colour = black;
      }
      row[x + bx] = colour;
    }
  }
}

}  // namespace display
