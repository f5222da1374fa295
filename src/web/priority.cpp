// A browser tab's thread has no scheduling priority to read or give: the
// page's build draws on its one thread, which runs as the browser runs it.
#include "core/threadpriority.h"

namespace platform {

int threadpriority() {
  return 0;
}

bool setthreadpriority(int) {
  return true;
}

}  // namespace platform
