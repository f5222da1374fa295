// The values one raster pass reads, gathered once per frame into one record:
// the camera, the wall constants, the six ring records and the texture. The
// tracer reads nothing else, so a pass sees one consistent scene however its
// pixels are walked.
#pragma once

#include <array>
#include <cstdint>

#include "core/types.h"
#include "demo/ripples.h"
#include "demo/scene.h"

struct passframe {
  vec3 eye{};
  mat3 view{};
  watertarget target{};
  float wallz = 0.0f;
  float reflect = 0.0f;      // weight of the mirrored colour
  float waterweight = 0.0f;  // 1 - reflect in single precision: weight of the water's own colour
  std::array<ripple, ripplecount> rings{};
  const color4* texels = nullptr;  // row-major, width * height of them
  std::uint32_t width = 0;         // 0: no picture
  std::uint32_t height = 0;
  // The same texels as 0x00RRGGBB words (texture.rgb8), when the picture has
  // them; for the vector tracer (the reference reads the texels).
  const std::uint32_t* rgb8 = nullptr;
};

// The pass's inputs as scenestate, ripples and texture hold them now.
passframe gatherpass();

// The direction of the ray through the image-window point (u, v):
// u * right + v * up + 1 * forward, each component the sum of the three
// products in double precision, stored as a float.
inline vec3 raydirection(const mat3& m, float u, float v) {
  const double du = u, dv = v;
  return vec3{
      static_cast<float>(du * m.right.x + dv * m.up.x + 1.0 * m.forward.x),
      static_cast<float>(du * m.right.y + dv * m.up.y + 1.0 * m.forward.y),
      static_cast<float>(du * m.right.z + dv * m.up.z + 1.0 * m.forward.z),
  };
}
