// Scripted input and clock: each frame of a run is given in advance as a
// clock reading, a cursor position and the set of keys held down.
//
// pump() steps to the next frame; every read until the next pump sees that
// frame's values. Reads made before the first pump see the first frame's
// clock. Past the last frame every key test reports Escape held, so the frame
// loop ends.
#pragma once

#include <bitset>
#include <cstdint>
#include <vector>

#include "core/services.h"

namespace platform {

struct scriptframe {
  std::uint32_t clock = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::bitset<256> keys;  // by virtual-key code, 0 to 255

  // Holds the key `code` down in this frame. A code outside 0..255 names no
  // key and holds nothing (keydown reports such a code up, always).
  scriptframe& hold(int code) {
    if (code >= 0 && code < static_cast<int>(keys.size())) keys.set(static_cast<std::size_t>(code));
    return *this;
  }
};

class scriptedservices final : public services {
 public:
  explicit scriptedservices(std::vector<scriptframe> frames);

  void pump() override;
  bool keydown(int code) override;
  point cursorpos() override;
  void showcursor(bool show) override;
  std::uint32_t clock() override;
  bool raisepriority(int& error) override;

  // Makes raisepriority fail with this error code (0: succeed).
  int priorityerror = 0;

  // What the loop did with the cursor, for tests.
  int hides = 0;
  int shows = 0;
  bool cursorvisible = true;
  // Frames stepped into so far (pumps that found a frame).
  std::size_t pumped() const { return next_; }

 private:
  const scriptframe* current() const;

  std::vector<scriptframe> frames_;
  std::size_t next_ = 0;  // frames_[next_ - 1] is current after a pump
  bool ended_ = false;
};

}  // namespace platform
