// The raster pass: fills the frame buffer with traced pixels.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/types.h"

inline constexpr std::uint32_t screenwidth = 320;
inline constexpr std::uint32_t screenheight = 240;
inline constexpr std::uint32_t screenpixels = screenwidth * screenheight;

// The frame, row 0 at the top; all zero (black, w 0) at program start.
extern std::array<color4, screenpixels> framebuf;

// The frame as the display shows it: shownbuf[i] is gfxout::pixel(framebuf[i])
// (the bits gfxout::convert gives). A pixel's word changes only when its
// colour does, so every pass converts the pixels it traces, on the thread
// that traced them, and the frame loop's copy to the display is a plain one.
// Whatever writes framebuf other than render() writes this too.
extern std::array<std::uint32_t, screenpixels> shownbuf;

// One pass: traces the pixels due this frame (all of them on the first pass),
// leaving the last `step` rows untouched. `step` is scenestate.step, 1 to 9; a
// value outside that range is taken as the nearest of 1 and 9 (scenestate.step
// itself is left as it is). The pass reads the scene once (gatherpass) and
// runs the vector kernels (tracer_simd.h) while simdpath::enabled(), else the
// reference, pixel by pixel through trace(); both write the same bits. The
// rows are shared among the threads of the rasterthreads standing, if any.
void render();

// The same pass with the vector kernels' cosine allowance widened to
// `cosslack` (simdprepare), for the tests: a wide one sends many bent rays
// through the exact path. The picture is the same whatever it is.
void render(double cosslack);

class rowpool;

// The threads render() runs on while this stands: `threads` in all, the
// caller's included (1: the caller alone, as without one). Made once for a
// run (demomain makes one), not per frame; one at a time, on the thread that
// calls render().
class rasterthreads {
 public:
  explicit rasterthreads(unsigned threads);
  ~rasterthreads();
  rasterthreads(const rasterthreads&) = delete;
  rasterthreads& operator=(const rasterthreads&) = delete;

 private:
  std::unique_ptr<rowpool> pool_;
  rowpool* previous_ = nullptr;
};
