// Scene state shared by the camera, the ripples, the tracer and the raster
// pass, and the camera update that runs first in every frame.
#pragma once

#include <cstdint>

#include "core/types.h"

struct watertarget {
  float x = 0.0f;
  float z = 0.0f;
};

struct scene {
  vec3 eye{0.0f, 0.0f, 0.0f};  // the raster pass puts it at (0, 30, 0)
  mat3 view{};                 // only `forward` ever changes
  watertarget target{};        // water point under the mouse, set by ripplesupdate
  std::uint32_t step = 1;      // interlace step, 1 to 9
  bool fullredraw = true;      // the next raster pass traces every pixel it visits
  std::uint32_t frame = 0;     // raster passes started
  float wallz = 1000.0f;       // z of the far wall
  float reflect = 0.8f;        // weight of the mirrored colour in a water pixel
};

extern scene scenestate;

// Aims `view.forward` from `eye` at `target` (on the water) and reads the digit
// keys 1..9 into `step`.
void viewupdate();
