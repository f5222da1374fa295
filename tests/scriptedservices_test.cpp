#include "headless/scriptedservices.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

using platform::scriptedservices;
using platform::scriptframe;

// Key codes are 0..255; hold() of any other code holds no key at all.
TEST(scriptframe, holdsOnlyTheCodeItIsGiven) {
  struct row {
    int code;
    int held;  // the one key down afterwards, -1: none
  };
  const row rows[] = {
      {0x46, 0x46},
      {0, 0},
      {255, 255},
      {0x146, -1},  // not F
      {256, -1},
      {-1, -1},  // not 255
      {-0xBA, -1},
      {std::numeric_limits<int>::max(), -1},
      {std::numeric_limits<int>::min(), -1},
  };
  for (const row& r : rows) {
    scriptframe frame;
    frame.hold(r.code);
    scriptedservices s({frame});
    s.pump();
    for (int code = -300; code < 600; ++code)
      ASSERT_EQ(s.keydown(code), r.held >= 0 && code == r.held)
          << "hold(" << r.code << "), key " << code;
  }
}

}  // namespace
