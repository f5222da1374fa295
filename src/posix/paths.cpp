// The program's paths on POSIX: the program file from /proc/self/exe, the
// home directory from HOME or the password database, and directories made
// with mkdir.
#include "core/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace paths {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The running program file; "" where /proc is not mounted.
std::string programfile() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    if (buffer.size() >= 65536) return "";  // no real path is that long
    buffer.resize(buffer.size() * 2);
  }
}

// HOME, else the password database's home directory of this user.
std::string homedir() {
  std::string home = env("HOME");
  if (!home.empty()) return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr)
    home = found->pw_dir;
  return home;
}

bool present(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool writabledir(const std::string& dir) {
  struct stat st;
  return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(dir.c_str(), W_OK | X_OK) == 0;
}

}  // namespace

facts probe() {
  facts f;
  f.exe = programfile();
  f.xdgstatehome = env("XDG_STATE_HOME");
  f.home = homedir();
  f.present = present;
  return f;
}

bool makeprivatedir(const std::string& dir) {
  if (dir.empty()) return false;
  // Each missing directory from the top down; one that is there already,
  // or that another process makes meanwhile, is left as it is.
  for (std::size_t end = dir.find('/', 1);; end = dir.find('/', end + 1)) {
    const std::string part = dir.substr(0, end);
    if (!part.empty() && part.back() != '/' && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return false;
    if (end == std::string::npos) break;
  }
  return writabledir(dir);
}

}  // namespace paths
