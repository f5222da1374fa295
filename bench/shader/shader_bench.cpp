// The framebench scene (bench/render_bench.cpp) drawn as an OpenGL ES fragment
// shader on Mesa's llvmpipe, the software rasteriser a machine without a GPU
// runs it on: "shader/six_rings" and "shader/no_rings" are the shader's
// counterparts of "framebench/step1_sixrings_*" and "framebench/step1_norings_*".
// Each frame sets the uniforms (the rings grow from frame to frame), draws all
// 320 x 240 pixels and reads them back, as a program that shows them must;
// the time is wall-clock time per frame. One rasteriser thread unless
// LP_NUM_THREADS says otherwise.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "benchscene.h"
#include "demo/passframe.h"
#include "glcontext.h"
#include "watershader.h"

namespace {

void shader(benchmark::State& state, bool rings) {
  if (!glcontext::open()) {
    state.SkipWithError(("no OpenGL ES context: " + glcontext::error()).c_str());
    return;
  }
  if (glcontext::renderer().find("llvmpipe") == std::string::npos) {
    state.SkipWithError(("not Mesa's llvmpipe: " + glcontext::renderer()).c_str());
    return;
  }
  setupscene(1, rings);
  if (!watershader::init(gatherpass())) {
    state.SkipWithError(watershader::error().c_str());
    return;
  }
  state.SetLabel(glcontext::renderer() + ", LP_NUM_THREADS=" + glcontext::rasterthreads());

  // The rings grow as in the demo (radius = elapsed ms * strength / 2500) over
  // a 1.6 s cycle of 16 ms frames, from the scene's radii.
  const auto start = ripples.table;
  std::vector<std::uint8_t> picture;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    const float elapsed = static_cast<float>(16 * (frame++ % 100));
    for (std::size_t i = 0; i < ripplecount; ++i)
      ripples.table[i].r = start[i].r + elapsed * start[i].v / 2500.0f;
    watershader::draw(gatherpass());
    watershader::readback(picture);
    benchmark::DoNotOptimize(picture.data());
  }
  watershader::release();
}

BENCHMARK_CAPTURE(shader, six_rings, true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(shader, no_rings, false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The context is made before the run so that its renderer heads the report.
  if (glcontext::open()) {
    benchmark::AddCustomContext("gl_renderer", glcontext::renderer());
    benchmark::AddCustomContext("LP_NUM_THREADS", glcontext::rasterthreads());
  } else {
    benchmark::AddCustomContext("gl_renderer", "none: " + glcontext::error());
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
