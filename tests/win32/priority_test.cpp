// Raising the thread priority on Windows: the calling thread, and only it,
// ends at THREAD_PRIORITY_HIGHEST.
#include "win32/priority.h"

#include <gtest/gtest.h>

#include <thread>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace {

TEST(win32priority, raisesTheCallingThreadToHighest) {
  int own = 0, main = 0, error = -1;
  bool raised = false;
  std::thread worker([&] {
    raised = platform::raisethreadpriority(error);
    own = ::GetThreadPriority(::GetCurrentThread());
  });
  worker.join();
  main = ::GetThreadPriority(::GetCurrentThread());
  EXPECT_TRUE(raised) << "error " << error;
  EXPECT_EQ(own, THREAD_PRIORITY_HIGHEST);
  EXPECT_EQ(main, THREAD_PRIORITY_NORMAL);
}

}  // namespace
