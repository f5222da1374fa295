/*
 * Times frames from the input pump to the unlock after conversion: timedservices::pump starts the
 * timer, timedwindow::unlock stops it, and meanms averages the summed spans.
 */
#include "frametimer.h"

namespace replay {

void frametimer::start() {
  started_ = clock::now();
  open_ = true;
}

void frametimer::stop() {
  // An unlock with no pump before it is not timed or counted.
  if (!open_) return;
  total_ += clock::now() - started_;
  open_ = false;
  ++frames_;
}

double frametimer::meanms() const {
  if (frames_ == 0) return 0.0;
  return std::chrono::duration<double, std::milli>(total_).count() / static_cast<double>(frames_);
}

void timedservices::pump() {
  timer_.start();
  inner_.pump();
}

bool timedservices::keydown(int code) {
  if (ending_ && code == platform::vk::escape) return true;
  return inner_.keydown(code);
}

void timedwindow::unlock() {
  inner_.unlock();
  timer_.stop();
}

}  // namespace replay
