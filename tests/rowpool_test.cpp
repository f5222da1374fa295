// The raster pass's thread pool: every row once per pass at any thread count,
// a slow row holding up no other, the workers at their maker's priority and
// holding every signal, and pools made and joined many times over.
#include "demo/rowpool.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <pthread.h>

#include <csignal>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "core/threadcount.h"
#include "core/threadpriority.h"

namespace {

TEST(rowpool, everyRowOncePerPassAtAnyThreadCount) {
  for (const unsigned threads : {0u, 1u, 2u, 3u, 7u, 16u}) {
    rowpool pool(threads);
    EXPECT_EQ(pool.threads(), threads == 0 ? 1u : threads);
    for (const std::uint32_t rows : {0u, 1u, 5u, 239u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(rows) + " rows");
      std::vector<std::atomic<int>> calls(rows);
      constexpr int passes = 40;
      for (int pass = 0; pass < passes; ++pass)
        pool.run(rows, [&](std::uint32_t row) { calls[row].fetch_add(1); });
      for (std::uint32_t row = 0; row < rows; ++row) ASSERT_EQ(calls[row].load(), passes) << row;
    }
  }
}

// Rows are taken one at a time, and a thread that has drawn its own band
// takes the others' rows left: while the first row is still being drawn the
// other threads draw all the rest, its band's included.
TEST(rowpool, aSlowRowHoldsUpNoOther) {
  for (const unsigned threads : {2u, 3u, 7u}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    rowpool pool(threads);
    constexpr std::uint32_t rows = 100;
    std::atomic<std::uint32_t> done{0};
    std::atomic<bool> waitedout{false};
    pool.run(rows, [&](std::uint32_t row) {
      if (row == 0) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (done.load() != rows - 1) {
          if (std::chrono::steady_clock::now() > limit) {
            waitedout = true;
            break;
          }
          std::this_thread::yield();
        }
      }
      done.fetch_add(1);
    });
    EXPECT_FALSE(waitedout.load()) << "the other rows waited for row 0";
    EXPECT_EQ(done.load(), rows);
  }
}

TEST(rowpool, workersRunAtTheirMakersPriority) {
  // On a thread of its own, so that the test's thread keeps its priority: a
  // lower one (a higher nice value) can be taken without privileges.
  std::vector<int> seen;
  int maker = 0;
  bool lowered = false;
  std::thread([&] {
    maker = platform::threadpriority();
#ifndef _WIN32
    lowered = platform::setthreadpriority(maker + 3);
#else
    lowered = platform::setthreadpriority(-1);  // THREAD_PRIORITY_BELOW_NORMAL
#endif
    maker = platform::threadpriority();
    rowpool pool(4);
    std::vector<int> levels(64);
    pool.run(64, [&](std::uint32_t row) { levels[row] = platform::threadpriority(); });
    seen = levels;
  }).join();
  ASSERT_TRUE(lowered);
  for (const int level : seen) EXPECT_EQ(level, maker);
}

#ifndef _WIN32
// A signal sent to the process goes to a thread that does not hold it; the
// frame loop's thread holds the end signals while it names a file its
// handler must remove, so a worker that took one there would leave the file
// behind. The workers hold every signal; the thread that made the pool
// keeps its own set.
TEST(rowpool, workersHoldEverySignalAndTheirMakerKeepsItsOwn) {
  const auto held = [](int sig) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    return sigismember(&now, sig) == 1;
  };
  ASSERT_FALSE(held(SIGTERM));
  rowpool pool(4);
  const std::thread::id maker = std::this_thread::get_id();
  std::atomic<int> workerrows{0};
  std::atomic<int> unheld{0};
  // Enough rows, each slow enough, that the workers draw some of them.
  pool.run(64, [&](std::uint32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (std::this_thread::get_id() == maker) return;
    workerrows.fetch_add(1);
    for (const int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGPIPE})
      if (!held(sig)) unheld.fetch_add(1);
  });
  EXPECT_GT(workerrows.load(), 0);
  EXPECT_EQ(unheld.load(), 0);
  EXPECT_FALSE(held(SIGTERM));
  EXPECT_FALSE(held(SIGINT));
}
#endif

TEST(rowpool, madeAndJoinedManyTimes) {
  std::atomic<std::uint32_t> total{0};
  for (int i = 0; i < 200; ++i) {
    rowpool pool(1 + static_cast<unsigned>(i % 5));
    if (i % 3 != 0) pool.run(10, [&](std::uint32_t) { total.fetch_add(1); });
  }
  EXPECT_EQ(total.load(), 10u * 133u);
}

TEST(threadcount, countsAreDigitsFromOneToTheMost) {
  struct parsecase {
    const char* text;
    unsigned count;  // 0: not a count
  };
  const parsecase cases[] = {
      {"1", 1},   {"2", 2},    {"16", 16}, {"256", 256}, {"007", 7},  {"0", 0},
      {"257", 0}, {"1000", 0}, {"", 0},    {"-1", 0},    {"+2", 0},   {" 2", 0},
      {"2 ", 0},  {"2x", 0},   {"x", 0},   {"1e2", 0},   {"0x10", 0},
  };
  for (const parsecase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(threadcount::parse(c.text).value_or(0), c.count);
  }
  EXPECT_GE(threadcount::cores(), 1u);
  threadcount::set(5);
  EXPECT_EQ(threadcount::chosen(), 5u);
  threadcount::set(0);
}

}  // namespace
