// Shared value types of the demo core: colours, vectors and the camera basis.
#pragma once

#include <cstdint>

// A colour: r, g, b in 0..1 as 32-bit floats, then the integer w. Every colour
// the demo makes through the constructor carries w = 1; a zeroed color4 has w = 0
// (that is how the frame buffer starts out).
struct color4 {
  float r = 0.0f;
  float g = 0.0f;
  float b = 0.0f;
  std::int32_t w = 0;

  constexpr color4() = default;
  constexpr color4(float red, float green, float blue) : r(red), g(green), b(blue), w(1) {}

  friend constexpr bool operator==(const color4&, const color4&) = default;
};
static_assert(sizeof(color4) == 16);

// World vector: x right, y up, z away from the viewer.
struct vec3 {
  float x = 0.0f;
  float y = 0.0f;
  float z = 0.0f;
};

// Camera basis, three row vectors.
struct mat3 {
  vec3 right{1.0f, 0.0f, 0.0f};
  vec3 up{0.0f, 1.0f, 0.0f};
  vec3 forward{0.0f, 0.0f, 1.0f};
};
