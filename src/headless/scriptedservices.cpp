/*
 * Replays a list of scripted frames: pump advances the current frame, and the reads report that
 * frame's keys, cursor and clock, or their ended and not-yet-started defaults.
 */
#include "headless/scriptedservices.h"

namespace platform {

scriptedservices::scriptedservices(std::vector<scriptframe> frames) : frames_(std::move(frames)) {}

const scriptframe* scriptedservices::current() const {
  if (ended_ || next_ == 0) return nullptr;
  return &frames_[next_ - 1];
}

void scriptedservices::pump() {
  if (next_ < frames_.size()) {
    ++next_;
  } else {
    ended_ = true;
  }
}

bool scriptedservices::keydown(int code) {
  if (ended_) return code == vk::escape;
  const scriptframe* f = current();
  return f != nullptr && code >= 0 && code < 256 && f->keys.test(static_cast<std::size_t>(code));
}

point scriptedservices::cursorpos() {
  const scriptframe* f = current();
  if (f == nullptr) return {};
  return {f->x, f->y};
}

void scriptedservices::showcursor(bool show) {
  (show ? shows : hides) += 1;
  cursorvisible = show;
}

std::uint32_t scriptedservices::clock() {
  if (const scriptframe* f = current()) return f->clock;
  // With no current frame, a read before the first pump gives the first frame's clock, and a read
  // after the end gives the last frame's clock.
  if (!frames_.empty()) return next_ == 0 ? frames_.front().clock : frames_.back().clock;
  return 0;
}

bool scriptedservices::raisepriority(int& error) {
  if (priorityerror == 0) return true;
  error = priorityerror;
  return false;
}

}  // namespace platform
