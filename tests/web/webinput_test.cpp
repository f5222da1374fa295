// The page's key and cursor mapping (web/webservices.h), as the desktop maps
// its own: the keys the demo uses by their virtual-key codes, the cursor to
// picture pixels rounded down, off the canvas included.
#include <gtest/gtest.h>

#include <cstdint>

#include "core/services.h"
#include "web/webservices.h"

namespace {

namespace vk = platform::vk;

TEST(webinput, keysMapToTheDesktopsCodes) {
  struct row {
    const char* key;
    const char* code;
    int want;
  };
  const row rows[] = {
      {"a", "KeyA", vk::a},
      {"A", "KeyA", vk::a},  // with Shift or Caps Lock
      {"q", "KeyA", 'Q'},    // the layout decides: AZERTY's A key types q
      {"f", "KeyF", vk::f},
      {"Escape", "Escape", vk::escape},
      {"7", "Digit7", vk::digit0 + 7},
      {"&", "Digit1", vk::digit0 + 1},  // the digit row typing others (AZERTY, Shift)
      {"F12", "F12", -1},
      {"Enter", "Enter", -1},
      {"é", "Digit2", vk::digit0 + 2},
      {"", "", -1},
  };
  for (const row& r : rows)
    EXPECT_EQ(platform::vkofkey(r.key, r.code), r.want) << r.key << " / " << r.code;
}

TEST(webinput, cursorMapsToPicturePixelsRoundedDown) {
  struct row {
    double client, start, size;
    std::int32_t want;
  };
  // A canvas 640 CSS pixels wide from x = 100: two CSS pixels a picture pixel.
  const row rows[] = {
      {100, 100, 640, 0},      {101.9, 100, 640, 0},     {102, 100, 640, 1},
      {739.9, 100, 640, 319},  {740, 100, 640, 320},                     // past the right edge
      {99, 100, 640, -1},      {0, 100, 640, -50},                       // left of the canvas
      {5e12, 0, 1, INT32_MAX}, {-5e12, 0, 1, INT32_MIN}, {10, 0, 0, 0},  // no canvas to measure
  };
  for (const row& r : rows)
    EXPECT_EQ(platform::topicture(r.client, r.start, r.size, 320), r.want)
        << r.client << " on " << r.start << "+" << r.size;
}

}  // namespace
