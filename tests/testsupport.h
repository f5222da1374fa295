// Helpers shared by the tests: a scratch working directory and a clean slate
// for the demo's static state.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Puts scenestate, ripples, framebuf (and shownbuf) and texture back to their program-start values.
void resetdemo();

// The whole contents of a file ("" if it cannot be read).
std::string readfile(const std::filesystem::path& path);

// True if `log` is exactly the given records, in order, each written as
// "\nKIND: MESSAGE (l.LINE, PATH)" by a call site whose PATH ends in FILE.
struct record {
  std::string kind;  // "err" or "mss"
  std::string message;
  std::string file;  // e.g. "demomain.cpp"
};
::testing::AssertionResult logholds(const std::string& log, const std::vector<record>& expected);

}  // namespace testsupport
