// Helpers shared by the tests: a scratch working directory and a clean slate
// for the demo's static state.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// Makes a fresh empty directory and makes it the working directory for the
// lifetime of the object; the old working directory comes back afterwards.
class scratchdir {
 public:
  scratchdir();
  ~scratchdir();
  scratchdir(const scratchdir&) = delete;
  scratchdir& operator=(const scratchdir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Puts scenestate, ripples, framebuf and texture back to their program-start values.
void resetdemo();

// The whole contents of a file ("" if it cannot be read).
std::string readfile(const std::filesystem::path& path);

}  // namespace testsupport
