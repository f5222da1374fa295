// Screenshot files on POSIX: the user-dirs file read as the log file is
// opened (never blocking, regular files only, checked on the opened
// descriptor) and at most 64 KiB of it, the file made with open(O_CREAT |
// O_EXCL | O_NOFOLLOW). The rules for the folder and the name are plain C++
// and live here too, in the one library that uses them.
#include "core/screenshot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

namespace screenshot {
namespace {

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

bool isdir(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A real user-dirs.dirs holds a few hundred bytes. A longer file is not
// read in part (the line that counts may lie past the cut): it is passed
// over whole, as one that is no plain file is.
constexpr std::size_t maxuserdirs = 65536;

const char* kindof(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a fifo";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no plain file";
}

// Reads the file `path` into `text`. A fifo or a device bearing the name,
// or a link to one, must neither block F12 (O_NONBLOCK) nor be read without
// end (/dev/zero): only a regular file, as fstat says of the opened
// descriptor, of at most maxuserdirs bytes is read. Returns "" when the file
// was read or is missing, else why it was not read.
std::string readuserdirs(const std::string& path, std::string& text) {
  text.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? "" : std::strerror(errno);
  std::string problem;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    problem = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    problem = std::string(kindof(st.st_mode)) + ", not a regular file";
  } else if (st.st_size > static_cast<off_t>(maxuserdirs)) {
    problem = "longer than " + std::to_string(maxuserdirs) + " bytes";
  } else {
    // One byte more than allowed tells a file that grew meanwhile.
    char buffer[4096];
    while (text.size() <= maxuserdirs) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) problem = std::strerror(errno);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (problem.empty() && text.size() > maxuserdirs)
      problem = "longer than " + std::to_string(maxuserdirs) + " bytes";
  }
  ::close(fd);
  if (!problem.empty()) text.clear();
  return problem;
}

// The pictures folder, or "" for the working directory; `problem` says why
// user-dirs.dirs, though there, was not read.
std::string folder(std::string& problem) {
  const std::string home = env("HOME");
  std::string config = env("XDG_CONFIG_HOME");
  if (!config.starts_with('/')) {
    if (home.empty()) return "";
    config = home + "/.config";
  }
  const std::string path = config + "/user-dirs.dirs";
  std::string text;
  if (const std::string why = readuserdirs(path, text); !why.empty()) {
    problem = path + ": " + why;
    return "";
  }
  const std::string dir = picturesdir(text, home);
  return !dir.empty() && isdir(dir) ? dir : "";
}

}  // namespace

std::string picturesdir(const std::string& userdirs, const std::string& home) {
  std::istringstream lines(userdirs);
  std::string line, found;
  // The last line that sets it counts, as for a shell that sources the file.
  while (std::getline(lines, line)) {
    std::size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] == '#') continue;
    const std::string key = "XDG_PICTURES_DIR=\"";
    if (line.compare(at, key.size(), key) != 0) continue;
    at += key.size();
    const std::size_t end = line.find('"', at);
    if (end == std::string::npos) continue;
    std::string value = line.substr(at, end - at);
    if (value.starts_with("$HOME")) {
      const std::string rest = value.substr(5);
      if (!rest.empty() && rest[0] != '/') continue;  // $HOMEX is no path under $HOME
      if (home.empty()) continue;
      value = home + rest;
    } else if (!value.starts_with('/')) {
      continue;
    }
    // A folder turned off is set to the home directory itself.
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    std::string bare = home;
    while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
    found = value == bare ? "" : value;
  }
  return found;
}

std::string filename(const std::tm& local, int number) {
  char name[64];
  std::size_t n = std::strftime(name, sizeof name, "pellum-%Y%m%d-%H%M%S", &local);
  if (number > 0)
    n += static_cast<std::size_t>(std::snprintf(name + n, sizeof name - n, "-%d", number));
  return std::string(name, n) + ".png";
}

newfile createin(const std::string& dir, const std::tm& local) {
  newfile f;
  // More than a thousand shots in one second are not taken.
  for (int number = 0; number < 1000; ++number) {
    const std::string name = filename(local, number);
    const std::string path = dir.empty() ? name : dir + "/" + name;
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) {
      f.error = path + ": " + std::strerror(errno);
      return f;
    }
    f.stream = ::fdopen(fd, "wb");
    if (f.stream == nullptr) {
      f.error = path + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return f;
    }
    f.path = path;
    return f;
  }
  f.error = "no free name for " + filename(local, 0) + " in " + (dir.empty() ? "." : dir);
  return f;
}

newfile create() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::string problem;
  const std::string dir = folder(problem);
  newfile f = createin(dir, local);
  f.userdirsproblem = problem;
  return f;
}

}  // namespace screenshot
