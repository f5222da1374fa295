#include "demo/raster.h"

#include <algorithm>

#include "core/simdpath.h"
#include "demo/passframe.h"
#include "demo/scene.h"
#include "demo/tracer.h"
#include "demo/tracer_simd.h"

std::array<color4, screenpixels> framebuf{};

namespace {

// The image window is 0.5 by 0.5 units at distance 1; u and v are running
// single-precision sums, and their rounding is part of the picture.
constexpr float du = 1.0f / 640.0f;
constexpr float dv = 1.0f / 480.0f;

// The reference: the pass as the rules give it, pixel by pixel, with running
// sums and the lattice test.
void renderreference(const passframe& f, std::uint32_t frame, bool fullredraw, std::uint32_t n) {
  float u = -0.25f;
  float v = 0.25f;
  std::uint32_t rowno = 0;
  std::uint32_t colno = 0;

  const std::uint32_t end = screenpixels - screenwidth * n;  // the last n rows stay as they are
  for (std::uint32_t i = 0; i < end; ++i) {
    if (i % screenwidth == 0) {
      v = static_cast<float>(static_cast<double>(v) - dv);
      u = -0.25f;
      colno = 0;
      rowno += 1;
    }
    u = static_cast<float>(static_cast<double>(u) + du);
    colno += 1;

    if ((frame + rowno + colno) % n != 0 && !fullredraw) continue;

    const color4 c = trace(f, raydirection(f.view, u, v));
    if (c.w != 0) framebuf[i] = c;
  }
}

// The window coordinates of every column and row: the same running sums.
struct windowcoordinates {
  std::array<float, screenwidth> u{};
  std::array<float, screenheight> v{};
  windowcoordinates() {
    float run = -0.25f;
    for (float& x : u) x = run = static_cast<float>(static_cast<double>(run) + du);
    run = 0.25f;
    for (float& y : v) y = run = static_cast<float>(static_cast<double>(run) - dv);
  }
};

// The fast path: row by row, each row's due pixels as evenly spaced spans
// handed to the vector kernel. False (nothing drawn) when the kernel does not
// take this frame.
bool renderfast(const passframe& f, std::uint32_t frame, bool fullredraw, std::uint32_t n,
                double cosslack) {
  static const windowcoordinates window;
  static simdpass pass;
  if (!simdprepare(f, window.u.data(), window.v.data(), pass, cosslack)) return false;

  for (std::uint32_t row = 0; row < screenheight - n; ++row) {
    color4* line = &framebuf[std::size_t{row} * screenwidth];
    if (fullredraw || n == 1) {
      simdtracespan(pass, row, 0, 1, screenwidth, line);
      continue;
    }
    // Pixel colno (1-based) is due when (frame + rowno + colno) mod n is 0,
    // in unsigned 32-bit arithmetic. Within a run of columns whose sum does
    // not wrap past 2^32 the due columns are every n-th one; the sum wraps at
    // most once in a row, so a row is at most two such runs.
    const std::uint32_t base = frame + (row + 1);
    const bool wraps = base + screenwidth < base;
    const std::uint32_t wrapat = wraps ? ~base + 1 : screenwidth + 1;  // first colno past 2^32
    const auto run = [&](std::uint32_t first, std::uint32_t last) {
      std::uint32_t colno = first;
      while (colno <= last && (base + colno) % n != 0) ++colno;
      if (colno > last) return;
      const std::uint32_t count = (last - colno) / n + 1;
      simdtracespan(pass, row, colno - 1, n, count, line + (colno - 1));
    };
    run(1, wrapat - 1);
    run(wrapat, screenwidth);
  }
  return true;
}

}  // namespace

void render() {
  render(simdpass::bandslack);
}

void render(double cosslack) {
  scene& s = scenestate;
  s.eye = vec3{0.0f, 30.0f, 0.0f};
  s.frame += 1;

  // The step is 1 to 9 (viewupdate sets nothing else); any other value is
  // taken as the nearest of them, so that it can neither divide by zero nor
  // carry the pass past the end of the frame.
  const std::uint32_t n = std::clamp(s.step, std::uint32_t{1}, std::uint32_t{9});
  const passframe f = gatherpass();
  if (!(simdpath::enabled() && renderfast(f, s.frame, s.fullredraw, n, cosslack)))
    renderreference(f, s.frame, s.fullredraw, n);
  s.fullredraw = false;
}
