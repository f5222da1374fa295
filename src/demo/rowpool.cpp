#include "demo/rowpool.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

#include "core/threadcount.h"
#include "core/threadpriority.h"
#include "core/threadsignals.h"

namespace {

// How long a thread keeps looking at a counter before it sleeps on it:
// longer than the gap between the passes of frames drawn back to back (the
// copy to the display, the input), far shorter than a frame at a display's
// rate. The clock is read, and the core offered to other threads, once every
// `spinstep` looks.
constexpr auto spinfor = std::chrono::microseconds(100);
constexpr int spinstep = 32;

// A hint to the processor that this is a spin loop.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

// Waits until `value` differs from `old` and returns the new value: spins,
// then sleeps on `changed`. (Not std::atomic::wait: libstdc++ 12 can miss a
// wake-up there on systems without futexes, Windows among them.)
std::uint32_t rowpool::waitchange(const std::atomic<std::uint32_t>& value, std::uint32_t old,
                                  std::condition_variable& changed) {
  const auto until = std::chrono::steady_clock::now() + spinfor;
  do {
    for (int i = 0; i < spinstep; ++i) {
      const std::uint32_t now = value.load(std::memory_order_acquire);
      if (now != old) return now;
      relax();
    }
    // On a machine with more threads than free cores, the thread this one
    // waits for may need this core: let it run.
    std::this_thread::yield();
  } while (std::chrono::steady_clock::now() < until);
  std::unique_lock lock(sleep_);
  changed.wait(lock, [&] { return value.load(std::memory_order_acquire) != old; });
  return value.load(std::memory_order_acquire);
}

void rowpool::wake(std::condition_variable& changed) {
  // A thread about to sleep checks the counter holding the lock, so once the
  // lock has been taken and let go after the change, it either saw the
  // change or is asleep and hears this.
  { const std::lock_guard lock(sleep_); }
  changed.notify_all();
}

rowpool::rowpool(unsigned threads) {
  threads = std::min(threads, threadcount::buildlimit);
  const int priority = platform::threadpriority();
  if (threads > 1) workers_.reserve(threads - 1);
  // Every thread's band counter before any worker starts (a thread the
  // system refuses leaves one unused).
  shares_ = std::make_unique<share[]>(std::max(threads, 1u));
  struct starting {
    rowpool* pool;
    unsigned threads;
    int priority;
  } how{this, threads, priority};
  // The workers hold every signal, from their first instruction: a signal
  // sent to the process goes to the frame loop's thread, whose handlers and
  // held sections are written for it.
  platform::startholdingsignals(
      +[](void* context) {
        const starting& s = *static_cast<const starting*>(context);
        for (unsigned i = 1; i < s.threads; ++i) {
          // A thread the system will not start (a process or user limit)
          // leaves the pool with the workers it has: the pass is the same
          // with fewer.
          try {
            rowpool* pool = s.pool;
            const int priority = s.priority;
            pool->workers_.emplace_back([pool, priority, i] { pool->work(priority, i); });
          } catch (const std::system_error&) {
            break;
          }
        }
      },
      &how);
}

rowpool::~rowpool() {
  if (workers_.empty()) return;
  stopping_ = true;
  pass_.fetch_add(1, std::memory_order_release);
  wake(passchanged_);
  for (std::thread& worker : workers_) worker.join();
}

void rowpool::run(std::uint32_t rows, void (*job)(void*, std::uint32_t), void* context) {
  if (workers_.empty()) {
    for (std::uint32_t row = 0; row < rows; ++row) job(context, row);
    return;
  }
  rows_ = rows;
  job_ = job;
  context_ = context;
  for (unsigned t = 0; t < threads(); ++t) shares_[t].next.store(0, std::memory_order_relaxed);
  busy_.store(static_cast<std::uint32_t>(workers_.size()), std::memory_order_relaxed);
  pass_.fetch_add(1, std::memory_order_release);
  wake(passchanged_);

  take(0);

  // The workers' rows are done once each has counted itself out.
  for (std::uint32_t left = busy_.load(std::memory_order_acquire); left != 0;
       left = busy_.load(std::memory_order_acquire))
    waitchange(busy_, left, busychanged_);
}

void rowpool::take(unsigned self) {
  // The thread's own rows first, then those of the others' not yet taken,
  // one row at a time: a slow row holds up none behind it in its band.
  const unsigned threads = this->threads();
  for (unsigned k = 0; k < threads; ++k) {
    const unsigned owner = (self + k) % threads;
    std::atomic<std::uint32_t>& next = shares_[owner].next;
    for (;;) {
      // The owner's n-th row: row n mod band of its (n / band)-th band.
      const std::uint32_t n = next.fetch_add(1, std::memory_order_relaxed);
      const std::uint32_t row = (owner + n / band * threads) * band + n % band;
      if (row >= rows_) break;
      job_(context_, row);
    }
  }
}

void rowpool::work(int priority, unsigned self) {
  // A new thread starts at the system's default priority on some systems
  // (Windows): it takes its maker's, the frame loop's.
  platform::setthreadpriority(priority);
  // The pool was made with the counter at 0; a pass may have been started
  // before this thread ran.
  std::uint32_t seen = 0;
  for (;;) {
    seen = waitchange(pass_, seen, passchanged_);
    if (stopping_) return;
    take(self);
    if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) wake(busychanged_);
  }
}
