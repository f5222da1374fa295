#include "posix/priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "core/threadpriority.h"

namespace platform {

namespace {

// On Linux the nice value is per thread when addressed by thread id.
id_t thistid() {
  return static_cast<id_t>(syscall(SYS_gettid));
}

}  // namespace

bool raisethreadpriority(int& error) {
  const id_t tid = thistid();
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) {
    error = errno;
    return false;
  }
  if (setpriority(PRIO_PROCESS, tid, current - 2) != 0) {
    error = errno;
    return false;
  }
  return true;
}

int threadpriority() {
  // -1 is a valid nice value; a failure (which the calling thread's own id
  // cannot give) reads as the default, 0.
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, thistid());
  return current == -1 && errno != 0 ? 0 : current;
}

bool setthreadpriority(int level) {
  const id_t tid = thistid();
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == level && errno == 0) return true;
  return setpriority(PRIO_PROCESS, tid, level) == 0;
}

}  // namespace platform
