// Raising the calling thread's scheduling priority on Linux.
#pragma once

namespace platform {

// Lowers the calling thread's nice value by 2, the step a "highest normal"
// thread priority stands above normal. On failure returns false with errno's
// value in `error` (EACCES without the right to raise priority).
bool raisethreadpriority(int& error);

}  // namespace platform
