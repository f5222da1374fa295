// The log file on POSIX: opened with O_NOFOLLOW and O_NONBLOCK, made with
// mode 0644, and used only when fstat says the opened file is a regular one.
#include "core/logfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace logfile {
namespace {

// Opens `name` for writing, never through a symbolic link (O_NOFOLLOW), and
// only if it is a plain file: a fifo or a device bearing its name must neither
// block the demo (O_NONBLOCK) nor be written to. Returns -1 otherwise.
// A new log is made with mode 0644 (less if the umask says so): never
// writable by others, even with a umask of 0 or in a folder anybody may
// write into.
int openlog(const char* name, int flags) {
  const int fd =
      ::open(name, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | flags, 0644);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

void append(const char* name, std::string_view record) {
  const int fd = openlog(name, O_APPEND | O_CREAT);
  if (fd < 0) return;  // silently dropped, as every log failure is
  for (std::size_t done = 0; done < record.size();) {
    const ssize_t n = ::write(fd, record.data() + done, record.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void removeorempty(const char* name) {
  if (std::remove(name) == 0 || errno == ENOENT) return;
  // It cannot be removed: empty it instead, so that it still holds this
  // run's records alone.
  const int fd = openlog(name, 0);
  if (fd < 0) return;
  const int emptied = ::ftruncate(fd, 0);  // a failure is ignored, as the remove's is
  static_cast<void>(emptied);
  ::close(fd);
}

}  // namespace logfile
