#include "demo/raster.h"

#include <algorithm>

#include "demo/scene.h"
#include "demo/tracer.h"

std::array<color4, screenpixels> framebuf{};

void render() {
  scene& s = scenestate;
  s.eye = vec3{0.0f, 30.0f, 0.0f};
  s.frame += 1;

  // The image window is 0.5 by 0.5 units at distance 1; u and v are running
  // single-precision sums, and their rounding is part of the picture.
  constexpr float du = 1.0f / 640.0f;
  constexpr float dv = 1.0f / 480.0f;
  float u = -0.25f;
  float v = 0.25f;
  std::uint32_t rowno = 0;
  std::uint32_t colno = 0;

  const mat3& m = s.view;
  // The step is 1 to 9 (viewupdate sets nothing else); any other value is
  // taken as the nearest of them, so that it can neither divide by zero nor
  // carry the pass past the end of the frame.
  const std::uint32_t n = std::clamp(s.step, std::uint32_t{1}, std::uint32_t{9});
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

    if ((s.frame + rowno + colno) % n != 0 && !s.fullredraw) continue;

    const double du64 = u, dv64 = v;
    const vec3 d{
        static_cast<float>(du64 * m.right.x + dv64 * m.up.x + 1.0 * m.forward.x),
        static_cast<float>(du64 * m.right.y + dv64 * m.up.y + 1.0 * m.forward.y),
        static_cast<float>(du64 * m.right.z + dv64 * m.up.z + 1.0 * m.forward.z),
    };
    const color4 c = trace(d);
    if (c.w != 0) framebuf[i] = c;
  }
  s.fullredraw = false;
}
