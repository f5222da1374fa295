// The scheduling priority of the calling thread, as the operating system
// layer gives it: what a worker thread copies from the thread that made it,
// so that the raster pass's workers run at the frame loop's priority. Each
// platform's library defines these (the POSIX one on Linux, the Win32 one on
// Windows).
#pragma once

namespace platform {

// The calling thread's priority: its nice value on Linux, its
// GetThreadPriority level on Windows.
int threadpriority();

// Gives the calling thread the priority `level` (a value threadpriority()
// returned); false when the system refuses it.
bool setthreadpriority(int level);

}  // namespace platform
