/*
 * Tests gfxout, which turns frames of color4 channels into 0x00RRGGBB words and writes them into a
 * window's back buffer, using a headless memorywindow whose failure switches and counters (opens,
 * locks, flips, destroys) show what gfxout did to it. A test calls gfxout::init on a window, then
 * some mix of lock/unlock, copy or show, getdc/releasedc and flip, and finally release.
 * closeatexit runs release before the local window is destroyed. The fixture keeps a scratchdir
 * per test, and the log file is read afterwards to check which failures were recorded. The span
 * test runs the vector path and the reference path by toggling simdpath, and restores the setting
 * at the end.
 */
#include "core/gfxout.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "core/errorlog.h"
#include "core/simdpath.h"
#include "core/textdraw.h"
#include "headless/memorywindow.h"
#include "testsupport.h"

namespace {

using display::memorywindow;
using testsupport::readfile;

// channel scales by 255 and rounds half to even without clamping, as the rows show: 0.5 gives
// 127.5 and then 128, 1.5 gives 382.5 and then 382, and 2.5 gives 637.5 and then 638.
TEST(gfxoutconvert, channelsRoundToNearestEven) {
  struct row {
    float c;
    std::uint32_t expected;
  };
  const row rows[] = {
      {0.0f, 0},
      {1.0f, 255},
      {0.5f, 128},  // 127.5
      {128.0f / 255.0f, 128},
      {1.5f, 382},  // 382.5: the tie goes to the even neighbour (unclamped)
      {2.5f, 638},  // 637.5
      // 0.5/255 as a float: the double product 0.50000003 rounds to 1. Rounding
      // the product to single precision first would give exactly 0.5, then 0.
      {std::bit_cast<float>(0x3b008081u), 1},
  };
  for (const row& r : rows) EXPECT_EQ(gfxout::channel(r.c), r.expected) << r.c;
  // pixel puts red in bits 16..23, green in 8..15 and blue in 0..7, so (1, 0.5, 0) gives FF, 80,
  // 00, which is 0x00FF8000.
  EXPECT_EQ(gfxout::pixel(color4(1.0f, 0.5f, 0.0f)), 0x00FF8000u);
  color4 noweight(0.0f, 1.0f, 0.0f);
  noweight.w = 12345;  // w is not read
  EXPECT_EQ(gfxout::pixel(noweight), 0x0000FF00u);
}

class gfxouttest : public ::testing::Test {
 protected:
  testsupport::scratchdir dir;
};

// Closes the display before the window it was opened on goes away.
struct closeatexit {
  ~closeatexit() { gfxout::release(); }
};

// Every pixel word of a 320x240 back buffer with rows 1300 bytes apart is
// want(x, y), and the 20 bytes of padding after each row are still 0xAB.
template <class F>
void expectsurface(std::span<const std::uint8_t> back, F want) {
  // A pitch of 1300 is 1280 bytes of pixels (320 * 4) plus 20 bytes of padding per row; memcpy
  // reads each word without assuming it is aligned.
  for (std::size_t y = 0; y < 240; ++y) {
    for (std::size_t x = 0; x < 320; ++x) {
      std::uint32_t word;
      std::memcpy(&word, &back[y * 1300 + x * 4], 4);
      ASSERT_EQ(word, want(x, y)) << x << "," << y;
    }
    for (std::size_t b = 1280; b < 1300; ++b) ASSERT_EQ(back[y * 1300 + b], 0xAB) << y;
  }
}

TEST_F(gfxouttest, copyHonoursAWidePitchAndLeavesThePaddingAlone) {
  memorywindow window(1300);
  const closeatexit close;
  gfxout::init(&window, 320, 240);
  ASSERT_TRUE(window.open());

  std::uint32_t* bits = nullptr;
  std::int32_t pitch = 0;
  ASSERT_TRUE(gfxout::lock(bits, pitch));
  EXPECT_EQ(pitch, 1300);
  // Filling the whole buffer with 0xAB, padding included, makes any byte that copy writes outside
  // the pixels show up in expectsurface.
  std::memset(bits, 0xAB, static_cast<std::size_t>(pitch) * 240);
  gfxout::unlock();

  std::vector<color4> frame(320 * 240, color4(0.0f, 0.0f, 1.0f));
  frame[5 * 320 + 7] = color4(1.0f, 0.5f, 0.0f);
  // The all-blue frame (0, 0, 1) converts to 0x000000FF everywhere except the one orange pixel.
  gfxout::copy(frame.data());

  const std::span<const std::uint8_t> back = window.backbuffer();
  expectsurface(back, [](std::size_t x, std::size_t y) {
    return (y == 5 && x == 7) ? 0x00FF8000u : 0x000000FFu;
  });
  // Bytes in memory: blue, green, red, 0.
  EXPECT_EQ(back[5 * 1300 + 7 * 4 + 0], 0x00);
  EXPECT_EQ(back[5 * 1300 + 7 * 4 + 1], 0x80);
  EXPECT_EQ(back[5 * 1300 + 7 * 4 + 2], 0xFF);
  EXPECT_EQ(back[5 * 1300 + 7 * 4 + 3], 0x00);
  // copy has to unlock the surface before it returns.
  EXPECT_FALSE(window.locked);
  EXPECT_EQ(readfile(logfilename), "");
}

TEST_F(gfxouttest, showCopiesTheWordsRowByRowAndLeavesThePaddingAlone) {
  memorywindow window(1300);
  const closeatexit close;
  gfxout::init(&window, 320, 240);
  std::uint32_t* bits = nullptr;
  std::int32_t pitch = 0;
  ASSERT_TRUE(gfxout::lock(bits, pitch));
  std::memset(bits, 0xAB, static_cast<std::size_t>(pitch) * 240);
  gfxout::unlock();

  std::vector<std::uint32_t> words(320 * 240);
  for (std::size_t i = 0; i < words.size(); ++i)
    words[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0x00FFFFFFu;
  gfxout::show(words.data());

  expectsurface(window.backbuffer(),
                [&](std::size_t x, std::size_t y) { return words[y * 320 + x]; });
  EXPECT_FALSE(window.locked);
  EXPECT_EQ(readfile(logfilename), "");
}

// Spaced pixels converted in place, on the vector path and the reference:
// every stride the interlaced pass uses, counts around the kernel's chunks,
// channels out of range and not a number among them; the words between are
// not touched.
TEST(gfxoutconvert, spansGivePixelsBitsAndTouchNothingBetween) {
  // The special values are 0 and 1, a tie, values below 0 and above 1, huge values of both signs,
  // a NaN, and the value that only rounds correctly when the product is kept in double precision.
  const float specials[] = {0.0f,
                            1.0f,
                            0.5f,
                            -0.25f,
                            3.0f,
                            1e10f,
                            -1e10f,
                            std::bit_cast<float>(0x7fc00000u),
                            std::bit_cast<float>(0x3b008081u)};
  std::vector<color4> src(320 * 9);
  for (std::size_t i = 0; i < src.size(); ++i) {
    const float t = static_cast<float>(i % 997) / 996.0f;
    src[i] = color4(t, 1.0f - t, t * t);
    if (i % 13 == 0) src[i].g = specials[i % std::size(specials)];
  }
  const bool wasenabled = simdpath::enabled();
  for (const bool fast : {false, true}) {
    simdpath::setenabled(fast);
    for (const std::size_t stride : {1u, 2u, 3u, 7u, 9u}) {
      for (const std::size_t count : {0u, 1u, 15u, 64u, 65u, 200u, 320u}) {
        SCOPED_TRACE(simdpath::name() + std::string(" stride ") + std::to_string(stride) +
                     " count " + std::to_string(count));
        std::vector<std::uint32_t> dst(src.size(), 0xA5A5A5A5u);
        // Both pointers start at offset 1, so word 0 must stay untouched. Words are read and
        // written at 1, 1+stride, and so on; for example stride 3 with count 2 writes dst[1] and
        // dst[4].
        gfxout::convertspan(src.data() + 1, stride, count, dst.data() + 1);
        for (std::size_t i = 0; i < dst.size(); ++i) {
          // A word counts as converted only if its offset past 1 is a multiple of stride and its
          // index in the span is below count.
          const bool converted = i >= 1 && (i - 1) % stride == 0 && (i - 1) / stride < count;
          ASSERT_EQ(dst[i], converted ? gfxout::pixel(src[i]) : 0xA5A5A5A5u) << i;
        }
      }
    }
  }
  simdpath::setenabled(wasenabled);
}

TEST_F(gfxouttest, failedSurfacesAreLoggedAndLeftAlone) {
  struct row {
    bool failprimary, failback;
    const char* record;
  };
  const row rows[] = {
      {true, false, "CreateSurface failed"},
      {false, true, "GetAttachedSurface failed"},
  };
  for (const row& r : rows) {
    // Each row starts with no log, so the check sees only that row's records.
    std::filesystem::remove(logfilename);
    memorywindow window;
    window.failprimary = r.failprimary;
    window.failback = r.failback;
    gfxout::init(&window, 320, 240);
    EXPECT_FALSE(window.open()) << r.record;

    std::vector<color4> frame(320 * 240);
    // When the window did not open, copy, flip and getdc do nothing: there are no locks and no
    // flips, getdc returns null, and calling release twice is fine.
    gfxout::copy(frame.data());
    gfxout::flip();
    EXPECT_EQ(gfxout::getdc(), nullptr);
    EXPECT_EQ(window.locks, 0);
    EXPECT_EQ(window.flips, 0);
    gfxout::release();
    gfxout::release();

    EXPECT_TRUE(testsupport::logholds(readfile(logfilename), {{"err", r.record, "gfxout.cpp"}}));
  }
}

TEST_F(gfxouttest, failedLockSkipsTheFrameButStillFlipsAndLogsEachTime) {
  memorywindow window;
  const closeatexit close;
  gfxout::init(&window, 320, 240);
  // Every lock fails from here on, including the ones made by show on the second round.
  window.faillock = true;
  std::vector<color4> frame(320 * 240, color4(1.0f, 1.0f, 1.0f));
  const std::vector<std::uint32_t> words(320 * 240, 0x00FFFFFFu);
  for (int i = 0; i < 3; ++i) {
    // The converted frame's copy fails the same way.
    if (i == 1) {
      gfxout::show(words.data());
    } else {
      gfxout::copy(frame.data());
    }
    gfxout::flip();
  }
  // flip still runs each time; the shown picture stays all zero because nothing reached the back
  // buffer.
  EXPECT_EQ(window.flips, 3);
  EXPECT_EQ(window.shown(), std::vector<std::uint32_t>(320 * 240, 0u));
  const testsupport::record failed{"err", "Lock failed in gfxout::copy", "gfxout.cpp"};
  EXPECT_TRUE(testsupport::logholds(readfile(logfilename), {failed, failed, failed}));
}

TEST_F(gfxouttest, releaseIsSafeTwiceAndReopens) {
  // Calling release before any init has no visible effect.
  gfxout::release();  // nothing open yet
  memorywindow window;
  const closeatexit close;
  gfxout::init(&window, 320, 240);
  EXPECT_EQ(gfxout::width(), 320u);
  gfxout::release();
  gfxout::release();
  // Two releases close the window only once.
  EXPECT_EQ(window.destroys, 1);
  EXPECT_FALSE(window.open());
  gfxout::init(&window, 320, 240);
  EXPECT_TRUE(window.open());
  // A second init opens the same window again.
  EXPECT_EQ(window.opens, 2);
}

TEST_F(gfxouttest, drawingContextWritesTheTextBoxBeforeTheFlip) {
  memorywindow window;
  const closeatexit close;
  gfxout::init(&window, 320, 240);
  std::vector<color4> frame(320 * 240, color4(0.0f, 0.0f, 1.0f));
  gfxout::copy(frame.data());
  display::drawcontext* dc = gfxout::getdc();
  ASSERT_NE(dc, nullptr);
  dc->textout(0, 0, "fps=42");
  gfxout::releasedc(dc);
  gfxout::flip();

  const std::vector<std::uint32_t>& shown = window.shown();
  const int boxw = display::textboxwidth(6);
  int white = 0, black = 0;
  // The box covers textboxheight rows by textboxwidth(6) columns, enough for "fps=42"; every pixel
  // in it must be white or black.
  for (int y = 0; y < display::textboxheight; ++y)
    for (int x = 0; x < boxw; ++x) {
      const std::uint32_t p = shown[static_cast<std::size_t>(y) * 320 + x];
      white += p == 0x00FFFFFFu;
      black += p == 0x00000000u;
      ASSERT_TRUE(p == 0x00FFFFFFu || p == 0) << x << "," << y;  // opaque box
    }
  EXPECT_GT(black, 20);  // glyphs were drawn
  EXPECT_GT(white, black);
  // The pixel just below the box and the one just right of it still hold the frame's blue.
  EXPECT_EQ(shown[static_cast<std::size_t>(display::textboxheight) * 320],
            0x000000FFu);                                         // below it
  EXPECT_EQ(shown[static_cast<std::size_t>(boxw)], 0x000000FFu);  // right of it
}

}  // namespace
