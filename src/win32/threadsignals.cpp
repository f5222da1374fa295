// Windows gives a console event its own thread and raises a C signal only in
// the thread that calls raise(): no thread of the program's takes a signal
// meant for another, so there is nothing to hold.
#include "core/threadsignals.h"

namespace platform {

void startholdingsignals(void (*start)(void*), void* context) {
  start(context);
}

}  // namespace platform
