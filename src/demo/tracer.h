// The water tracer: the colour of one pixel's ray.
#pragma once

#include <cstdint>

#include "demo/types.h"

// Colour of the ray from scenestate.eye along `d` (any length).
color4 trace(const vec3& d);

// The wall's colour at x = qx and height qy: the texel there, or pure blue
// where the wall has no picture (and everywhere on an empty texture).
color4 wallsample(float qx, float qy);

// Truncates toward zero to a 64-bit integer and keeps its low 32 bits. Values
// that no 64-bit integer can hold (not a number, infinities, |x| >= 2^63) give
// the integer whose low 32 bits are 0, as the hardware conversion does.
std::uint32_t truncatelow32(double x);
