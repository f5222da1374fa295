#include "demo/errorlog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

// Opens the log for writing, never through a symbolic link (O_NOFOLLOW), and
// only if it is a plain file: a fifo or a device bearing its name must neither
// block the demo (O_NONBLOCK) nor be written to. Returns -1 otherwise.
int openlog(int flags) {
  const int fd = ::open(logfilename, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | flags, 0666);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void append(const char* format, const char* message, unsigned line, const char* file) {
  const int fd = openlog(O_APPEND | O_CREAT);
  if (fd < 0) return;  // silently dropped, as every log failure is

  // The whole record in one write, so that it lands in one piece.
  const int size = std::snprintf(nullptr, 0, format, message, line, file);
  if (size > 0) {
    std::string record(static_cast<std::size_t>(size) + 1, '\0');
    std::snprintf(record.data(), record.size(), format, message, line, file);
    record.pop_back();
    for (std::size_t done = 0; done < record.size();) {
      const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
}

}  // namespace

void logerr(const char* message, unsigned line, const char* file) {
  append("\nerr: %s (l.%u, %s)", message, line, file);
}

void logmsg(const char* message, unsigned line, const char* file) {
  append("\nmss: %s (l.%u, %s)", message, line, file);
}

void logdelete() {
  if (std::remove(logfilename) == 0 || errno == ENOENT) return;
  // It cannot be removed (its directory may be read-only): empty it instead,
  // so that it still holds this run's records alone.
  const int fd = openlog(0);
  if (fd < 0) return;
  const int emptied = ::ftruncate(fd, 0);  // a failure is ignored, as the remove's is
  static_cast<void>(emptied);
  ::close(fd);
}
