// Converting a floating-point frame into 32-bit pixels, once per frame:
// gfxout::copy into an in-memory back buffer (lock, convert, unlock), through
// the vector kernel and through the scalar reference.
#include <vector>

#include "benchsupport.h"
#include "core/gfxout.h"
#include "core/simdpath.h"
#include "headless/memorywindow.h"

namespace {

void copybench(benchmark::State& state, bool fast) {
  std::vector<color4> frame(320 * 240);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const float f = static_cast<float>(i % 1021) / 1020.0f;
    frame[i] = color4(f, 1.0f - f, f * 0.5f);
  }
  simdpath::setenabled(fast);
  state.SetLabel(simdpath::name());
  display::memorywindow window;
  gfxout::init(&window, 320, 240);
  for (auto _ : state) {
    gfxout::copy(frame.data());
    benchmark::ClobberMemory();
  }
  gfxout::release();
  reportperpixel(state, 320.0 * 240.0);
}
BENCHMARK_CAPTURE(copybench, fast, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(copybench, reference, false)->Unit(benchmark::kMicrosecond);

}  // namespace
