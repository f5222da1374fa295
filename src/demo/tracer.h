// The water tracer: the colour of one pixel's ray. This is the reference: it
// follows the rules step by step, and the raster pass's vector kernels
// (tracer_simd.h) must give the same bits.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "demo/passframe.h"

// Colour of the ray from f.eye along `d` (any length), in the scene `f`.
color4 trace(const passframe& f, const vec3& d);

// The same in the scene as it stands now (gatherpass()).
color4 trace(const vec3& d);

// The wall's colour at x = qx and height qy: the texel there, or pure blue
// where the wall has no picture (and everywhere on an empty texture).
color4 wallsample(const passframe& f, float qx, float qy);
color4 wallsample(float qx, float qy);

// Truncates toward zero to a 64-bit integer and keeps its low 32 bits. Values
// that no 64-bit integer can hold (not a number, infinities, |x| >= 2^63) give
// the integer whose low 32 bits are 0, as the hardware conversion does.
std::uint32_t truncatelow32(double x);
