#include "progress.h"

#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten/em_asm.h>
#endif

#include <cerrno>
#include <cstdio>

namespace replay {
namespace {

// Emscripten's file system calls its standard streams terminals whatever
// they are; under node the real answer is node's.
bool terminal(int fd) {
#ifdef __EMSCRIPTEN__
  return EM_ASM_INT({ return require('tty').isatty($0) ? 1 : 0; }, fd) == 1;
#else
  return ::isatty(fd) == 1;
#endif
}

}  // namespace

progress::progress(int fd, std::size_t total)
    : fd_(fd), on_(terminal(fd)), total_(total), start_(clock::now()) {}

void progress::update(std::size_t done) {
  done_ = done;
  if (!on_) return;
  const clock::time_point now = clock::now();
  if (everdrawn_ && now - drawn_ < std::chrono::milliseconds(200)) return;
  drawn_ = now;
  draw();
}

void progress::finish() {
  if (!on_ || !everdrawn_) return;
  draw();
  const char end = '\n';
  while (::write(fd_, &end, 1) < 0 && errno == EINTR) {
  }
}

void progress::draw() {
  everdrawn_ = true;
  const double seconds = std::chrono::duration<double>(clock::now() - start_).count();
  char line[128];
  int n = 0;
  if (seconds > 0 && done_ > 0) {
    n = std::snprintf(line, sizeof line, "\rframe %zu of %zu, %.1f frames/s\033[K", done_, total_,
                      static_cast<double>(done_) / seconds);
  } else {
    n = std::snprintf(line, sizeof line, "\rframe %zu of %zu\033[K", done_, total_);
  }
  // The line is a courtesy: a terminal that cannot take it loses nothing.
  std::size_t at = 0;
  while (n > 0 && at < static_cast<std::size_t>(n)) {
    const ssize_t w = ::write(fd_, line + at, static_cast<std::size_t>(n) - at);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      on_ = false;
      return;
    }
    at += static_cast<std::size_t>(w);
  }
}

}  // namespace replay
