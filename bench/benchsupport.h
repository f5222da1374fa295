// Shared set-up for the benchmarks.
#pragma once

#include <benchmark/benchmark.h>

// Reports the time per pixel as the counter "per_px" (printed in seconds with an
// SI prefix, e.g. 38.9ns): `items` is the number of pixels one iteration handles.
inline void reportperpixel(benchmark::State& state, double items) {
  state.counters["per_px"] = benchmark::Counter(
      items, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<std::int64_t>(items) * state.iterations());
}
