// Showing frames in the page: the picture is put on the page's canvas
// (putImageData) at its own 320x240 size; the page's style scales the canvas
// to the largest 4:3 box the window holds, with crisp pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace display {

// Puts `picture`, width x height words 0x00RRGGBB with rows from the top, on
// the canvas with the CSS selector `canvas`, opaque.
void showoncanvas(const char* canvas, const std::vector<std::uint32_t>& picture,
                  std::uint32_t width, std::uint32_t height);

}  // namespace display
