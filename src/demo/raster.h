// The raster pass: fills the frame buffer with traced pixels.
#pragma once

#include <array>
#include <cstdint>

#include "core/types.h"

inline constexpr std::uint32_t screenwidth = 320;
inline constexpr std::uint32_t screenheight = 240;
inline constexpr std::uint32_t screenpixels = screenwidth * screenheight;

// The frame, row 0 at the top; all zero (black, w 0) at program start.
extern std::array<color4, screenpixels> framebuf;

// One pass: traces the pixels due this frame (all of them on the first pass),
// leaving the last `step` rows untouched. `step` is scenestate.step, 1 to 9; a
// value outside that range is taken as the nearest of 1 and 9 (scenestate.step
// itself is left as it is). The pass reads the scene once (gatherpass) and
// runs the vector kernels (tracer_simd.h) while simdpath::enabled(), else the
// reference, pixel by pixel through trace(); both write the same bits.
void render();

// The same pass with the vector kernels' cosine allowance widened to
// `cosslack` (simdprepare), for the tests: a wide one sends many bent rays
// through the exact path. The picture is the same whatever it is.
void render(double cosslack);
