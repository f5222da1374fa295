/*
 * Picks the raster pass's thread count: set()'s override, else PELLUM_THREADS, else the core
 * count, capped by buildlimit; environmentproblem() explains an unusable variable.
 */
#include "core/threadcount.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace threadcount {
namespace {

// 0 means no override, so chosen() and environmentproblem() read the environment.
std::atomic<unsigned> overridden{0};

const char* environment() {
  return std::getenv("PELLUM_THREADS");
}

}  // namespace

unsigned cores() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, buildlimit);
}

std::optional<unsigned> parse(std::string_view text) {
  if (text.empty() || text.size() > 3) return std::nullopt;  // `most` has 3 digits
  unsigned n = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Three digits at most keep n below 1000, so no overflow; "300" gives 300, which the range
    // check below then rejects.
    n = n * 10 + static_cast<unsigned>(c - '0');
  }
  if (n < 1 || n > most) return std::nullopt;
  return n;
}

unsigned chosen() {
  if (const unsigned n = overridden.load(std::memory_order_relaxed); n != 0)
    return std::min(n, buildlimit);
  const char* text = environment();
  if (text == nullptr) return cores();
  return std::min(parse(text).value_or(cores()), buildlimit);
}

std::string environmentproblem() {
  if (overridden.load(std::memory_order_relaxed) != 0) return "";  // not read
  const char* text = environment();
  if (text == nullptr || parse(text)) return "";
  return "PELLUM_THREADS=" + std::string(text) + " is not a thread count (1 to " +
         std::to_string(most) + "): using " + std::to_string(cores());
}

void set(unsigned n) {
  // Counts above most are clamped here, and chosen() clamps again to buildlimit.
  overridden.store(std::min(n, most), std::memory_order_relaxed);
}

}  // namespace threadcount
