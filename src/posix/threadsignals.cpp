#include <pthread.h>

#include <csignal>

#include "core/threadsignals.h"

namespace platform {

void startholdingsignals(void (*start)(void*), void* context) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  // SIGKILL and SIGSTOP cannot be held; the set leaves them out by itself.
  const bool held = ::pthread_sigmask(SIG_BLOCK, &all, &previous) == 0;
  start(context);
  if (held) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace platform
