// One frame's drawing, the demo's hot loop: the raster pass and the
// conversion into the back buffer (render + gfxout::copy), through the vector
// kernels ("fast", labelled with the SIMD target that ran) and through the
// scalar reference, in the same run.
#include <cstdint>

#include "benchsupport.h"
#include "core/gfxout.h"
#include "core/simdpath.h"
#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"
#include "headless/memorywindow.h"

namespace {

// A 512 x 256 picture with some structure, so that samples land on many texels.
void makepicture() {
  texture.width = 512;
  texture.height = 256;
  texture.texels.assign(512 * 256 + 10, color4{});
  for (std::uint32_t y = 0; y < 256; ++y)
    for (std::uint32_t x = 0; x < 512; ++x)
      texture.texels[y * 512 + x] =
          texelof(static_cast<std::uint8_t>(x ^ y), static_cast<std::uint8_t>(y),
                  static_cast<std::uint8_t>(x));
}

// The camera aimed low, at the water 100 units ahead (the cursor in the
// picture's lower half), as viewupdate leaves it: every traced row is water,
// from z = 54 at the bottom to z = 780 at the top.
void aimcamera(std::uint32_t step) {
  scenestate = scene{};
  scenestate.eye = {0.0f, 30.0f, 0.0f};
  scenestate.target = {0.0f, 100.0f};
  scenestate.view.forward = {0.0f, -0.28734788f, 0.95782626f};
  scenestate.step = step;
  scenestate.fullredraw = false;
}

// Six rings of all three strengths spread over the visible water.
void spreadrings() {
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

void framebench(benchmark::State& state, bool fast, std::uint32_t step, bool rings) {
  makepicture();
  aimcamera(step);
  ripples = ripplefield{};
  if (rings) spreadrings();
  simdpath::setenabled(fast);
  state.SetLabel(simdpath::name());
  display::memorywindow window;
  gfxout::init(&window, screenwidth, screenheight);

  for (auto _ : state) {
    render();
    gfxout::copy(framebuf.data());
    benchmark::ClobberMemory();
  }
  gfxout::release();
  // Each pass traces the pixels of the lattice: about 1/step of those visited.
  const double visited = 76800.0 - 320.0 * step;
  reportperpixel(state, visited / step);
}

BENCHMARK_CAPTURE(framebench, step1_sixrings_fast, true, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step1_sixrings_reference, false, 1, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step1_norings_fast, true, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step1_norings_reference, false, 1, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step3_norings_fast, true, 3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step3_norings_reference, false, 3, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step9_norings_fast, true, 9, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step9_norings_reference, false, 9, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step3_sixrings_fast, true, 3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step3_sixrings_reference, false, 3, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step9_sixrings_fast, true, 9, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(framebench, step9_sixrings_reference, false, 9, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
