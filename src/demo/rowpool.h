// A pool of worker threads, made once, that shares out the rows of a raster
// pass. The thread that runs a pass works on it too, so a pool of n threads
// has n - 1 workers. The rows are dealt out in interleaved bands, the same
// ones to the same thread every pass, so that a thread finds the frame's
// lines it wrote last time in its own cache; a thread that has drawn its own
// takes the rows the others have not yet started, so one that draws cheap
// rows draws more of them: the work is balanced, not the row count. Each row is
// one job; which thread draws it changes nothing in what it writes.
//
// Between passes a worker spins for a short while (the next frame's pass
// usually comes within it) and then sleeps on the pass counter, so an idle
// demo leaves its cores alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

class rowpool {
 public:
  // `threads` in all, the caller's included (0 is taken as 1: no workers),
  // or fewer where the build or the system starts no more (threads() says).
  // The workers run at the priority of the thread that makes the pool.
  explicit rowpool(unsigned threads);
  // Ends and joins the workers; no pass may be running.
  ~rowpool();
  rowpool(const rowpool&) = delete;
  rowpool& operator=(const rowpool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(workers_.size()) + 1; }

  // Calls job(row) once for each row in [0, rows), on the workers and the
  // calling thread, and returns when every call has returned. One pass at a
  // time: only one thread may call run.
  template <class F>
  void run(std::uint32_t rows, F&& job) {
    using body = std::remove_reference_t<F>;
    run(
        rows, +[](void* context, std::uint32_t row) { (*static_cast<body*>(context))(row); }, &job);
  }
  void run(std::uint32_t rows, void (*job)(void*, std::uint32_t), void* context);

 private:
  void work(int priority, unsigned self);
  std::uint32_t waitchange(const std::atomic<std::uint32_t>& value, std::uint32_t old,
                           std::condition_variable& changed);
  // Wakes the threads asleep on `changed` after its counter has changed.
  void wake(std::condition_variable& changed);
  // Draws thread `self`'s rows, then takes the other threads' rows left,
  // until there are none.
  void take(unsigned self);

  // The pass: written by the running thread before it bumps `pass_`, read by
  // the workers after they see the bump.
  std::uint32_t rows_ = 0;
  void (*job_)(void*, std::uint32_t) = nullptr;
  void* context_ = nullptr;
  bool stopping_ = false;

  alignas(64) std::atomic<std::uint32_t> pass_{0};  // bumped to start a pass (or to end)
  // The rows are dealt out in bands of `band` rows, band j to thread j mod
  // threads(), the caller being thread 0; shares_[t].next counts the rows
  // of thread t's taken so far, by it or by a thread that has run out of
  // its own. (The counter stays in its owner's cache until others come to
  // take from it, at the pass's end.)
  static constexpr std::uint32_t band = 4;
  struct alignas(64) share {
    std::atomic<std::uint32_t> next{0};
  };
  std::unique_ptr<share[]> shares_;
  alignas(64) std::atomic<std::uint32_t> busy_{0};  // workers not yet done with the pass
  // Where a thread that has waited long sleeps: the workers on passchanged_,
  // the running thread on busychanged_.
  std::mutex sleep_;
  std::condition_variable passchanged_;
  std::condition_variable busychanged_;
  std::vector<std::thread> workers_;  // joined by the destructor
};
