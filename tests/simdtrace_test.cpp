// The raster pass's vector kernels against the scalar reference: every SIMD
// target compiled in and supported here draws the same frames, bit for bit
// (all four fields of every colour in framebuf), as the reference, over the
// golden replay scripts and over randomised scenes, with pictures that the
// kernels read packed (a word a texel) and pictures they read as 16-byte
// texels; the frame conversion likewise. Each randomised case prints its
// seed when it fails; set PELLUM_TEST_SEED to replay one. Under an emulator
// (the arm64 build's qemu), PELLUM_TEST_TARGETS=N keeps the best N targets
// and PELLUM_TEST_SCENES=N sets the number of random scenes (150).
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/gfxout.h"
#include "core/simdpath.h"
#include "core/threadcount.h"
#include "demo/demomain.h"
#include "demo/passframe.h"
#include "demo/raster.h"
#include "demo/ringcos.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"
#include "demo/tracer.h"
#include "demo/tracer_simd.h"
#include "headless/memorywindow.h"
#include "headless/scriptedservices.h"
#include "script.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

using frame = std::array<color4, screenpixels>;

std::uint32_t bits(float f) {
  std::uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// "" when the frames agree in every bit, else where and how they first differ.
std::string firstdifference(const frame& expected, const frame& actual) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const color4& a = expected[i];
    const color4& b = actual[i];
    if (bits(a.r) == bits(b.r) && bits(a.g) == bits(b.g) && bits(a.b) == bits(b.b) && a.w == b.w)
      continue;
    char text[200];
    std::snprintf(text, sizeof text,
                  "pixel %zu (row %zu, column %zu): reference %08x %08x %08x w %d, kernel %08x "
                  "%08x %08x w %d",
                  i, i / screenwidth, i % screenwidth, bits(a.r), bits(a.g), bits(a.b), a.w,
                  bits(b.r), bits(b.g), bits(b.b), b.w);
    return text;
  }
  return "";
}

// A count from the environment variable `name`, or `otherwise` where it is
// not set (or not a number above 0).
std::size_t countfromenv(const char* name, std::size_t otherwise) {
  const char* s = std::getenv(name);
  if (s == nullptr) return otherwise;
  char* end = nullptr;
  const unsigned long long n = std::strtoull(s, &end, 10);
  return end != s && *end == '\0' && n > 0 ? static_cast<std::size_t>(n) : otherwise;
}

// The SIMD targets that are compiled in, supported here and have a kernel
// (Highway's scalar emulation has none: the pass takes the reference there),
// best first; the best PELLUM_TEST_TARGETS of them when that is set.
std::vector<std::int64_t> kerneltargets() {
  std::vector<std::int64_t> targets;
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(t);
    if (simdtarget() != nullptr) targets.push_back(t);
  }
  hwy::SetSupportedTargetsForTest(0);
  targets.resize(std::min(targets.size(), countfromenv("PELLUM_TEST_TARGETS", targets.size())));
  return targets;
}

// Puts the processor's own targets and the path chosen at start back.
class simdtest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::resetdemo();
    wasenabled_ = simdpath::enabled();
    targets_ = kerneltargets();
  }
  void TearDown() override {
    hwy::SetSupportedTargetsForTest(0);
    simdpath::setenabled(wasenabled_);
    platform::use(nullptr);
    testsupport::resetdemo();
  }

  // Runs `body` once on the reference and once on each kernel target, and
  // returns the reference's result first.
  template <class F>
  void eachpath(F body) {
    simdpath::setenabled(false);
    body("reference");
    for (const std::int64_t t : targets_) {
      hwy::SetSupportedTargetsForTest(t);
      simdpath::setenabled(true);
      ASSERT_TRUE(simdpath::enabled());
      body(hwy::TargetName(t));
    }
    hwy::SetSupportedTargetsForTest(0);
  }

  // The same for the raster pass, each path also on several threads: the
  // reference on one thread first (the result to compare with), then on 3,
  // then each kernel target on 1, 2, 3 and 7 threads (more than the cores
  // of most machines that run this). PELLUM_TEST_THREADS=N keeps the first N
  // of those counts (1: one thread alone), for the runs under an emulator,
  // where the hand-over of rows is the same code as on the native build.
  //
  // Under ThreadSanitizer, many times slower, the reference and the best
  // target alone, on 1 and 3 threads: what that build checks is the hand-over
  // of the rows between the threads, not the kernels.
  template <class F>
  void eachpathandcount(F body) {
#ifdef PELLUM_TSAN
    const std::vector<std::int64_t> targets(
        targets_.begin(), targets_.begin() + std::min<std::size_t>(1, targets_.size()));
    std::vector<unsigned> counts{1, 3};
#else
    const std::vector<std::int64_t>& targets = targets_;
    std::vector<unsigned> counts{1, 2, 3, 7};
#endif
    counts.resize(std::min(counts.size(), countfromenv("PELLUM_TEST_THREADS", counts.size())));
    const auto on = [&](unsigned threads, const std::string& path) {
      threadcount::set(threads);
      const rasterthreads pool(threads);
      body(threads == 1 ? path.c_str()
                        : (path + " on " + std::to_string(threads) + " threads").c_str());
    };
    simdpath::setenabled(false);
    on(1, "reference");
    if (counts.size() > 1) on(3, "reference");
    for (const std::int64_t t : targets) {
      hwy::SetSupportedTargetsForTest(t);
      simdpath::setenabled(true);
      ASSERT_TRUE(simdpath::enabled());
      for (const unsigned threads : counts) on(threads, hwy::TargetName(t));
    }
    hwy::SetSupportedTargetsForTest(0);
    threadcount::set(0);
  }

  std::vector<std::int64_t> targets_;

 private:
  bool wasenabled_ = false;
};

TEST_F(simdtest, thisMachineHasAKernelTarget) {
  // Every x86-64 processor this runs on in practice has SSSE3 at least; if
  // none is found the comparisons below would compare nothing.
  ASSERT_FALSE(targets_.empty());
  for (const std::int64_t t : targets_) std::printf("kernel target: %s\n", hwy::TargetName(t));
}

// The switch asks Highway for the target itself, below the demo: on every
// target, and on the scalar emulation, it names the one the kernels run on.
TEST_F(simdtest, switchNamesTheKernelsTarget) {
  for (const std::int64_t t : hwy::SupportedAndGeneratedTargets()) {
    hwy::SetSupportedTargetsForTest(t);
    const char* kernels = simdtarget();
    const char* chosen = simdpath::target();
    SCOPED_TRACE(hwy::TargetName(t));
    ASSERT_EQ(kernels == nullptr, chosen == nullptr);
    if (kernels != nullptr) {
      EXPECT_STREQ(kernels, chosen);
    }
    simdpath::setenabled(true);
    EXPECT_EQ(simdpath::enabled(), kernels != nullptr);
    EXPECT_STREQ(simdpath::name(), kernels != nullptr ? kernels : "reference");
  }
}

// ---------------------------------------------------------------- scenes

// Everything a pass reads and writes.
struct demostate {
  scene s;
  ripplefield rings;
  frame pixels;
};

demostate snapshot() {
  return demostate{scenestate, ripples, framebuf};
}

void restore(const demostate& d) {
  scenestate = d.s;
  ripples = d.rings;
  framebuf = d.pixels;
  gfxout::convert(framebuf.data(), screenwidth, screenheight, shownbuf.data(), screenwidth * 4);
}

// "" when every word of shownbuf is the conversion of its framebuf pixel,
// as it must be after each pass, else the first that is not.
std::string shownfault() {
  std::vector<std::uint32_t> words(screenpixels);
  gfxout::convert(framebuf.data(), screenwidth, screenheight, words.data(), screenwidth * 4);
  for (std::size_t i = 0; i < screenpixels; ++i) {
    if (shownbuf[i] == words[i]) continue;
    char text[100];
    std::snprintf(text, sizeof text, "shown word %zu (row %zu, column %zu) %06x, converted %06x", i,
                  i / screenwidth, i % screenwidth, shownbuf[i], words[i]);
    return text;
  }
  return "";
}

// The camera viewupdate aims from `eye` at the water point (x, z).
vec3 aim(vec3 eye, float x, float z) {
  scenestate.eye = eye;
  scenestate.target = {x, z};
  platform::scriptedservices services({platform::scriptframe{}});
  platform::services* previous = platform::use(&services);
  services.pump();
  viewupdate();
  platform::use(previous);
  return scenestate.view.forward;
}

// The image window's row coordinates, the raster pass's running sums.
std::array<float, screenheight> windowv() {
  std::array<float, screenheight> v{};
  float run = 0.25f;
  for (float& y : v) y = run = static_cast<float>(static_cast<double>(run) - 1.0f / 480.0f);
  return v;
}

std::array<float, screenwidth> windowu() {
  std::array<float, screenwidth> u{};
  float run = -0.25f;
  for (float& x : u) x = run = static_cast<float>(static_cast<double>(run) + 1.0f / 640.0f);
  return u;
}

// A camera under which row `row` looks along the water at a grazing angle:
// its d.y is -dy (about) and d.z is dz, so that its mirrored rays reach the
// wall at a height on the picture, thousands of millions of units to the side.
vec3 grazing(std::size_t row, float dx, float dy, float dz) {
  return vec3{dx, static_cast<float>(-static_cast<double>(windowv()[row]) - dy), dz};
}

class scenemaker {
 public:
  explicit scenemaker(std::uint64_t seed) : rng_(seed) {}

  // The cosine allowance to draw the scene with (render(cosslack)).
  double cosslack() const { return cosslack_; }

  // A whole random scene: texture, camera, rings, pass state and the frame
  // buffer's previous contents.
  void make() {
    maketexture();
    makecamera();
    makerings();
    scene& s = scenestate;
    const std::uint32_t steps[] = {1, 1, 1, 2, 3, 5, 7, 9, 0, 12};
    s.step = steps[pick(std::size(steps))];
    s.fullredraw = chance(0.3);
    const std::uint32_t frames[] = {0, 1, 77, 0xFFFFFFFFu, 0xFFFFFF00u, 0xFFFFFEC5u};
    s.frame = chance(0.5) ? frames[pick(std::size(frames))] : static_cast<std::uint32_t>(rng_());
    const float reflects[] = {0.8f, 0.8f, 0.8f, 0.5f, 1.0f, 0.0f, -0.3f, 2.0f, 1e-40f, inf, nan};
    s.reflect = reflects[pick(std::size(reflects))];
    // Now and then a cosine allowance so wide that most bent rays take their
    // row from crcos, as the rare ones near a row's edge do.
    cosslack_ = chance(0.25) ? 0x1p-8 : simdpass::bandslack;
    // Whatever an earlier frame left, in every bit.
    for (color4& c : framebuf) {
      c.r = anyfloat();
      c.g = anyfloat();
      c.b = anyfloat();
      c.w = static_cast<std::int32_t>(rng_());
    }
  }

 private:
  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % n); }
  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng_); }
  float anyfloat() {
    const std::uint32_t u = static_cast<std::uint32_t>(rng_());
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
  }

  void maketexture() {
    const std::uint32_t widths[] = {0, 1, 2, 3, 7, 80, 100, 256, 320, 511, 4096};
    const std::uint32_t heights[] = {1, 2, 60, 255, 256, 1000};
    const std::uint32_t w = widths[pick(std::size(widths))];
    const std::uint32_t h = w == 0 ? 0 : heights[pick(std::size(heights))];
    freetexture(texture);
    if (w == 0) return;
    texture.width = w;
    texture.height = h;
    texture.texels.assign(std::size_t{w} * h + 10, color4{});
    const bool odd = chance(0.3);  // values no picture file gives
    for (color4& c : texture.texels) {
      c = texelof(static_cast<std::uint8_t>(rng_()), static_cast<std::uint8_t>(rng_()),
                  static_cast<std::uint8_t>(rng_()));
      if (!odd) continue;
      const float specials[] = {-0.0f, 0.0f, 1e-45f, -1e-45f, 1e-39f, -0.7f, 3.0f, 1e30f};
      if (chance(0.2)) c.r = specials[pick(std::size(specials))];
      if (chance(0.2)) c.g = specials[pick(std::size(specials))];
      if (chance(0.2)) c.b = specials[pick(std::size(specials))];
      if (chance(0.1)) c.w = 0;  // read directly, such a texel leaves the pixel as it was
    }
    // Packed as the loader packs its pictures, or left to the 16-byte path
    // (an odd picture stays there either way).
    if (chance(0.5)) packtexture(texture);
  }

  void makecamera() {
    const vec3 eye{0.0f, 30.0f, 0.0f};
    const vec3 firsteye{0.0f, 0.0f, 0.0f};  // the first frame's
    switch (pick(9)) {
      case 0:
      case 1:
      case 2:  // the cursor on the screen
        aim(eye, uniform(-25.0f, 24.84375f), uniform(50.833332f, 250.0f));
        break;
      case 3: {  // anywhere, far, huge
        const float far[] = {1e3f, 1e6f, 1e12f, 3e38f};
        const float m = far[pick(std::size(far))];
        aim(eye, uniform(-m, m), uniform(-m, m));
        break;
      }
      case 4: {  // targets that give zero components (straight down, level, -0)
        const float xs[] = {0.0f, -0.0f, 5.0f, 0.0f};
        const float zs[] = {0.0f, -0.0f, 0.0f, 1e30f, -20.0f};
        aim(eye, xs[pick(std::size(xs))], zs[pick(std::size(zs))]);
        break;
      }
      case 5: {  // the first frame's eye: not a number, or infinite components
        const float xs[] = {0.0f, 1e-30f, -1e-30f, 2.0f};
        const float zs[] = {0.0f, 1e-30f, -1e-25f, 7.0f};
        aim(firsteye, xs[pick(std::size(xs))], zs[pick(std::size(zs))]);
        break;
      }
      case 6: {  // any direction, wide magnitudes: samples far beyond 2^31
        const float mags[] = {1e-30f, 1e-6f, 0.01f, 1.0f, 1e6f, 1e30f};
        const auto c = [&] {
          return (chance(0.5) ? -1.0f : 1.0f) * mags[pick(std::size(mags))] * uniform(0.5f, 1.0f);
        };
        scenestate.view.forward = {c(), c(), c()};
        break;
      }
      case 7: {  // one row grazing the water: samples beyond +-2^31
        const float sides[] = {2.0f, -2.0f, 0.3f, 50.0f};
        const float heights[] = {0x1p-28f, 0x1p-27f, 0x3p-28f, 1e-7f, 0.0f};
        const float depths[] = {1e-7f, 5e-8f, 1e-6f, -1e-7f};
        scenestate.view.forward =
            grazing(pick(screenheight), sides[pick(std::size(sides))],
                    heights[pick(std::size(heights))], depths[pick(std::size(depths))]);
        break;
      }
      default: {  // special components directly
        const float specials[] = {0.0f, -0.0f, inf, -inf, nan, 1.0f, -1.0f, 0.3f};
        const auto c = [&] { return specials[pick(std::size(specials))]; };
        scenestate.view.forward = {c(), c(), c()};
        break;
      }
    }
    // The marker: near the water ahead, or anywhere.
    scenestate.target = chance(0.7) ? watertarget{uniform(-30.0f, 30.0f), uniform(40.0f, 300.0f)}
                                    : watertarget{anyfloat(), anyfloat()};
  }

  void makerings() {
    ripples = ripplefield{};
    const std::size_t active = pick(ripplecount + 1);
    for (std::size_t i = 0; i < ripplecount; ++i) {
      ripple& r = ripples.table[i];
      if (i >= active && chance(0.7)) continue;  // an all-zero record
      const float strengths[] = {35.0f,      65.0f, 85.0f,     35.0f,  65.0f,  85.0f, 1.0f,
                                 1.0000001f, 0.5f,  99.99999f, 100.0f, 150.0f, inf,   nan};
      r.v = strengths[pick(std::size(strengths))];
      switch (pick(6)) {
        case 0:
        case 1:
        case 2: {  // on the visible water
          r.x = uniform(-40.0f, 40.0f);
          r.z = uniform(40.0f, 400.0f);
          r.r = uniform(0.0f, 120.0f);
          break;
        }
        case 3: {  // a band edge through a water point: lo or hi lands on its distance
          r.x = uniform(-40.0f, 40.0f);
          r.z = uniform(40.0f, 400.0f);
          const float px = uniform(-20.0f, 20.0f), pz = uniform(50.0f, 300.0f);
          const double ddx = static_cast<double>(px) - r.x, ddz = static_cast<double>(pz) - r.z;
          const float dist = static_cast<float>(std::sqrt(ddx * ddx + ddz * ddz));
          const double half = (100.0 - r.v) * 0.5;
          float edge = static_cast<float>(chance(0.5) ? dist + half : dist - half);
          for (std::size_t n = pick(3); n > 0; --n)
            edge = std::nextafter(edge, chance(0.5) ? inf : -inf);
          r.r = edge;
          break;
        }
        case 4: {  // tiny and huge
          const float radii[] = {0.0f, 1e-30f, 1e-7f, 1e7f, 1e30f, -5.0f, inf, nan};
          r.x = uniform(-40.0f, 40.0f);
          r.z = uniform(40.0f, 400.0f);
          r.r = radii[pick(std::size(radii))];
          break;
        }
        default:  // off the screen
          r.x = uniform(-1e4f, 1e4f);
          r.z = uniform(-1e4f, 1e4f);
          r.r = uniform(0.0f, 2e4f);
          break;
      }
    }
  }

  std::mt19937_64 rng_;
  double cosslack_ = simdpass::bandslack;
};

std::uint64_t firstseed() {
  if (const char* s = std::getenv("PELLUM_TEST_SEED")) return std::strtoull(s, nullptr, 0);
  return std::random_device{}();
}

TEST_F(simdtest, randomScenesDrawTheSameBitsOnEveryTarget) {
  const std::uint64_t first = firstseed();
#ifdef PELLUM_TSAN
  constexpr std::size_t many = 10;  // many times slower under ThreadSanitizer
#else
  constexpr std::size_t many = 150;
#endif
  const std::size_t scenes =
      std::getenv("PELLUM_TEST_SEED") != nullptr ? 1 : countfromenv("PELLUM_TEST_SCENES", many);
  for (std::size_t n = 0; n < scenes; ++n) {
    const std::uint64_t seed = first + static_cast<std::uint64_t>(n);
    SCOPED_TRACE("PELLUM_TEST_SEED=" + std::to_string(seed));
    testsupport::resetdemo();
    scenemaker maker(seed);
    maker.make();
    const demostate before = snapshot();
    frame expected{};
    eachpathandcount([&](const char* path) {
      restore(before);
      render(maker.cosslack());
      EXPECT_EQ(shownfault(), "") << path;
      if (std::string(path) == "reference") {
        expected = framebuf;
        return;
      }
      EXPECT_EQ(firstdifference(expected, framebuf), "") << path;
    });
    if (HasFailure()) return;
  }
}

// A few scenes that the random ones may miss, each on every target: the
// lattice's wrap past 2^32 within a row, the first frame, a camera looking
// straight down, and a ring whose band lies across the whole view.
TEST_F(simdtest, chosenScenesDrawTheSameBitsOnEveryTarget) {
  struct chosen {
    const char* what;
    vec3 eye;
    float tx, tz;
    std::uint32_t step;
    std::uint32_t frame;
    bool rings;
    vec3 forward;  // used when not all zero, instead of aiming at (tx, tz)
    float reflect = 0.8f;
    bool signedtexels = false;  // texels with -0 and negative channels
  };
  const chosen cases[] = {
      {"lattice wraps mid-row", {0.0f, 30.0f, 0.0f}, 3.0f, 120.0f, 7, 0xFFFFFFFFu - 200, true, {}},
      {"lattice wraps at the row start",
       {0.0f, 30.0f, 0.0f},
       3.0f,
       120.0f,
       3,
       0xFFFFFFFFu,
       false,
       {}},
      {"first frame", {0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 1, 0, true, {}},
      {"straight down", {0.0f, 30.0f, 0.0f}, 0.0f, 0.0f, 1, 5, true, {}},
      {"on the horizon", {0.0f, 30.0f, 0.0f}, 0.0f, 1e9f, 1, 5, true, {}},
      // d.y = -2^-28 and d.z = 1e-7: the water at z = 810, the mirrored rays
      // on the picture at height 7, some 4e9 units to the side.
      {"row 100 grazes the water: samples past 2^31 on the picture",
       {0.0f, 30.0f, 0.0f},
       0.0f,
       100.0f,
       1,
       5,
       false,
       grazing(100, 2.0f, 0x1p-28f, 1e-7f)},
      {"row 100 grazes the water, to the left",
       {0.0f, 30.0f, 0.0f},
       0.0f,
       100.0f,
       1,
       5,
       false,
       grazing(100, -2.0f, 0x1p-28f, 1e-7f)},
      // The sign of a zero colour: m * reflect is -0 for these, the water
      // colour +0 * waterweight makes it +0.
      {"reflect 0 over negative texels",
       {0.0f, 30.0f, 0.0f},
       3.0f,
       120.0f,
       1,
       5,
       false,
       {},
       0.0f,
       true},
      {"reflect 0.8 over -0 texels",
       {0.0f, 30.0f, 0.0f},
       3.0f,
       120.0f,
       1,
       5,
       false,
       {},
       0.8f,
       true},
      {"reflect -0.3: m * reflect is -0 where a byte is 0, the water makes it +0",
       {0.0f, 30.0f, 0.0f},
       3.0f,
       120.0f,
       1,
       5,
       false,
       {},
       -0.3f},
      {"reflect tiny over tiny texels",
       {0.0f, 30.0f, 0.0f},
       3.0f,
       120.0f,
       1,
       5,
       false,
       {},
       1e-40f,
       true},
  };
  // Each case with the picture left to the 16-byte texels and packed.
  for (std::size_t n = 0; n < 2 * std::size(cases); ++n) {
    const chosen& c = cases[n / 2];
    const bool packed = n % 2 == 1;
    SCOPED_TRACE(c.what);
    SCOPED_TRACE(packed ? "packed picture" : "16-byte texels");
    testsupport::resetdemo();
    texture.width = 80;
    texture.height = 60;
    texture.texels.assign(80 * 60 + 10, color4{});
    for (std::size_t i = 0; i < 80 * 60; ++i)
      texture.texels[i] = texelof(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                  static_cast<std::uint8_t>(i * 7));
    if (c.signedtexels) {
      const float values[] = {-0.0f, -0.7f, 0.0f, 1e-45f, -1e-45f, 0.5f, -1e-39f};
      for (std::size_t i = 0; i < 80 * 60; ++i)
        texture.texels[i] = color4(values[i % 7], values[(i / 7) % 7], values[(i / 49) % 7]);
    }
    if (packed) packtexture(texture);
    ASSERT_EQ(texture.rgb8.empty(), !packed || c.signedtexels);
    scenestate.reflect = c.reflect;
    aim(c.eye, c.tx, c.tz);
    if (c.forward.x != 0.0f || c.forward.y != 0.0f || c.forward.z != 0.0f)
      scenestate.view.forward = c.forward;
    scenestate.step = c.step;
    scenestate.frame = c.frame;
    scenestate.fullredraw = false;
    if (c.rings) {
      ripples.table[0] = ripple{0.0f, 150.0f, 60.0f, 35.0f, 0};
      ripples.table[2] = ripple{-10.0f, 90.0f, 20.0f, 85.0f, 0};
      ripples.table[5] = ripple{5.0f, 300.0f, 500.0f, 65.0f, 0};
    }
    const demostate before = snapshot();
    frame expected{};
    eachpathandcount([&](const char* path) {
      restore(before);
      render();
      EXPECT_EQ(shownfault(), "") << path;
      if (std::string(path) == "reference") {
        expected = framebuf;
        return;
      }
      EXPECT_EQ(firstdifference(expected, framebuf), "") << path;
    });
  }
}

// The bent rays' texture rows, made sensitive to the last bit of every ring
// profile: a far wall puts the mirrored rays' heights in the tens of
// thousands, where a one-ulp change of ny moves many of them to another row
// of a tall one-column picture whose rows all differ. Six wide rings lay
// their bands (edges, cosine zeros and all) over most of the water.
TEST_F(simdtest, ringProfilesBendRaysToTheSameBitsOnEveryTarget) {
  struct setup {
    const char* what;
    float wallz;
    float ty;  // eye height
    float strength;
    bool packed = false;  // the picture packed
  };
  const setup cases[] = {
      {"wide bands", 2e5f, 30.0f, 1.5f},
      {"narrow bands", 2e5f, 30.0f, 70.0f},
      {"low eye, farther wall", 6e5f, 8.0f, 20.0f},
      {"wide bands, packed picture", 2e5f, 30.0f, 1.5f, true},
  };
  constexpr std::uint32_t tall = 1u << 16;
  // The kernels' own allowance for their cosine estimate, one so wide that
  // nearly every bent ray's row is left open and taken from crcos, and ones
  // too narrow to hold crcos's cosine (or not a number), which the kernels
  // must take as their own.
  const double slacks[] = {simdpass::bandslack, 0x1p-6, 0x1p-60, 0.0, nan};
  for (const double slack : slacks)
    for (const setup& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", slack " + std::to_string(std::log2(slack)));
      testsupport::resetdemo();
      texture.width = 1;
      texture.height = tall;
      texture.texels.assign(tall, color4{});
      for (std::uint32_t i = 0; i < tall; ++i)
        texture.texels[i] = texelof(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8),
                                    static_cast<std::uint8_t>(i * 7));
      if (c.packed) packtexture(texture);
      ASSERT_EQ(texture.rgb8.size(), c.packed ? tall : 0u);
      scenestate.wallz = c.wallz;
      aim({0.0f, c.ty, 0.0f}, 3.0f, 120.0f);
      scenestate.step = 1;
      scenestate.frame = 5;
      scenestate.fullredraw = false;
      const float centres[][2] = {{0.0f, 150.0f}, {-40.0f, 200.0f}, {40.0f, 260.0f},
                                  {0.0f, 400.0f}, {-80.0f, 120.0f}, {80.0f, 600.0f}};
      for (std::size_t i = 0; i < ripplecount; ++i)
        ripples.table[i] =
            ripple{centres[i][0], centres[i][1], 40.0f + 45.0f * static_cast<float>(i),
                   c.strength + static_cast<float>(i), 0};
      const demostate before = snapshot();
      frame expected{};
      eachpathandcount([&](const char* path) {
        restore(before);
        render(slack);
        EXPECT_EQ(shownfault(), "") << path;
        if (std::string(path) == "reference") {
          expected = framebuf;
          // The scene does sample the picture at many rows.
          std::set<std::uint64_t> colours;
          for (const color4& px : framebuf)
            colours.insert(std::uint64_t{bits(px.r)} << 32 | bits(px.g));
          EXPECT_GT(colours.size(), 5000u);
          return;
        }
        EXPECT_EQ(firstdifference(expected, framebuf), "") << path;
      });
    }
}

// The kernels skip the ring profile for every sum of squares outside a
// ring's [slo, shi]: there the profile must be 0, to the last bit, whatever
// the record. Probed at and around the band's edges, where the profile is
// smallest but not 0.
TEST_F(simdtest, ringsAreSkippedOnlyWhereTheirProfileIsZero) {
  const std::uint64_t seed = firstseed();
  SCOPED_TRACE("PELLUM_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  const float strengths[] = {35.0f,  65.0f,  85.0f, 1.0000001f, 1.5f, 99.0f, 99.99999f, 100.0f,
                             100.5f, 150.0f, 1e30f, inf,        nan,  1.0f,  0.0f};
  const float radii[] = {0.0f, -0.0f, 1e-30f, 1e-20f, 1e-7f, 0.5f, 49.5f,
                         1e7f, 1e30f, -5.0f,  -1e30f, inf,   -inf, nan};
  const std::array<float, screenwidth> u = windowu();
  const std::array<float, screenheight> v = windowv();
  simdpass pass;
  std::size_t probed = 0, inside = 0;
  for (int n = 0; n < 3000; ++n) {
    ripple rp{0.0f, 0.0f, 0.0f, 0.0f, 0};
    rp.v = n % 3 == 0 ? strengths[rng() % std::size(strengths)]
                      : static_cast<float>(uniform(1.0, 100.0));
    rp.r = n % 4 == 0 ? radii[rng() % std::size(radii)]
                      : static_cast<float>(std::exp2(uniform(-30.0, 30.0)));
    ripples = ripplefield{};
    ripples.table[0] = rp;
    ASSERT_TRUE(simdprepare(gatherpass(), u.data(), v.data(), pass));
    if (pass.ringcount == 0) {
      // Left out as inactive: then the profile is 0 at every distance (a
      // square root: not negative, or not a number).
      for (const float dist : {0.0f, std::abs(rp.r), 1.0f, 50.0f, 1e10f, inf, nan})
        ASSERT_EQ(ringprofile(rp.r, rp.v, dist), 0.0) << rp.r << " " << rp.v << " at " << dist;
      continue;
    }
    ASSERT_EQ(pass.ringcount, 1u);
    const simdring& k = pass.rings[0];
    const double half = (100.0 - rp.v) * 0.5;
    const float edges[] = {static_cast<float>(rp.r - half), static_cast<float>(rp.r + half), rp.r,
                           0.0f};
    std::vector<double> sums;
    for (const float edge : edges) {
      float d = edge;
      for (int step = 0; step < 4; ++step) d = std::nextafter(d, -inf);
      for (int step = 0; step < 9; ++step, d = std::nextafter(d, inf)) {
        const double sq = static_cast<double>(d) * d;
        sums.push_back(sq);
        sums.push_back(std::nextafter(sq, -HUGE_VAL));
        sums.push_back(std::nextafter(sq, HUGE_VAL));
      }
      for (int e = 8; e <= 60; e += 2) {
        const double sq = static_cast<double>(edge) * edge;
        sums.push_back(sq * (1.0 - std::ldexp(1.0, -e)));
        sums.push_back(sq * (1.0 + std::ldexp(1.0, -e)));
      }
    }
    sums.push_back(k.slo);
    sums.push_back(k.shi);
    sums.push_back(std::nextafter(k.slo, -HUGE_VAL));
    sums.push_back(std::nextafter(k.shi, HUGE_VAL));
    for (const double sum : sums) {
      if (!(sum >= 0.0)) continue;
      const float dist = static_cast<float>(std::sqrt(sum));
      const double g = ringprofile(rp.r, rp.v, dist);
      ++probed;
      if (sum >= k.slo && sum <= k.shi) {
        inside += g != 0.0;
        continue;
      }
      ASSERT_EQ(g, 0.0) << "r " << rp.r << " v " << rp.v << ": sum " << sum << " outside [" << k.slo
                        << ", " << k.shi << "] has profile " << g;
    }
  }
  EXPECT_GT(probed, 100000u);
  EXPECT_GT(inside, 10000u);  // the probes do reach into the bands
}

// What the kernels make of a ring's band, on every target and on both
// tiers. The double tier: each estimate lies within the proven bound of
// crcos's cosine where ringprofile's u is in [0, 1), and of -1 where it is
// not (profile 0); or it is -1 to the bit, and then the profile is below
// 2^-38. The bound it keeps is 2π·(2^-25 + 2^-51) + 2^-40 < 2^-22.34 (the
// band position it starts from is within 2^-25 + 2^-51 of ringprofile's;
// see simdpass::bandslack), and it is -1 in the band only a whisker from
// the band's edges. The float tier (simdring::floattier): within the
// ring's own allowance, or -1 where the profile is too small to move ny
// (below 2^-25). Across each band, at its edges, and at the squares of float
// midpoints and the doubles either side, where the float square root (and
// so u) decides by the least margin. The factors the kernels bend ny by
// (simdfactors): 1 where the estimate is -1, else below 1 and within their
// allowance of ringprofile's factor, with room left for the bending's
// roundings; on the float tier the errors reach a good part of it.
TEST_F(simdtest, ringCosineEstimatesHoldCrcosOnEveryTarget) {
  struct ringcase {
    float r, v;
  };
  const ringcase rings[] = {{40.0f, 70.0f},  {3.5f, 99.0f},   {250.0f, 2.0f},
                            {90.25f, 55.5f}, {600.0f, 85.0f}, {5.0f, 35.0f}};
  std::mt19937_64 rng(20261212);
  constexpr double pi = std::numbers::pi;
  for (const ringcase& rc : rings) {
    simdring floatring;
    ASSERT_TRUE(simdringfor(ripple{0.0f, 0.0f, rc.r, rc.v, 0}, simdpass::bandslack, floatring));
    // Each of these bands is narrow enough against its radius for the
    // float tier, with an allowance between 2^-21 and 2^-14.
    ASSERT_TRUE(floatring.floattier) << rc.r << " " << rc.v;
    EXPECT_GT(floatring.slack, 0x1p-21);
    EXPECT_LE(floatring.slack, 0x1p-14);
    simdring doublering = floatring;
    doublering.floattier = false;
    doublering.slack = simdpass::bandslack;
    const float lo = static_cast<float>(floatring.lo);
    const double half = (100.0 - rc.v) * 0.5;  // as ringprofile has it
    const float hi = static_cast<float>(rc.r + half);
    const double span = static_cast<double>(hi) - lo;
    std::vector<double> sums;
    const double dlo = std::max(0.0, static_cast<double>(lo) - 0.01 * span);
    const double dhi = static_cast<double>(hi) + 0.01 * span;
    for (int i = 0; i < 150000; ++i) {
      const double d = std::uniform_real_distribution<double>(dlo, dhi)(rng);
      sums.push_back(d * d);
    }
    for (int i = 0; i < 2000; ++i) {
      const float f = static_cast<float>(std::uniform_real_distribution<double>(dlo, dhi)(rng));
      const double m = (static_cast<double>(f) + std::nextafter(f, HUGE_VALF)) * 0.5;
      double s = m * m;
      for (int step = 0; step < 3; ++step) s = std::nextafter(s, -HUGE_VAL);
      for (int step = 0; step < 7; ++step, s = std::nextafter(s, HUGE_VAL)) sums.push_back(s);
    }
    for (const float edge : {lo, hi}) {
      float d = edge;
      for (int step = 0; step < 4; ++step) d = std::nextafter(d, -inf);
      for (int step = 0; step < 9; ++step, d = std::nextafter(d, inf))
        sums.push_back(static_cast<double>(d) * d);
    }
    for (const simdring& k : {doublering, floatring}) {
      const bool floattier = k.floattier;
      std::size_t live = 0;
      double worst = 0.0, worstfactor = 0.0;
      // The factors' allowance, less what the bending's own roundings take.
      const double factorbound = simdfactorslack(k.slack) - 0x1p-24;
      for (const std::int64_t t : targets_) {
        hwy::SetSupportedTargetsForTest(t);
        std::vector<double> c(sums.size());
        simdprofiles(k, sums.data(), sums.size(), c.data());
        std::vector<float> factor(sums.size());
        simdfactors(k, sums.data(), sums.size(), factor.data());
        for (std::size_t i = 0; i < sums.size(); ++i) {
          // The float tier's bound holds for the sums the band test lets
          // through.
          if (floattier && !(sums[i] >= k.slo && sums[i] <= k.shi)) continue;
          // u as ringprofile computes it.
          const float dist = static_cast<float>(std::sqrt(sums[i]));
          const float u =
              static_cast<float>((static_cast<double>(dist) - lo) / (static_cast<double>(hi) - lo));
          const auto where = [&] {
            return std::string(hwy::TargetName(t)) + (floattier ? " float" : " double") +
                   " tier: ring r " + std::to_string(rc.r) + " v " + std::to_string(rc.v) +
                   " sum " + std::to_string(sums[i]);
          };
          // The factor: 1 exactly where the estimate is -1, else within its
          // allowance of ringprofile's, and below 1.
          const double wantfactor = 1.0 - 0.5 * ringprofile(rc.r, rc.v, dist);
          if (c[i] == -1.0) {
            ASSERT_EQ(factor[i], 1.0f) << where();
          } else {
            ASSERT_LT(factor[i], 1.0f) << where();
            ASSERT_LE(std::fabs(factor[i] - wantfactor), factorbound)
                << where() << ": " << factor[i] << " for " << wantfactor;
            worstfactor = std::max(worstfactor, std::fabs(factor[i] - wantfactor) / factorbound);
          }
          const bool inband = u >= 0.0f && u < 1.0f;
          const double want = inband ? crcos(2.0 * pi * u + pi) : -1.0;
          if (c[i] == -1.0) {
            ASSERT_LT((want + 1.0) * 0.5, floattier ? 0x1p-25 : 0x1p-38)
                << where() << ": -1 for " << want;
            // Only a whisker from the band's edges.
            if (inband && !floattier) {
              ASSERT_TRUE(u < 0x1p-20f || u > 1.0f - 0x1p-20f) << where() << ": u " << u;
            }
            continue;
          }
          ASSERT_FALSE(std::isnan(c[i])) << where();
          const double bound = floattier ? k.slack : 0x1.95p-23;
          ASSERT_LE(std::fabs(c[i] - want), bound) << where() << ": " << c[i] << " for " << want;
          worst = std::max(worst, std::fabs(c[i] - want) / bound);
          static_assert(0x1.95p-23 < simdpass::bandslack);
          if (!inband) {
            ASSERT_TRUE(floattier || u < 0.0f || u == 1.0f) << where() << ": u " << u;
            continue;
          }
          ++live;
        }
      }
      EXPECT_GT(live, 100000u);
      // The bound is not loose by orders of magnitude: the float tier's
      // errors reach a good part of its allowance.
      if (floattier) {
        EXPECT_GT(worst, 1.0 / 8) << rc.r << " " << rc.v;
        EXPECT_GT(worstfactor, 1.0 / 8) << rc.r << " " << rc.v;
      }
    }
  }
}

// The runs of a row that a ring's band may reach hold every pixel in the
// band, as the kernels test it: random rings and rows, with pixels placed a
// few floats either side of the band's inner and outer edges (where the
// runs' margins decide), in vectors of 1 to 32 lanes. The runs are whole
// vectors, in order and apart, and leave out most of a row that a large
// ring only crosses at its edges.
TEST_F(simdtest, bandReachHoldsEveryPixelInTheBand) {
  const std::uint64_t seed = firstseed();
  SCOPED_TRACE("PELLUM_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(rng);
  };
  std::size_t inband = 0, nearedge = 0, rows = 0, skipped = 0, pixels = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    const float strengths[] = {35.0f, 65.0f, 85.0f, static_cast<float>(uniform(1.5, 99.9))};
    const ripple rp{static_cast<float>(uniform(-100.0, 100.0)),
                    static_cast<float>(uniform(50.0, 400.0)),
                    static_cast<float>(std::exp2(uniform(-3.0, 11.0))), strengths[trial % 4], 0};
    simdring k;
    if (!simdringfor(rp, simdpass::bandslack, k)) continue;
    const double ddz = uniform(0.0, 1.2) * std::sqrt(k.shi) * (trial % 2 != 0 ? 1.0 : -1.0);
    const double ddz2 = ddz * ddz;
    if (!(ddz2 <= k.shi)) continue;
    // The row's p.x: spread over the ring, and a few floats either side of
    // the four edges of its band on this row.
    std::vector<double> px;
    const double reach = std::sqrt(k.shi - ddz2);
    for (int i = 0; i < 200; ++i)
      px.push_back(static_cast<float>(k.x + uniform(-1.3, 1.3) * (reach + 1.0)));
    const double edges[] = {std::sqrt(std::max(0.0, k.slo - ddz2)), reach};
    for (const double e : edges)
      for (const double side : {-1.0, 1.0}) {
        float f = static_cast<float>(k.x + side * e);
        for (int step = 0; step < 4; ++step) f = std::nextafter(f, -inf);
        for (int step = 0; step < 9; ++step, f = std::nextafter(f, inf)) px.push_back(f);
      }
    std::sort(px.begin(), px.end());
    const std::size_t lanes = std::size_t{1} << (trial % 6);
    const bandreach r = simdbandreach(px.data(), px.size(), lanes, k, ddz2);
    ++rows;
    for (int j = 0; j < 2; ++j)
      if (r.first[j] < r.end[j]) {
        ASSERT_EQ(r.first[j] % lanes, 0u);
      }
    const auto vectorend = [&](std::size_t e) { return (e + lanes - 1) / lanes * lanes; };
    if (r.first[0] < r.end[0] && r.first[1] < r.end[1]) {
      ASSERT_LE(vectorend(r.end[0]), r.first[1]);
    }
    for (std::size_t i = 0; i < px.size(); ++i) {
      const double ddx = px[i] - k.x;
      const double sum = ddx * ddx + ddz2;
      const bool covered = (i >= r.first[0] && i < vectorend(r.end[0])) ||
                           (i >= r.first[1] && i < vectorend(r.end[1]));
      pixels += 1;
      skipped += covered ? 0 : 1;
      if (!(sum >= k.slo && sum <= k.shi)) continue;
      ++inband;
      if (std::fabs(std::fabs(ddx) - edges[0]) < 1e-3 ||
          std::fabs(std::fabs(ddx) - edges[1]) < 1e-3)
        ++nearedge;
      ASSERT_TRUE(covered) << "pixel " << i << " of " << px.size() << ", p.x " << px[i]
                           << ", ring x " << k.x << " slo " << k.slo << " shi " << k.shi
                           << ", ddz2 " << ddz2 << ", runs [" << r.first[0] << ", " << r.end[0]
                           << ") [" << r.first[1] << ", " << r.end[1] << ")";
    }
  }
  EXPECT_GT(rows, 3000u);
  EXPECT_GT(nearedge, 20000u);  // the edges are probed
  EXPECT_GT(inband, 100000u);
  EXPECT_GT(skipped, pixels / 4);  // and the runs do leave pixels out
}

// The float tier is for bands that are wide enough against their radius;
// the others (and inside-out bands) stay on the double tier with its
// allowance. A wider allowance asked for is kept on both.
TEST_F(simdtest, ringsTakeTheFloatTierWhereItsAllowanceIsNarrow) {
  struct ringcase {
    float r, v;
    bool floattier;
  };
  const ringcase cases[] = {
      {50.0f, 85.0f, true},   {900.0f, 85.0f, true},  {5000.0f, 85.0f, false}, {1e7f, 35.0f, false},
      {30.0f, 99.99f, false}, {10.0f, 150.0f, false}, {0.0f, 35.0f, true},     {60.0f, 35.0f, true},
  };
  for (const ringcase& c : cases) {
    SCOPED_TRACE(std::to_string(c.r) + " " + std::to_string(c.v));
    simdring k;
    ASSERT_TRUE(simdringfor(ripple{1.0f, 2.0f, c.r, c.v, 0}, simdpass::bandslack, k));
    EXPECT_EQ(k.floattier, c.floattier);
    if (k.floattier) {
      EXPECT_GT(k.slack, simdpass::bandslack);
      EXPECT_LE(k.slack, 0x1p-14);
      EXPECT_EQ(k.lof, static_cast<float>(k.lo));
    } else {
      EXPECT_EQ(k.slack, simdpass::bandslack);
    }
    simdring wide;
    ASSERT_TRUE(simdringfor(ripple{1.0f, 2.0f, c.r, c.v, 0}, 0x1p-8, wide));
    EXPECT_EQ(wide.slack, 0x1p-8);
    // Wider than the kernels take: the widest, at which both ends' factors
    // stay well above 0.
    ASSERT_TRUE(simdringfor(ripple{1.0f, 2.0f, c.r, c.v, 0}, 0.75, wide));
    EXPECT_EQ(wide.slack, simdpass::widestslack);
    EXPECT_GT(0.5 - 0x1p-22 - simdfactorslack(wide.slack), 0.48);
  }
  simdring k;
  EXPECT_FALSE(simdringfor(ripple{1.0f, 2.0f, 50.0f, 1.0f, 0}, simdpass::bandslack, k));
}

// ---------------------------------------------------------------- packed pictures

// A packed picture's words decoded as the kernels decode them: texelof's
// bits for every byte in every channel, on every target (a count that leaves
// a part vector at the end).
TEST_F(simdtest, packedWordsDecodeToTexelsOnEveryTarget) {
  std::vector<std::uint32_t> words;
  for (std::uint32_t k = 0; k < 256; ++k) {
    words.push_back(k << 16 | (255 - k) << 8 | ((k * 37) & 0xFF));
    words.push_back(((k * 101) & 0xFF) << 16 | k << 8 | (255 - k));
    words.push_back((255 - k) << 16 | ((k * 53) & 0xFF) << 8 | k);
  }
  words.push_back(0x807F01u);
  for (const std::int64_t t : targets_) {
    hwy::SetSupportedTargetsForTest(t);
    std::vector<color4> out(words.size());
    simdunpack(words.data(), words.size(), out.data());
    for (std::size_t i = 0; i < words.size(); ++i) {
      const color4 want =
          texelof(static_cast<std::uint8_t>(words[i] >> 16),
                  static_cast<std::uint8_t>(words[i] >> 8), static_cast<std::uint8_t>(words[i]));
      ASSERT_TRUE(bits(out[i].r) == bits(want.r) && bits(out[i].g) == bits(want.g) &&
                  bits(out[i].b) == bits(want.b) && out[i].w == 1)
          << hwy::TargetName(t) << ": word " << std::hex << words[i] << " gives " << bits(out[i].r)
          << " " << bits(out[i].g) << " " << bits(out[i].b) << " w " << out[i].w << ", texelof "
          << bits(want.r) << " " << bits(want.g) << " " << bits(want.b);
    }
  }
}

// The pass takes the packed copy while it holds the whole picture.
TEST_F(simdtest, passCarriesThePackedCopyWhenItIsWhole) {
  EXPECT_EQ(gatherpass().rgb8, nullptr);  // no picture
  texture.width = 5;
  texture.height = 3;
  texture.texels.assign(5 * 3 + 10, texelof(1, 2, 3));
  EXPECT_EQ(gatherpass().rgb8, nullptr);  // not packed
  packtexture(texture);
  ASSERT_EQ(texture.rgb8.size(), 15u);
  EXPECT_EQ(gatherpass().rgb8, texture.rgb8.data());
  texture.height = 4;  // grown without packing again: not whole
  EXPECT_EQ(gatherpass().rgb8, nullptr);
}

// Where the pass gives packed words, every texel read of the kernels takes
// them: with words of another picture than its texels, each target draws
// what the reference draws of the words' picture, on plain water rows, rows
// bent by rings, the marker's strips and rows that read the wall directly,
// whole rows and every third pixel.
TEST_F(simdtest, kernelsReadThePackedWordsWhereGiven) {
  constexpr std::uint32_t w = 80, h = 60;
  std::vector<std::uint32_t> words(w * h);
  std::vector<color4> ofwords(w * h + 10), others(w * h + 10);
  for (std::uint32_t i = 0; i < w * h; ++i) {
    const auto r = static_cast<std::uint8_t>(i * 7), g = static_cast<std::uint8_t>(i >> 3),
               b = static_cast<std::uint8_t>(255 - i);
    words[i] = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    ofwords[i] = texelof(r, g, b);
    others[i] = texelof(static_cast<std::uint8_t>(i), 3, 200);
  }
  struct view {
    const char* what;
    float tx, tz;
    bool rings;
    vec3 forward;  // used when not all zero, instead of aiming at (tx, tz)
  };
  const view views[] = {
      {"water, rings and the marker", 3.0f, 120.0f, true, {}},
      {"plain water and the marker's x strip", 0.0f, 1e4f, false, {}},
      {"the wall above the horizon", 0.0f, 0.0f, false, {0.0f, 0.05f, 1.0f}},
  };
  const std::array<float, screenwidth> u = windowu();
  const std::array<float, screenheight> v = windowv();
  const auto pass = std::make_unique<simdpass>();
  for (const view& c : views) {
    SCOPED_TRACE(c.what);
    testsupport::resetdemo();
    texture.width = w;
    texture.height = h;
    texture.texels = ofwords;
    aim({0.0f, 30.0f, 0.0f}, c.tx, c.tz);
    if (c.forward.x != 0.0f || c.forward.y != 0.0f || c.forward.z != 0.0f)
      scenestate.view.forward = c.forward;
    if (c.rings) {
      ripples.table[0] = ripple{0.0f, 150.0f, 60.0f, 35.0f, 0};
      ripples.table[3] = ripple{-10.0f, 90.0f, 20.0f, 85.0f, 0};
    }
    scenestate.fullredraw = true;
    simdpath::setenabled(false);
    render();
    const frame expected = framebuf;

    texture.texels = others;
    for (const std::int64_t t : targets_) {
      hwy::SetSupportedTargetsForTest(t);
      ASSERT_TRUE(simdprepare(gatherpass(), u.data(), v.data(), *pass));
      pass->rgb8 = words.data();
      // Whole rows with their colours streamed past the caches or stored
      // (simdstreaming chooses on each machine), and spaced ones.
      for (const auto& [stride, stream] : {std::pair{1u, true}, {1u, false}, {3u, false}}) {
        pass->stream = stream;
        alignas(64) frame got{};
        for (std::uint32_t row = 0; row + 1 < screenheight; ++row)
          simdtracespan(*pass, row, 0, stride, (screenwidth + stride - 1) / stride,
                        &got[std::size_t{row} * screenwidth]);
        for (std::size_t i = 0; i < screenpixels - screenwidth; ++i) {
          if (i % screenwidth % stride != 0) continue;
          const color4 &a = expected[i], &b = got[i];
          ASSERT_TRUE(bits(a.r) == bits(b.r) && bits(a.g) == bits(b.g) && bits(a.b) == bits(b.b) &&
                      a.w == b.w)
              << hwy::TargetName(t) << ", every " << stride << (stream ? ", streamed" : "")
              << ": pixel " << i << " (row " << i / screenwidth << ")";
        }
      }
    }
    hwy::SetSupportedTargetsForTest(0);
  }
}

// The kernels write each traced pixel's display word beside it: on every
// target, at every spacing (spans starting past the first spacing too, as a
// lattice that wraps mid-row starts them), from a packed picture and from
// 16-byte texels, for reflect values whose words come from the byte table
// (0.8, 1), from the float lanes (-0.3, whose products are negative, so not
// bytes; 1.002, whose negative water weight mixes in double) or through
// pixel() (2's channels beyond [-1, 1]), the word is gfxout::pixel of the
// pixel's colour, and the words of the pixels between are left as they were.
TEST_F(simdtest, kernelsWriteEachTracedPixelsDisplayWord) {
  const std::array<float, screenwidth> u = windowu();
  const std::array<float, screenheight> v = windowv();
  const auto pass = std::make_unique<simdpass>();
  constexpr std::uint32_t untouched = 0xA5A5A5A5u;
  struct view {
    const char* what;
    float tx, tz;
    bool rings;
  };
  const view views[] = {
      {"water, rings and the marker", 3.0f, 120.0f, true},
      {"plain water and the marker's x strip", 0.0f, 1e4f, false},
  };
  for (const bool packed : {true, false})
    for (const view& c : views) {
      for (const float reflect : {0.8f, 1.0f, 1.002f, -0.3f, 2.0f, 1e-40f}) {
        SCOPED_TRACE(std::string(packed ? "packed picture, " : "16-byte texels, ") + c.what +
                     ", reflect " + std::to_string(reflect));
        // Every byte value in every channel.
        testsupport::resetdemo();
        texture.width = 64;
        texture.height = 48;
        texture.texels.assign(64 * 48 + 10, color4{});
        for (std::uint32_t i = 0; i < 64 * 48; ++i)
          texture.texels[i] =
              texelof(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 7),
                      static_cast<std::uint8_t>(255 - i));
        if (packed) packtexture(texture);
        aim({0.0f, 30.0f, 0.0f}, c.tx, c.tz);
        ripples = ripplefield{};
        if (c.rings) {
          ripples.table[0] = ripple{0.0f, 150.0f, 60.0f, 35.0f, 0};
          ripples.table[3] = ripple{-10.0f, 90.0f, 20.0f, 85.0f, 0};
        }
        scenestate.reflect = reflect;
        for (const std::int64_t t : targets_) {
          hwy::SetSupportedTargetsForTest(t);
          ASSERT_TRUE(simdprepare(gatherpass(), u.data(), v.data(), *pass));
          for (const std::uint32_t stride : {1u, 3u, 9u}) {
            simdspacing(*pass, stride);
            for (const std::uint32_t col0 : {0u, stride - 1, stride + 1}) {
              std::vector<color4> out(screenwidth, color4(0.25f, 0.5f, 0.75f));
              std::vector<std::uint32_t> shown(screenwidth, untouched);
              const std::uint32_t count = (screenwidth - 1 - col0) / stride + 1;
              for (std::uint32_t row = 0; row + 1 < screenheight; row += 7) {
                simdtracespan(*pass, row, col0, stride, count, &out[col0], &shown[col0]);
                for (std::uint32_t x = 0; x < screenwidth; ++x) {
                  const bool traced = x >= col0 && (x - col0) % stride == 0;
                  ASSERT_EQ(shown[x], traced ? gfxout::pixel(out[x]) : untouched)
                      << hwy::TargetName(t) << ", every " << stride << " from " << col0 << ": row "
                      << row << ", column " << x;
                }
              }
            }
          }
        }
        hwy::SetSupportedTargetsForTest(0);
      }
    }
}

// A packed copy that no longer matches the texels (they were changed and not
// packed again) would draw the old picture on the vector path alone: the
// sanitizer build stops there, saying so.
TEST_F(simdtest, stalePackedCopyStopsTheSanitizerBuild) {
#ifndef PELLUM_SANITIZE
  GTEST_SKIP() << "checked in the sanitizer build only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  texture.width = 4;
  texture.height = 4096;
  texture.texels.assign(4 * 4096 + 10, texelof(10, 20, 30));
  packtexture(texture);
  ASSERT_FALSE(texture.rgb8.empty());
  scenestate.eye = {0.0f, 30.0f, 0.0f};
  scenestate.view.forward = {0.0f, -0.5f, 1.0f};
  simdpath::setenabled(true);
  render();  // in step: no complaint
  texture.texels[4 * 4095 + 3] = texelof(10, 20, 31);
  EXPECT_DEATH(render(), "packed copy \\(rgb8\\) does not match its texels at texel 16383 ");
  packtexture(texture);  // packed again: drawn
  render();
#endif
}

// ---------------------------------------------------------------- golden scripts

const fs::path goldendir = fs::path(PELLUM_TESTDATA) / "golden";

// Other services with the picture's packed copy dropped at the top of every
// frame, so that the pass reads the loaded picture's 16-byte texels.
class unpackingservices final : public platform::services {
 public:
  explicit unpackingservices(platform::services& inner) : inner_(inner) {}
  void pump() override {
    inner_.pump();
    texture.rgb8.clear();
  }
  bool keydown(int code) override { return inner_.keydown(code); }
  platform::point cursorpos() override { return inner_.cursorpos(); }
  void showcursor(bool show) override { inner_.showcursor(show); }
  std::uint32_t clock() override { return inner_.clock(); }
  bool raisepriority(int& error) override { return inner_.raisepriority(error); }

 private:
  platform::services& inner_;
};

// The frame buffer after every frame of the script `name`, run as
// pellum-replay runs it (demomain, scripted input and clock, in-memory
// display), with the loaded picture packed, as the loader leaves it, or not.
std::vector<frame> replayframes(const std::string& name, bool packed) {
  testsupport::resetdemo();
  testsupport::scratchdir dir;
  fs::copy_file(goldendir / "background.bmp", "background.bmp");
  platform::scriptedservices scripted(replay::readscript(goldendir / (name + ".txt")));
  unpackingservices unpacking(scripted);
  display::memorywindow window;
  std::vector<frame> frames;
  window.onflip([&](const std::vector<std::uint32_t>&) {
    frames.push_back(framebuf);
    EXPECT_EQ(shownfault(), "") << "frame " << frames.size();
    EXPECT_EQ(texture.rgb8.empty(), !packed) << "frame " << frames.size();
  });
  platform::services* previous =
      platform::use(packed ? static_cast<platform::services*>(&scripted) : &unpacking);
  demomain(&window);
  platform::use(previous);
  return frames;
}

TEST_F(simdtest, goldenScriptsDrawTheSameBitsOnEveryTarget) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(goldendir))
    if (e.path().extension() == ".txt") names.push_back(e.path().stem().string());
  ASSERT_FALSE(names.empty());
  // Each script with the picture packed and with its 16-byte texels.
  // Under ThreadSanitizer, many times slower, with the picture packed only.
#ifdef PELLUM_TSAN
  constexpr std::size_t packings = 1;
#else
  constexpr std::size_t packings = 2;
#endif
  for (std::size_t n = 0; n < packings * names.size(); ++n) {
    const std::string& name = names[n / packings];
    const bool packed = n % packings == 0;
    SCOPED_TRACE(name);
    SCOPED_TRACE(packed ? "packed picture" : "16-byte texels");
    std::vector<frame> expected;
    eachpathandcount([&](const char* path) {
      std::vector<frame> frames = replayframes(name, packed);
      if (std::string(path) == "reference") {
        expected = std::move(frames);
        ASSERT_FALSE(expected.empty());
        return;
      }
      ASSERT_EQ(frames.size(), expected.size()) << path;
      for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(firstdifference(expected[i], frames[i]), "") << path << " frame " << i + 1;
    });
  }
}

// ---------------------------------------------------------------- conversion

TEST_F(simdtest, conversionGivesTheSameWordsOnEveryTarget) {
  const std::uint64_t seed = firstseed();
  SCOPED_TRACE("PELLUM_TEST_SEED=" + std::to_string(seed));
  std::mt19937_64 rng(seed);
  // Channels: every 8-bit value's texel and the midpoints between them
  // (ties of the rounding), values that no texel gives, and random bits.
  const float specials[] = {
      0.0f,       -0.0f, 0.5f / 255.0f, 1.5f / 255.0f,  0.5f,       1.0f,
      -1.0f,      2.0f,  1e-45f,        -0.5f / 255.0f, 8421504.0f, 8421505.0f,
      8421506.0f, 3e9f,  -3e9f,         1e30f,          inf,        -inf,
      nan};
  // Channels within [-1, 1], which the kernels take in float lanes: the
  // exact ties ±0.5 (c·255 = ±127.5) and the floats next to them, 1 and
  // the floats below it, texel values times 0.8 (water) and the points
  // between texel values, subnormals and random values.
  const float near[] = {0.5f,
                        -0.5f,
                        std::nextafter(0.5f, 1.0f),
                        std::nextafter(0.5f, 0.0f),
                        std::nextafter(-0.5f, -1.0f),
                        std::nextafter(-0.5f, 0.0f),
                        1.0f,
                        -1.0f,
                        std::nextafter(1.0f, 0.0f),
                        std::nextafter(-1.0f, 0.0f),
                        0.0f,
                        -0.0f,
                        1e-45f,
                        -1e-40f,
                        0x1p-126f};
  std::vector<color4> mixed(screenpixels), inrange(screenpixels);
  const auto channel = [&](std::size_t i) {
    switch (rng() % 4) {
      case 0:
        return static_cast<float>((i % 256) / 255.0);
      case 1:
        return static_cast<float>((i % 255 + 0.5) / 255.0);
      case 2:
        return specials[rng() % std::size(specials)];
      default: {
        const std::uint32_t u = static_cast<std::uint32_t>(rng());
        float f;
        std::memcpy(&f, &u, sizeof f);
        return f;
      }
    }
  };
  // Mostly channels the float lanes settle, so that most vectors take them;
  // now and then a near tie, which sends its vector the slow way.
  const auto unit = [&](std::size_t i) {
    const std::uint64_t pick = rng() % 4096;
    if (pick == 0) return static_cast<float>((i % 255 + 0.5) / 255.0) * (rng() % 2 ? 1.0f : -1.0f);
    if (pick == 1) return near[rng() % std::size(near)];
    if (pick < 2048) return static_cast<float>((i % 256) / 255.0 * 0.8);
    return std::uniform_real_distribution<float>(-1.0f, 1.0f)(rng);
  };
  for (std::size_t i = 0; i < screenpixels; ++i) {
    mixed[i] = color4(channel(i), channel(i + 1), channel(i + 2));
    inrange[i] = color4(unit(i), unit(i + 1), unit(i + 2));
  }
  // A few pixels out of range among the others: their vectors take the slow way.
  for (std::size_t i = 0; i < screenpixels; i += 997)
    inrange[i].g = specials[i % std::size(specials)];

  for (const std::vector<color4>* picture : {&mixed, &inrange}) {
    // A row pitch wider than the picture: the padding must stay as it was.
    std::vector<std::uint32_t> expected;
    eachpath([&](const char* path) {
      std::vector<std::uint32_t> words((screenwidth + 3) * screenheight, 0xA5A5A5A5u);
      gfxout::convert(picture->data(), screenwidth, screenheight, words.data(),
                      static_cast<std::int32_t>((screenwidth + 3) * 4));
      if (std::string(path) == "reference") {
        expected = words;
        return;
      }
      for (std::size_t i = 0; i < words.size(); ++i)
        ASSERT_EQ(words[i], expected[i]) << path << " word " << i;
    });
  }
}

// ---------------------------------------------------------------- reflect

// The water's own colour takes 1 - reflect of the pass that draws it, on
// either path, however reflect changed before.
TEST_F(simdtest, waterWeightFollowsReflect) {
  // One colour all over a wall 8192 high, so that every mirrored ray finds it.
  texture.width = 4;
  texture.height = 4096;
  texture.texels.assign(4 * 4096 + 10, texelof(10, 20, 30));
  scenestate.eye = {0.0f, 30.0f, 0.0f};
  scenestate.view.forward = {0.0f, -0.5f, 1.0f};
  const color4 m = texelof(10, 20, 30);
  for (const float reflect : {0.8f, 0.5f, 0.25f, 0.8f}) {
    scenestate.reflect = reflect;
    const double weight = static_cast<float>(1.0 - static_cast<double>(reflect));
    const color4 water(static_cast<float>(m.r * static_cast<double>(reflect)),
                       static_cast<float>(m.g * static_cast<double>(reflect)),
                       static_cast<float>(m.b * static_cast<double>(reflect) + weight));
    // The ray (0, -0.5, 1) meets the water at (0, 0, 60); the marker is there.
    scenestate.target = {0.0f, 60.0f};
    EXPECT_EQ(trace({0.0f, -0.5f, 1.0f}), water) << "reflect " << reflect;

    eachpath([&](const char* path) {
      scenestate.fullredraw = true;
      scenestate.target = {0.0f, 0.0f};
      render();  // the middle columns lie in the marker's x strip
      bool found = false;
      for (std::size_t i = 0; i < screenpixels - screenwidth && !found; ++i)
        found = framebuf[i].b == water.b && framebuf[i].r == water.r;
      EXPECT_TRUE(found) << path << ": no marked water pixel with reflect " << reflect;
    });
  }
}

}  // namespace
