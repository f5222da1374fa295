/*
 * Runs backgroundloader's reads on one worker thread while the frame loop calls request, finish
 * and busy. The mutex guards wanted_, reading_, done_ and stopping_; abandon_ is atomic so reads
 * can poll it unlocked. The worker takes wanted_, reads without the lock, then publishes to done_
 * unless abandoned.
 */
#include "demo/backgroundloader.h"

#include <utility>

backgroundloader::~backgroundloader() {
  stop();
}

void backgroundloader::request(std::string filename) {
  std::optional<outcome> stale;
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    wanted_ = std::move(filename);
    if (reading_) abandon_ = true;
    // The untaken result is moved out here so it is destroyed when this function returns, after
    // the lock is released.
    stale = std::move(done_);
    done_.reset();
    if (!worker_.joinable()) worker_ = std::thread(&backgroundloader::work, this);
  }
  wake_.notify_one();
  // A picture finished for an older request is freed here, outside the lock.
}

bool backgroundloader::finish(texturemap& tex, std::string& filename) {
  std::optional<outcome> got;
  {
    const std::lock_guard lock(mutex_);
    got = std::move(done_);
    done_.reset();
  }
  if (!got) return false;
  if (got->result.status != platform::bitmapstatus::ok) {
    logrefusal(got->filename.c_str(), got->result);
    return false;
  }
  if (got->tex.width == 0) return false;
  std::swap(tex, got->tex);
  // The old picture goes as soon as the new one is in place.
  freetexture(got->tex);
  filename = std::move(got->filename);
  return true;
}

bool backgroundloader::busy() const {
  const std::lock_guard lock(mutex_);
  return wanted_.has_value() || reading_ || done_.has_value();
}

void backgroundloader::stop() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
    abandon_ = true;
    wanted_.reset();
  }
  wake_.notify_one();
  if (worker_.joinable()) worker_.join();
  // This runs after the join, so no worker thread can still be writing done_.
  done_.reset();
}

void backgroundloader::work() {
  // Reads on this thread poll abandon_ until the registration is cleared after the loop.
  platform::abandonreadswhen(&abandon_);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || wanted_.has_value(); });
    if (stopping_) break;
    outcome got;
    got.filename = std::move(*wanted_);
    wanted_.reset();
    // Cleared under the lock before reading, so an abandon meant for an earlier request cannot cut
    // this one short.
    abandon_ = false;
    reading_ = true;
    lock.unlock();
    got.result = readbackground(got.filename.c_str(), got.tex);
    lock.lock();
    reading_ = false;
    if (abandon_ || stopping_) {
      // A newer request, or the end, came while this one was read.
      lock.unlock();
      // The unwanted result is discarded with the lock released, so request and finish do not wait
      // on it.
      got = outcome{};
      lock.lock();
      continue;
    }
    done_ = std::move(got);
  }
  lock.unlock();
  platform::abandonreadswhen(nullptr);
  if (threadend_ != nullptr) threadend_();
}
