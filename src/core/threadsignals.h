// Signals and the program's own threads. A signal sent to the process is
// taken by any one of its threads that does not hold it, so the threads the
// program starts for its own work (the raster pass's workers) are started
// holding every signal: those sent to the process then reach the thread
// that runs the frame loop, as in a program of one thread, and its handlers
// and the sections where it holds signals work as written. Each platform's
// library defines it (POSIX; on Windows, and in the page, there is nothing
// to hold: it only calls `start`).
#pragma once

namespace platform {

// Calls start(context) with every signal that can be held held in the
// calling thread, and gives the thread its own set back afterwards: the
// threads start() starts inherit the held set and keep it.
void startholdingsignals(void (*start)(void*), void* context);

}  // namespace platform
