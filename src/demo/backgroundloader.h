// Reading a dropped picture beside the frame loop.
//
// The frame loop asks for a file with request() and, between two frames,
// takes what came of it with finish(); it never waits for the reading. One
// worker thread, made at the first request, reads the file, decodes it and
// builds its texels into a texture of its own. A newer request replaces an
// older one: one not yet begun is dropped, one being read is abandoned (the
// readers and the texel conversion look at the abandon flag as they go, see
// platform::abandonreadswhen), and a picture finished but not yet taken is
// let go. So at most one picture is read at a time, and the frame loop only
// ever gets the one last asked for.
//
// The worker touches nothing of the demo's and writes no log record: the
// new texture is swapped into the wall, and the records written, on the
// frame loop's thread, so the tracer never sees half a picture and the log
// keeps the order of what the frames show.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "core/bitmapreader.h"
#include "demo/texture.h"

class backgroundloader {
 public:
  // `threadend`, when given, is called on the worker thread as it ends: the
  // place to free what the platform's decoders keep per thread.
  explicit backgroundloader(void (*threadend)() = nullptr) : threadend_(threadend) {}
  ~backgroundloader();  // stop()
  backgroundloader(const backgroundloader&) = delete;
  backgroundloader& operator=(const backgroundloader&) = delete;

  // Asks for the picture in `filename`, in place of any asked for before.
  void request(std::string filename);

  // When a read has finished since the last call: puts its picture in place
  // of `tex`, frees the old one at once, sets `filename` to the file read and
  // returns true; or, for a file that gave no picture, logs why as
  // loadbackground does and leaves `tex` as it was. Otherwise does nothing.
  // Returns whether `tex` changed.
  bool finish(texturemap& tex, std::string& filename);

  // Whether a request is waiting, being read, or finished and not yet taken.
  bool busy() const;

  // Abandons the read in progress, if any, and ends the worker; the later
  // requests are ignored. Returns once the worker has ended.
  void stop();

 private:
  struct outcome {
    std::string filename;
    platform::bitmapresult result;
    texturemap tex;
  };

  void work();

  void (*const threadend_)();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::thread worker_;
  // Set when the read in progress is no longer wanted; the worker's reads
  // look at it.
  std::atomic<bool> abandon_{false};
  bool stopping_ = false;
  bool reading_ = false;
  std::optional<std::string> wanted_;  // asked for, not yet begun
  std::optional<outcome> done_;        // finished, not yet taken
};
