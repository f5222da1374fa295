// One frame's drawing, the demo's hot loop: the raster pass (which converts
// the pixels it traces) and the copy into the back buffer (render +
// gfxout::show), and the raster pass alone, through the vector kernels
// ("fast", labelled with the SIMD target that ran) and through the scalar
// reference, in the same run; on one thread, and on all cores ("allcores")
// or a given count of threads ("threads/N"). Wall-clock time throughout: the
// pass's threads work while the calling one waits for them.
#include <cstdint>
#include <string>

#include "benchscene.h"
#include "benchsupport.h"
#include "core/gfxout.h"
#include "core/simdpath.h"
#include "core/threadcount.h"
#include "demo/raster.h"
#include "demo/rowpool.h"
#include "demo/tracer_simd.h"
#include "headless/memorywindow.h"

namespace {

// `threads` 0: all cores.
void run(benchmark::State& state, bool fast, std::uint32_t step, bool rings, bool convert,
         unsigned threads = 1) {
  setupscene(step, rings);
  simdpath::setenabled(fast);
  if (threads == 0) threads = threadcount::cores();
  state.SetLabel(std::string(simdpath::name()) + " threads=" + std::to_string(threads) +
                 (fast && simdstreaming() ? " streamed" : ""));
  display::memorywindow window;
  gfxout::init(&window, screenwidth, screenheight);
  const rasterthreads pool(threads);

  for (auto _ : state) {
    render();
    if (convert) gfxout::show(shownbuf.data());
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

// The raster pass alone, with the conversion of the pixels it traces.
void renderbench(benchmark::State& state, bool fast, std::uint32_t step, bool rings) {
  run(state, fast, step, rings, false);
}

BENCHMARK_CAPTURE(framebench, step1_sixrings_fast, true, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step1_sixrings_reference, false, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step1_norings_fast, true, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step1_norings_reference, false, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step3_norings_fast, true, 3, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step3_norings_reference, false, 3, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step9_norings_fast, true, 9, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step9_norings_reference, false, 9, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step3_sixrings_fast, true, 3, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step3_sixrings_reference, false, 3, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step9_sixrings_fast, true, 9, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(framebench, step9_sixrings_reference, false, 9, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_CAPTURE(renderbench, step1_norings_fast, true, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step1_norings_reference, false, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step3_norings_fast, true, 3, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step3_norings_reference, false, 3, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step9_norings_fast, true, 9, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step9_norings_reference, false, 9, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step1_sixrings_fast, true, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step1_sixrings_reference, false, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step3_sixrings_fast, true, 3, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step3_sixrings_reference, false, 3, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step9_sixrings_fast, true, 9, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(renderbench, step9_sixrings_reference, false, 9, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The frame on all cores, and the six-ring frame on 1, 2, 4 and 8 threads
// (past the machine's cores the figure shows only the overhead).
void frameallcores(benchmark::State& state, bool fast, std::uint32_t step, bool rings) {
  run(state, fast, step, rings, true, 0);
}
void framethreads(benchmark::State& state) {
  run(state, true, 1, true, true, static_cast<unsigned>(state.range(0)));
}

BENCHMARK_CAPTURE(frameallcores, step1_sixrings_fast, true, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(frameallcores, step1_sixrings_reference, false, 1, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(frameallcores, step1_norings_fast, true, 1, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(frameallcores, step3_norings_fast, true, 3, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(frameallcores, step9_norings_fast, true, 9, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(framethreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One fork and join of the pool with nothing to draw: 240 empty rows handed
// out and the caller back once every worker is done.
void forkjoin(benchmark::State& state) {
  rowpool pool(static_cast<unsigned>(state.range(0)));
  for (auto _ : state) pool.run(240, [](std::uint32_t row) { benchmark::DoNotOptimize(row); });
}
BENCHMARK(forkjoin)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
