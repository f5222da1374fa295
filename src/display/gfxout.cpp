#include "display/gfxout.h"

#include <cmath>
#include <cstddef>

#include "demo/errorlog.h"

namespace gfxout {
namespace {

struct state {
  display::window* window = nullptr;  // set while open
  bool primary = false;
  bool back = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
state gfx;

}  // namespace

void init(display::window* window, std::uint32_t width, std::uint32_t height) {
  release();
  if (window == nullptr) return;  // nothing to open a display on: silent, as a failed create is
  gfx.window = window;

  if (!window->createprimary(width, height)) {
    logerr("CreateSurface failed");
    release();
    return;
  }
  gfx.primary = true;

  if (!window->attachback()) {
    logerr("GetAttachedSurface failed");
    release();
    return;
  }
  gfx.back = true;

  gfx.width = width;
  gfx.height = height;
}

void release() {
  if (gfx.window != nullptr) gfx.window->destroy();
  gfx.window = nullptr;
  gfx.primary = false;
  gfx.back = false;
}

std::uint32_t channel(float c) {
  // The product is formed in double precision and rounded once, to nearest
  // with ties to even (the default rounding mode); it is never rounded to
  // single precision first.
  return static_cast<std::uint32_t>(std::lrint(static_cast<double>(c) * 255.0));
}

std::uint32_t pixel(const color4& c) {
  return (channel(c.r) << 16) | (channel(c.g) << 8) | channel(c.b);
}

void convert(const color4* src, std::uint32_t width, std::uint32_t height, std::uint32_t* bits,
             std::int32_t pitch) {
  auto* row = reinterpret_cast<unsigned char*>(bits);
  for (std::uint32_t y = 0; y < height; ++y, row += pitch, src += width) {
    auto* dst = reinterpret_cast<std::uint32_t*>(row);
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = pixel(src[x]);
  }
}

void copy(const color4* src) {
  if (!gfx.back) return;
  std::uint32_t* bits = nullptr;
  std::int32_t pitch = 0;
  if (!gfx.window->lock(bits, pitch)) {
    logerr("Lock failed in gfxout::copy");
    return;
  }
  convert(src, gfx.width, gfx.height, bits, pitch);
  gfx.window->unlock();
}

void flip() {
  if (gfx.primary) gfx.window->flip();
}

display::drawcontext* getdc() {
  return gfx.back ? gfx.window->getdc() : nullptr;
}

void releasedc(display::drawcontext* dc) {
  if (gfx.back && dc != nullptr) gfx.window->releasedc(dc);
}

bool lock(std::uint32_t*& bits, std::int32_t& pitch) {
  return gfx.back && gfx.window->lock(bits, pitch);
}

void unlock() {
  if (gfx.back) gfx.window->unlock();
}

std::uint32_t width() {
  return gfx.width;
}
std::uint32_t height() {
  return gfx.height;
}

}  // namespace gfxout
