#include "posix/priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

bool raisethreadpriority(int& error) {
  // On Linux the nice value is per thread when addressed by thread id.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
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

}  // namespace platform
