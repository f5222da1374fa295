// The ring profile's cosine per call: crcos against the C library's cos, on
// the profile's arguments x = 2π·u + π over an even spread of u in [0, 1);
// and per argument, the vector kernels' estimate of it (cosestimate.h) on the
// same u, labelled with the SIMD target that ran.
#include <cmath>
#include <numbers>
#include <vector>

#include "benchsupport.h"
#include "demo/ringcos.h"
#include "demo/tracer_simd.h"

namespace {

// The band positions u, in the order the calls take them.
std::vector<double> ringus() {
  std::vector<double> us(4096);
  for (std::size_t i = 0; i < us.size(); ++i) {
    // A stride coprime with the count, so that neighbouring calls land far apart.
    us[i] = static_cast<float>((i * 2654435761u) % us.size()) / 4096.0f;
  }
  return us;
}

std::vector<double> ringargs() {
  constexpr double pi = std::numbers::pi;
  std::vector<double> xs;
  for (const double u : ringus()) xs.push_back(2.0 * pi * u + pi);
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

void estimatebench(benchmark::State& state) {
  const std::vector<double> us = ringus();
  std::vector<double> c(us.size());
  for (auto _ : state) {
    simdcosestimate(us.data(), us.size(), c.data());
    benchmark::DoNotOptimize(c.data());
    benchmark::ClobberMemory();
  }
  const char* target = simdtarget();
  state.SetLabel(target != nullptr ? target : "none");
  state.counters["per_call"] = benchmark::Counter(
      static_cast<double>(us.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(estimatebench)->Name("BM_cosestimate")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(cosbench, crcos)->Name("BM_crcos")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(cosbench, librarycos)->Name("BM_stdcos")->Unit(benchmark::kMicrosecond);

}  // namespace
