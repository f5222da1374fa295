// Timing the frames of a replay: the work from the input pump that starts a
// frame to the unlock after its conversion (tracing and conversion, but not
// what happens to the picture after the flip).
//
// timedservices and timedwindow wrap the scripted input and the in-memory
// display, forward every call, and take the two time stamps on the way.
#pragma once

#include <chrono>
#include <cstddef>

#include "core/services.h"
#include "core/window.h"

namespace replay {

class frametimer {
 public:
  void start();
  // Ends the frame started last; does nothing when none is open.
  void stop();

  std::size_t frames() const { return frames_; }
  // Mean milliseconds per timed frame; 0 with none.
  double meanms() const;

 private:
  using clock = std::chrono::steady_clock;
  clock::time_point started_;
  bool open_ = false;
  std::size_t frames_ = 0;
  clock::duration total_{};
};

class timedservices final : public platform::services {
 public:
  timedservices(platform::services& inner, frametimer& timer) : inner_(inner), timer_(timer) {}

  // From now on Escape reads as held, so the frame loop ends before its next frame.
  void endrun() { ending_ = true; }

  void pump() override;
  bool keydown(int code) override;
  platform::point cursorpos() override { return inner_.cursorpos(); }
  void showcursor(bool show) override { inner_.showcursor(show); }
  std::uint32_t clock() override { return inner_.clock(); }
  bool raisepriority(int& error) override { return inner_.raisepriority(error); }

 private:
  platform::services& inner_;
  frametimer& timer_;
  bool ending_ = false;
};

class timedwindow final : public display::window {
 public:
  timedwindow(display::window& inner, frametimer& timer) : inner_(inner), timer_(timer) {}

  bool createprimary(std::uint32_t width, std::uint32_t height) override {
    return inner_.createprimary(width, height);
  }
  bool attachback() override { return inner_.attachback(); }
  void destroy() override { inner_.destroy(); }
  bool lock(std::uint32_t*& bits, std::int32_t& pitch) override { return inner_.lock(bits, pitch); }
  void unlock() override;
  void flip() override { inner_.flip(); }
  display::drawcontext* getdc() override { return inner_.getdc(); }
  void releasedc(display::drawcontext* dc) override { inner_.releasedc(dc); }

 private:
  display::window& inner_;
  frametimer& timer_;
};

}  // namespace replay
