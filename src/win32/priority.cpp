#include "win32/priority.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace platform {

bool raisethreadpriority(int& error) {
  if (!::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_HIGHEST)) {
    error = static_cast<int>(::GetLastError());
    return false;
  }
  return true;
}

}  // namespace platform
