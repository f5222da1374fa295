#include "headless/memorywindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using display::memorywindow;

// The back buffer is handed out as 32-bit pixel rows `pitch` bytes apart, so a
// pitch must be a whole number of pixels and hold a full row; any other is
// refused when the back buffer is made.
TEST(memorywindow, backBufferPitchMustHoldARowOfWholePixels) {
  struct row {
    std::uint32_t width;
    std::int32_t pitch;  // as asked for
    std::int32_t used;   // the pitch the back buffer gets, 0: refused
  };
  const row rows[] = {
      {320, 0, 1280},  // 0 asks for width * 4
      {320, 1280, 1280},
      {320, 1284, 1284},
      {320, 1300, 1300},
      {1, 4, 4},
      {320, 1276, 0},  // narrower than a row
      {320, 4, 0},
      {320, 1281, 0},  // not a whole number of pixels
      {320, 1282, 0},
      {320, 1283, 0},
      {320, 1301, 0},
      {320, -1280, 0},
      {320, std::numeric_limits<std::int32_t>::min(), 0},
      {0x40000000u, 0, 0},  // width * 4 does not fit a pitch
      {0x20000000u, 0, 0},
  };
  for (const row& r : rows) {
    memorywindow window(r.pitch);
    ASSERT_TRUE(window.createprimary(r.width, 3));
    std::uint32_t* bits = nullptr;
    std::int32_t pitch = 0;
    if (r.used == 0) {
      const bool made = window.attachback();
      EXPECT_FALSE(made) << r.width << " " << r.pitch;
      if (made) continue;
      EXPECT_FALSE(window.lock(bits, pitch)) << r.width << " " << r.pitch;
      EXPECT_EQ(window.getdc(), nullptr) << r.width << " " << r.pitch;
      window.flip();
      EXPECT_EQ(window.flips, 0) << r.width << " " << r.pitch;
      continue;
    }
    ASSERT_TRUE(window.attachback()) << r.width << " " << r.pitch;
    EXPECT_EQ(window.pitch(), r.used);
    ASSERT_TRUE(window.lock(bits, pitch));
    EXPECT_EQ(pitch, r.used);
    // Each row starts `pitch` bytes after the one before.
    const std::size_t words = static_cast<std::size_t>(pitch) / 4;
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < r.width; ++x) bits[y * words + x] = (y << 16) | x;
    window.unlock();
    window.flip();
    const std::vector<std::uint32_t>& shown = window.shown();
    ASSERT_EQ(shown.size(), std::size_t{r.width} * 3);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < r.width; ++x)
        ASSERT_EQ(shown[y * r.width + x], (y << 16) | x) << r.pitch << ": " << x << "," << y;
  }
}

}  // namespace
