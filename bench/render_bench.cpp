// The raster pass over a whole frame, the demo's hot loop.
#include <cstdint>

#include "benchsupport.h"
#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"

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

// The camera as it stands from the second frame on, cursor in the picture's middle.
void aimcamera(std::uint32_t step) {
  scenestate = scene{};
  scenestate.eye = {0.0f, 30.0f, 0.0f};
  scenestate.target = {0.0f, 150.0f};
  scenestate.view.forward = {0.0f, -0.19611613f, 0.98058068f};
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

void renderbench(benchmark::State& state, std::uint32_t step, bool rings) {
  makepicture();
  aimcamera(step);
  ripples = ripplefield{};
  if (rings) spreadrings();

  for (auto _ : state) {
    render();
    benchmark::DoNotOptimize(framebuf.data());
  }
  // Each pass traces the pixels of the lattice: about 1/step of those visited.
  const double visited = 76800.0 - 320.0 * step;
  reportperpixel(state, visited / step);
}

void BM_render_step1_norings(benchmark::State& state) {
  renderbench(state, 1, false);
}
void BM_render_step1_sixrings(benchmark::State& state) {
  renderbench(state, 1, true);
}
void BM_render_step9_sixrings(benchmark::State& state) {
  renderbench(state, 9, true);
}

BENCHMARK(BM_render_step1_norings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_step1_sixrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_render_step9_sixrings)->Unit(benchmark::kMillisecond);

}  // namespace
