// The page's build starts no threads of its own and takes no signals.
#include "core/threadsignals.h"

namespace platform {

void startholdingsignals(void (*start)(void*), void* context) {
  start(context);
}

}  // namespace platform
