/*
 * Unpacks each pixel word into three bytes, hands the packed buffer to libpng's simplified write
 * API on the given stream, then flushes it, so a write that fails only at the end is still
 * reported.
 */
#include "pngwrite.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace replay {

bool writepng(std::FILE* out, const std::uint32_t* pixels, std::uint32_t width,
              std::uint32_t height, std::string& error) {
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    rgb[i * 3 + 0] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGB;
  // The row stride is width * 3 bytes, matching the buffer built above, which has no row padding.
  bool ok = png_image_write_to_stdio(&image, out, 0, rgb.data(), static_cast<png_int_32>(width * 3),
                                     nullptr) != 0;
  if (!ok) error = image.message;
  png_image_free(&image);

  // A full disk may show only when the buffered tail is written out.
  if (std::fflush(out) != 0 && ok) {
    // This runs only if writing succeeded, so a message from libpng is never replaced by this one.
    error = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace replay
