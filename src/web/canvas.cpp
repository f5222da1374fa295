#include "web/canvas.h"

#include <emscripten/emscripten.h>

namespace display {
namespace {

// The JavaScript bodies are kept as written: clang-format would take them
// for C++ and split their operators.
// clang-format off
EM_JS(void, putpicture, (const char* selector, const std::uint8_t* rgba, int width, int height), {
  const canvas = document.querySelector(UTF8ToString(selector));
  if (!canvas) return;
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  // A copy: the heap's buffer may be replaced when it grows.
  const bytes = new Uint8ClampedArray(HEAPU8.subarray(rgba, rgba + width * height * 4));
  canvas.getContext("2d").putImageData(new ImageData(bytes, width, height), 0, 0);
  Module.framesshown = (Module.framesshown || 0) + 1;
});
// clang-format on

// The words 0x00RRGGBB as the canvas's bytes: red, green, blue, 255.
void torgba(const std::vector<std::uint32_t>& picture, std::vector<std::uint8_t>& rgba) {
  rgba.resize(picture.size() * 4);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    const std::uint32_t w = picture[i];
    rgba[i * 4] = static_cast<std::uint8_t>(w >> 16);
    rgba[i * 4 + 1] = static_cast<std::uint8_t>(w >> 8);
    rgba[i * 4 + 2] = static_cast<std::uint8_t>(w);
    rgba[i * 4 + 3] = 255;
  }
}

}  // namespace

void showoncanvas(const char* canvas, const std::vector<std::uint32_t>& picture,
                  std::uint32_t width, std::uint32_t height) {
  static std::vector<std::uint8_t> rgba;
  torgba(picture, rgba);
  putpicture(canvas, rgba.data(), static_cast<int>(width), static_cast<int>(height));
}

}  // namespace display
