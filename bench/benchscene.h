// The scene the frame benchmarks draw, set up in the demo's shared records
// (texture, scenestate, ripples): a structured 512 x 256 wall picture, the
// camera aimed low at the water and up to six rings spread over it. The CPU
// frame benchmarks and the GPU-shader comparison draw this same scene.
#pragma once

#include <cstddef>
#include <cstdint>

#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"

// A 512 x 256 picture with some structure, so that samples land on many
// texels; packed, as every picture the program loads is.
inline void makepicture() {
  texture.width = 512;
  texture.height = 256;
  texture.texels.assign(512 * 256 + 10, color4{});
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 512; ++x)
      texture.texels[y * 512 + x] =
          texelof(static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y),
                  static_cast<std::uint8_t>(x));
  packtexture(texture);
}

// The camera aimed low, at the water 100 units ahead (the cursor in the
// picture's lower half), as viewupdate leaves it: every traced row is water,
// from z = 54 at the bottom to z = 780 at the top.
inline void aimcamera(std::uint32_t step) {
  scenestate = scene{};
  scenestate.eye = {0.0f, 30.0f, 0.0f};
  scenestate.target = {0.0f, 100.0f};
  scenestate.view.forward = {0.0f, -0.28734788f, 0.95782626f};
  scenestate.step = step;
  scenestate.fullredraw = false;
}

// Six rings of all three strengths spread over the visible water.
inline void spreadrings() {
  const float v[] = {35.0f, 65.0f, 85.0f};
  for (std::size_t i = 0; i < ripplecount; ++i) {
    ripple& r = ripples.table[i];
    r.x = -20.0f + 8.0f * static_cast<float>(i);
    r.z = 70.0f + 30.0f * static_cast<float>(i);
    r.v = v[i % 3];
    r.r = 10.0f + 12.0f * static_cast<float>(i);
    r.time = 0;
  }
}

// The whole scene: picture, camera at interlace step `step`, and the six
// rings or none.
inline void setupscene(std::uint32_t step, bool rings) {
  makepicture();
  aimcamera(step);
  ripples = ripplefield{};
  if (rings) spreadrings();
}
