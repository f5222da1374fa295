// How many threads the raster pass runs on: all the processor's cores unless
// PELLUM_THREADS=N in the environment (or the replay tool's --threads N)
// chooses another count. 1 traces every pixel on the frame loop's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace threadcount {

// The largest count taken; more threads than this only add overhead.
inline constexpr unsigned most = 256;

// The most threads this build can run: a web page's build without
// WebAssembly threads has none but its own, and draws on that one alone.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr unsigned buildlimit = 1;
#else
inline constexpr unsigned buildlimit = most;
#endif

// The processor's cores (std::thread::hardware_concurrency), at least 1 and
// at most `most` (and `buildlimit`).
unsigned cores();

// A count written as decimal digits, 1 to `most`; nothing for anything else
// (signs, spaces, 0, too large).
std::optional<unsigned> parse(std::string_view text);

// The count in use: the one set(), else PELLUM_THREADS when it is a count,
// else cores(); never more than `buildlimit`.
unsigned chosen();

// Why PELLUM_THREADS was passed over, as a record for the log or stderr
// ("PELLUM_THREADS=x is not a thread count (1 to 256): using 2"); "" when it
// is unset or a count, or a count set() stands in its place.
std::string environmentproblem();

// Chooses `n` threads from now on (tests, --threads); 0 goes back to the
// environment's choice.
void set(unsigned n);

}  // namespace threadcount
