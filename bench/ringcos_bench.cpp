// The ring profile's cosine per call: crcos against the C library's cos, on
// the profile's arguments x = 2π·u + π over an even spread of u in [0, 1);
// and per argument, the kernels' vector quick step (with crcos's later steps
// for the arguments it leaves), labelled with the SIMD target that ran.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "benchsupport.h"
#include "demo/ringcos.h"
#include "demo/tracer_simd.h"

namespace {

std::vector<double> ringargs() {
  constexpr double pi = std::numbers::pi;
  std::vector<double> xs(4096);
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // A stride coprime with the count, so that neighbouring calls land far apart.
    const float u = static_cast<float>((i * 2654435761u) % xs.size()) / 4096.0f;
    xs[i] = 2.0 * pi * u + pi;
  }
  return xs;
}

template <double (*cosine)(double)>
void cosbench(benchmark::State& state) {
  const std::vector<double> xs = ringargs();
  for (auto _ : state) {
    double sum = 0.0;
    for (double x : xs) sum += cosine(x);
    benchmark::DoNotOptimize(sum);
  }
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(xs.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

double librarycos(double x) {
  return std::cos(x);
}

void vectorcosbench(benchmark::State& state) {
  const std::vector<double> xs = ringargs();
  std::vector<double> hi(xs.size());
  std::vector<std::uint8_t> settled(xs.size());
  for (auto _ : state) {
    simdquickcos(xs.data(), xs.size(), hi.data(), nullptr, settled.data());
    double sum = 0.0;
    for (std::size_t i = 0; i < xs.size(); ++i)
      sum += settled[i] != 0 ? hi[i] : crcosdetail::slowcos(xs[i]);
    benchmark::DoNotOptimize(sum);
  }
  const char* target = simdtarget();
  state.SetLabel(target != nullptr ? target : "none");
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(xs.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(vectorcosbench)->Name("BM_vectorquickcos")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(cosbench, crcos)->Name("BM_crcos")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(cosbench, librarycos)->Name("BM_stdcos")->Unit(benchmark::kMicrosecond);

}  // namespace
