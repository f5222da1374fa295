// One frame's drawing, the demo's hot loop: the raster pass and the
// conversion into the back buffer (render + gfxout::copy), and the raster
// pass alone, through the vector kernels ("fast", labelled with the SIMD
// target that ran) and through the scalar reference, in the same run.
#include <cstdint>

#include "benchscene.h"
#include "benchsupport.h"
#include "core/gfxout.h"
#include "core/simdpath.h"
#include "demo/raster.h"
#include "headless/memorywindow.h"

namespace {

void run(benchmark::State& state, bool fast, std::uint32_t step, bool rings, bool convert) {
  setupscene(step, rings);
  simdpath::setenabled(fast);
  state.SetLabel(simdpath::name());
  display::memorywindow window;
  gfxout::init(&window, screenwidth, screenheight);

  for (auto _ : state) {
    render();
    if (convert) gfxout::copy(framebuf.data());
    benchmark::ClobberMemory();
  }
  gfxout::release();
  // Each pass traces the pixels of the lattice: about 1/step of those visited.
  const double visited = 76800.0 - 320.0 * step;
  reportperpixel(state, visited / step);
}

// The frame: render + copy, as the frame loop runs them.
void framebench(benchmark::State& state, bool fast, std::uint32_t step, bool rings) {
  run(state, fast, step, rings, true);
}

// The raster pass alone: what the interlace step divides (the conversion
// after it is the whole frame's at every step).
void renderbench(benchmark::State& state, bool fast, std::uint32_t step, bool rings) {
  run(state, fast, step, rings, false);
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

BENCHMARK_CAPTURE(renderbench, step1_norings_fast, true, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step1_norings_reference, false, 1, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step3_norings_fast, true, 3, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step3_norings_reference, false, 3, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step9_norings_fast, true, 9, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step9_norings_reference, false, 9, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step1_sixrings_fast, true, 1, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step1_sixrings_reference, false, 1, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step3_sixrings_fast, true, 3, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step3_sixrings_reference, false, 3, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step9_sixrings_fast, true, 9, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(renderbench, step9_sixrings_reference, false, 9, true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
