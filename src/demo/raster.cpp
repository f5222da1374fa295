#include "demo/raster.h"

#include <algorithm>

#include "core/gfxout.h"
#include "core/simdpath.h"
#include "demo/passframe.h"
#include "demo/rowpool.h"
#include "demo/scene.h"
#include "demo/tracer.h"
#include "demo/tracer_simd.h"

// On a cache line's boundary, so that the kernels' streamed stores fill whole lines.
alignas(64) std::array<color4, screenpixels> framebuf{};
std::array<std::uint32_t, screenpixels> shownbuf{};

namespace {

// The image window is 0.5 by 0.5 units at distance 1; u and v are running
// single-precision sums, and their rounding is part of the picture.
constexpr float du = 1.0f / 640.0f;
constexpr float dv = 1.0f / 480.0f;

// The window coordinates of every column and row: the same running sums.
struct windowcoordinates {
  std::array<float, screenwidth> u{};
  std::array<float, screenheight> v{};
  windowcoordinates() {
    float run = -0.25f;
    for (float& x : u) x = run = static_cast<float>(static_cast<double>(run) + du);
    run = 0.25f;
    for (float& y : v) y = run = static_cast<float>(static_cast<double>(run) - dv);
  }
};

const windowcoordinates& window() {
  static const windowcoordinates coordinates;
  return coordinates;
}

// The pool the pass's rows are shared on; null: the calling thread alone.
rowpool* pool = nullptr;

// Calls row(r) for every row the pass visits (all but the last n), on the
// pool's threads when there is a pool.
template <class F>
void eachrow(std::uint32_t n, F&& row) {
  const std::uint32_t rows = screenheight - n;
  if (pool != nullptr) {
    pool->run(rows, row);
  } else {
    for (std::uint32_t r = 0; r < rows; ++r) row(r);
  }
}

// The reference: the pass as the rules give it, pixel by pixel, with running
// sums and the lattice test. The rows are independent (v is the running sum
// down the rows, rowno the row's 1-based number), so they may be drawn in any
// order and on any thread.
void referencerow(const passframe& f, std::uint32_t frame, bool fullredraw, std::uint32_t n,
                  std::uint32_t row) {
  const float v = window().v[row];
  const std::uint32_t rowno = row + 1;
  float u = -0.25f;
  std::uint32_t colno = 0;
  for (std::size_t i = std::size_t{row} * screenwidth; colno < screenwidth; ++i) {
    u = static_cast<float>(static_cast<double>(u) + du);
    colno += 1;

    if ((frame + rowno + colno) % n != 0 && !fullredraw) continue;

    const color4 c = trace(f, raydirection(f.view, u, v));
    if (c.w != 0) framebuf[i] = c;
    shownbuf[i] = gfxout::pixel(framebuf[i]);
  }
}

// Calls f(colno, count) for each run of row `row`'s due pixels at step n:
// columns colno, colno + n, ... (1-based; count of them). Pixel colno is due
// when (frame + rowno + colno) mod n is 0, in unsigned 32-bit arithmetic.
// Within a run of columns whose sum does not wrap past 2^32 the due columns
// are every n-th one; the sum wraps at most once in a row, so a row is at
// most two such runs.
template <class F>
void dueruns(std::uint32_t frame, std::uint32_t n, std::uint32_t row, F&& f) {
  const std::uint32_t base = frame + (row + 1);
  const bool wraps = base + screenwidth < base;
  const std::uint32_t wrapat = wraps ? ~base + 1 : screenwidth + 1;  // first colno past 2^32
  const auto run = [&](std::uint32_t first, std::uint32_t last) {
    // The first due column from `first` on: base + colno does not wrap
    // within the run, so it is the next multiple of n.
    const std::uint32_t behind = (base + first) % n;
    const std::uint32_t colno = first + (behind == 0 ? 0 : n - behind);
    if (colno > last) return;
    f(colno, (last - colno) / n + 1);
  };
  run(1, wrapat - 1);
  run(wrapat, screenwidth);
}

// The fast path, one row: its due pixels as evenly spaced spans handed to the
// vector kernel, which converts them for the display as it traces them.
void fastrow(const simdpass& pass, std::uint32_t frame, bool fullredraw, std::uint32_t n,
             std::uint32_t row) {
  color4* line = &framebuf[std::size_t{row} * screenwidth];
  std::uint32_t* words = &shownbuf[std::size_t{row} * screenwidth];
  if (fullredraw || n == 1) {
    simdtracespan(pass, row, 0, 1, screenwidth, line, words);
    return;
  }
  // The due pixels are spread over the whole row, a few to each cache line
  // of the words and one to most lines of the colours: ask for those lines,
  // for writing, before the tracing needs them, so that the spaced stores
  // do not wait for them one by one.
  for (std::size_t b = 0; b < screenwidth * sizeof(std::uint32_t); b += 64)
    __builtin_prefetch(reinterpret_cast<const char*>(words) + b, 1);
  dueruns(frame, n, row, [&](std::uint32_t colno, std::uint32_t count) {
    color4* const first = line + (colno - 1);
    for (std::uint32_t k = 0; k < count; ++k) __builtin_prefetch(first + k * n, 1);
    simdtracespan(pass, row, colno - 1, n, count, first, words + (colno - 1));
  });
}

// The fast path: false (nothing drawn) when the kernel does not take this
// frame.
bool renderfast(const passframe& f, std::uint32_t frame, bool fullredraw, std::uint32_t n,
                double cosslack) {
  static simdpass pass;
  if (!simdprepare(f, window().u.data(), window().v.data(), pass, cosslack)) return false;
  if (!fullredraw) simdspacing(pass, n);
  eachrow(n, [&](std::uint32_t row) { fastrow(pass, frame, fullredraw, n, row); });
  return true;
}

}  // namespace

rasterthreads::rasterthreads(unsigned threads)
    : pool_(threads > 1 ? std::make_unique<rowpool>(threads) : nullptr), previous_(pool) {
  pool = pool_.get();
}

rasterthreads::~rasterthreads() {
  pool = previous_;
}

void render() {
  render(simdpass::bandslack);
}

void render(double cosslack) {
  scene& s = scenestate;
  s.eye = vec3{0.0f, 30.0f, 0.0f};
  s.frame += 1;

  // The step is 1 to 9 (viewupdate sets nothing else); any other value is
  // taken as the nearest of them, so that it can neither divide by zero nor
  // carry the pass past the end of the frame.
  const std::uint32_t n = std::clamp(s.step, std::uint32_t{1}, std::uint32_t{9});
  const passframe f = gatherpass();
  const std::uint32_t frame = s.frame;
  const bool fullredraw = s.fullredraw;
  if (!(simdpath::enabled() && renderfast(f, frame, fullredraw, n, cosslack)))
    eachrow(n, [&](std::uint32_t row) { referencerow(f, frame, fullredraw, n, row); });
  s.fullredraw = false;
}
