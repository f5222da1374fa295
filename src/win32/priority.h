// Raising the calling thread's scheduling priority on Windows.
#pragma once

namespace platform {

// Raises the calling thread to THREAD_PRIORITY_HIGHEST (two steps above
// normal) with SetThreadPriority. On failure returns false with
// GetLastError()'s value in `error`.
bool raisethreadpriority(int& error);

}  // namespace platform
