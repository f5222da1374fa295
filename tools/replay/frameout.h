// Writing the shown frames of a replay as numbered PNG files in a directory.
//
// Each frame is written to a temporary file of its own in the directory,
// created new (O_EXCL on POSIX, CREATE_NEW on Windows, so no link is
// followed), and renamed to its frame name once it is whole. A frame file is
// therefore never seen half written, and a link standing under a frame's
// name is replaced, never written through. With removepartialonsignal(),
// SIGINT, SIGTERM and SIGHUP (on Windows: Ctrl+C, Ctrl+Break and closing the
// console) take the temporary file being written away before the process
// ends of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace replay {

// "frame-00001.png" for frame 1: 1-based, at least five digits.
std::string framename(std::size_t number);

// True for a name that a run leaves in its directory: a frame file
// ("frame-*.png") or a temporary one (".frame-*"), whole or not.
bool runfile(std::string_view name);

// Makes `dir` (parents included) unless it exists, refuses it when it holds
// files of an earlier run (runfile), and checks that a file can be written
// in it. Returns "" when it is ready, else why it is not.
std::string preparedir(const std::filesystem::path& dir);

// Checks that a file can be created in `dir` by making one and taking it
// away again; "" if it can, else why not. Each system's part defines it.
std::string probewrite(const std::filesystem::path& dir);

// Catches SIGINT, SIGTERM and SIGHUP (those not ignored): the handler removes
// the temporary file of the frame being written, if any, and the signal then
// ends the process as it would have without the handler.
void removepartialonsignal();

class frameout {
 public:
  explicit frameout(std::filesystem::path dir);
  ~frameout();
  frameout(const frameout&) = delete;
  frameout& operator=(const frameout&) = delete;

  // Writes the next frame. On failure returns false and error() says why.
  bool write(const std::vector<std::uint32_t>& picture, std::uint32_t width, std::uint32_t height);

  std::size_t written() const { return written_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path dir_;
#ifndef _WIN32
  int dirfd_ = -1;  // dir_, opened once so that every name is taken in the same directory
  int direrrno_ = 0;
#endif
  std::uint64_t seed_;  // for the temporary names
  std::size_t written_ = 0;
  std::string error_;
};

}  // namespace replay
