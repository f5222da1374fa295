/*
 * Provides the tests' shared helpers. scratchdir makes a uniquely named empty directory under the
 * temp path and makes it the working directory; its destructor switches back and deletes the tree.
 * logholds walks the log with one byte cursor and needs each expected record to start exactly
 * where the previous one ended.
 */
#include "testsupport.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"

namespace testsupport {

#ifdef _WIN32

scratchdir::scratchdir() : previous_(std::filesystem::current_path()) {
  // A name nobody holds: create_directory is false for one that exists.
  static unsigned serial = 0;
  const auto base = std::filesystem::temp_directory_path() /
                    ("pellum-test-" + std::to_string(::GetCurrentProcessId()) + "-");
  // Tries at most 1000 names; the rising serial keeps names apart when the tick count repeats.
  for (int attempt = 0; path_.empty(); ++attempt) {
    if (attempt == 1000) throw std::runtime_error("no free scratch directory name");
    const auto candidate =
        base.string() + std::to_string(::GetTickCount64()) + "-" + std::to_string(++serial);
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  std::filesystem::current_path(path_);
}

#else

scratchdir::scratchdir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellum-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs the string's own mutable buffer.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

#endif

scratchdir::~scratchdir() {
  // The error_code overloads keep the destructor from throwing.
  std::error_code ec;
  // Leaves the scratch directory before removing it, since it is still the working directory.
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void resetdemo() {
  scenestate = scene{};
  ripples = ripplefield{};
  framebuf.fill(color4{});
  shownbuf.fill(0);
  freetexture(texture);
}

std::string readfile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

::testing::AssertionResult logholds(const std::string& log, const std::vector<record>& expected) {
  std::size_t at = 0;
  for (const record& r : expected) {
    // For {"err","bad","demomain.cpp"} and the log "\nerr: bad (l.12, src/demomain.cpp)", the head
    // matches, the digits are "12", the tail ends the log, and the check succeeds.
    const std::string head = "\n" + r.kind + ": " + r.message + " (l.";
    if (log.compare(at, head.size(), head) != 0)
      return ::testing::AssertionFailure()
             << "no record \"" << head.substr(1) << "\" at byte " << at << " of log:\n"
             << log;
    at += head.size();
    const std::size_t digits = log.find_first_not_of("0123456789", at);
    if (digits == at || digits == std::string::npos || log.compare(digits, 2, ", ") != 0)
      return ::testing::AssertionFailure() << "bad line number in record at byte " << at << ":\n"
                                           << log;
    const std::string tail = r.file + ")";
    const std::size_t end = log.find(tail, digits);
    // The file name must come before the next newline, so it cannot match a later record.
    if (end == std::string::npos || log.find('\n', digits) < end)
      return ::testing::AssertionFailure() << "record does not name " << r.file << ":\n" << log;
    at = end + tail.size();
  }
  // Any text left after the last expected record fails the check.
  if (at != log.size())
    return ::testing::AssertionFailure() << "more in the log than expected:\n" << log;
  return ::testing::AssertionSuccess();
}

}  // namespace testsupport
