// The progress line of a long replay: "frame 120 of 1000, 45.2 frames/s",
// kept on one line of a terminal by rewriting it in place. When the stream
// is not a terminal (a pipe, a file, a CI log) nothing at all is written.
#pragma once

#include <chrono>
#include <cstddef>

namespace replay {

class progress {
 public:
  // Shows progress on the file descriptor `fd` (stderr) if it is a
  // terminal; `total` is the number of frames the script holds.
  progress(int fd, std::size_t total);

  bool shown() const { return on_; }

  // `done` frames are finished. The line is redrawn for the first frame and
  // then at most five times a second.
  void update(std::size_t done);

  // Draws the line a last time and ends it, so that what follows starts on
  // a line of its own.
  void finish();

 private:
  void draw();

  using clock = std::chrono::steady_clock;
  int fd_;
  bool on_;
  std::size_t total_;
  std::size_t done_ = 0;
  clock::time_point start_;
  clock::time_point drawn_;
  bool everdrawn_ = false;
};

}  // namespace replay
