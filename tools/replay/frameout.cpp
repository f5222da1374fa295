#include "frameout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "pngwrite.h"

namespace replay {

std::string framename(std::size_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%05zu.png", number);
  return name;
}

std::string preparedir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (std::filesystem::exists(dir, ec)) return "exists and is not a directory";
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot be created: " + ec.message();
  }
  // Permissions alone do not tell (a read-only file system, or root), so
  // write a file there and take it away again.
  const std::filesystem::path probe =
      dir / (".pellum-replay-probe-" + std::to_string(static_cast<long>(::getpid())));
  std::FILE* f = std::fopen(probe.c_str(), "wbx");
  if (f == nullptr) return std::string("cannot be written: ") + std::strerror(errno);
  std::fclose(f);
  std::filesystem::remove(probe, ec);
  return "";
}

bool frameout::write(const std::vector<std::uint32_t>& picture, std::uint32_t width,
                     std::uint32_t height) {
  const std::filesystem::path file = dir_ / framename(written_ + 1);
  std::string reason;
  if (picture.size() != std::size_t{width} * height) {
    error_ = "cannot write " + file.string() + ": the picture is not " + std::to_string(width) +
             "x" + std::to_string(height);
    return false;
  }
  if (!writepng(file.string(), picture.data(), width, height, reason)) {
    error_ = "cannot write " + file.string() + ": " + reason;
    return false;
  }
  ++written_;
  return true;
}

}  // namespace replay
