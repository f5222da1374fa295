// PNG files are written by stb_image_write (Debian's libstb-dev), which is
// one header and builds for Linux and Windows alike. Its output goes through
// a callback into the stdio stream, so that a failed write is seen.
#include "core/pngwrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#define STBI_WRITE_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

namespace pngwrite {
namespace {

struct sink {
  std::FILE* out;
  int error = 0;  // errno of the first failed write
};

void put(void* context, void* data, int size) {
  auto* s = static_cast<sink*>(context);
  if (s->error != 0 || size <= 0) return;
  errno = 0;
  if (std::fwrite(data, 1, static_cast<std::size_t>(size), s->out) !=
      static_cast<std::size_t>(size))
    s->error = errno != 0 ? errno : EIO;
}

}  // namespace

bool write(std::FILE* out, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height,
           std::string& error) {
  if (width == 0 || height == 0 || width > 0x7FFFFFFFu / 3 || height > 0x7FFFFFFFu) {
    error = "picture size not writable";
    return false;
  }
  std::vector<std::uint8_t> rgb(std::size_t{width} * height * 3);
  for (std::size_t i = 0; i < std::size_t{width} * height; ++i) {
    rgb[i * 3 + 0] = static_cast<std::uint8_t>(pixels[i] >> 16);
    rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
    rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
  }

  sink s{out};
  if (stbi_write_png_to_func(put, &s, static_cast<int>(width), static_cast<int>(height), 3,
                             rgb.data(), static_cast<int>(width * 3)) == 0) {
    error = "cannot encode the picture";
    return false;
  }
  if (s.error != 0) {
    error = std::strerror(s.error);
    return false;
  }
  // A full disk may show only when the buffered tail is written out.
  if (std::fflush(out) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace pngwrite
