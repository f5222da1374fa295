/*
 * Reads and sets the scheduling priority of the calling thread only, through SetThreadPriority and
 * GetThreadPriority.
 */
#include "win32/priority.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "core/threadpriority.h"

namespace platform {

bool raisethreadpriority(int& error) {
  if (!::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
    error = static_cast<int>(::GetLastError());
    return false;
  }
  return true;
}

int threadpriority() {
  const int level = ::GetThreadPriority(::GetCurrentThread());
  // A failed read is reported as normal priority, so callers never get the error value as a level.
  return level == THREAD_PRIORITY_ERROR_RETURN ? THREAD_PRIORITY_NORMAL : level;
}

bool setthreadpriority(int level) {
  return ::SetThreadPriority(::GetCurrentThread(), level) != 0;
}

}  // namespace platform
