// Writing the shown frames of a replay as numbered PNG files in a directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace replay {

// "frame-00001.png" for frame 1: 1-based, at least five digits.
std::string framename(std::size_t number);

// Makes `dir` (parents included) unless it exists, and checks that a file can
// be written in it. Returns "" when it is ready, else why it is not.
std::string preparedir(const std::filesystem::path& dir);

class frameout {
 public:
  explicit frameout(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Writes the next frame. On failure returns false and error() says why.
  bool write(const std::vector<std::uint32_t>& picture, std::uint32_t width, std::uint32_t height);

  std::size_t written() const { return written_; }
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path dir_;
  std::size_t written_ = 0;
  std::string error_;
};

}  // namespace replay
