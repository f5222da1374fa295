// Converting a floating-point frame into 32-bit pixels, once per frame:
// gfxout::copy into an in-memory back buffer (lock, convert, unlock).
#include <vector>

#include "benchsupport.h"
#include "display/gfxout.h"
#include "display/memorywindow.h"

namespace {

void BM_copy(benchmark::State& state) {
  std::vector<color4> frame(320 * 240);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    const float f = static_cast<float>(i % 1021) / 1020.0f;
    frame[i] = color4(f, 1.0f - f, f * 0.5f);
  }
  display::memorywindow window;
  gfxout::init(&window, 320, 240);
  for (auto _ : state) {
    gfxout::copy(frame.data());
    benchmark::ClobberMemory();
  }
  gfxout::release();
  reportperpixel(state, 320.0 * 240.0);
}
BENCHMARK(BM_copy)->Unit(benchmark::kMicrosecond);

}  // namespace
