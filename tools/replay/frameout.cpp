// The parts of the frame output that are the same on every system: names
// and the check of the output directory. Writing the files is in
// frameout_posix.cpp and frameout_win32.cpp.
#include "frameout.h"

#include <cstdio>

namespace replay {
namespace {

// Temporary frame files are ".frame-00001.png.XXXXXX": hidden, and never
// taken for a frame.
constexpr std::string_view tempprefix = ".frame-";

}  // namespace

std::string framename(std::size_t number) {
  char name[40];
  std::snprintf(name, sizeof name, "frame-%05zu.png", number);
  return name;
}

bool runfile(std::string_view name) {
  const bool frame = name.size() > 10 && name.starts_with("frame-") && name.ends_with(".png");
  return frame || name.starts_with(tempprefix);
}

std::string preparedir(const std::filesystem::path& dir) {
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    if (std::filesystem::exists(dir, ec)) return "exists and is not a directory";
    std::filesystem::create_directories(dir, ec);
    if (ec) return "cannot be created: " + ec.message();
  }

  // Frames of an earlier run would stand beside this run's with nothing to
  // tell them apart, so such a directory is refused rather than mixed. The
  // name shown is the first frame, or else the first temporary file.
  std::string frame, temp;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return "cannot be read: " + ec.message();
  for (; it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!runfile(name)) continue;
    std::string& first = name.starts_with(tempprefix) ? temp : frame;
    if (first.empty() || name < first) first = name;
  }
  if (ec) return "cannot be read: " + ec.message();
  if (!frame.empty() || !temp.empty())
    return "holds frames of an earlier run (" + (frame.empty() ? temp : frame) +
           "); remove them or choose another directory";

  // Permissions alone do not tell (a read-only file system, or root), so
  // write a file there and take it away again.
  return probewrite(dir);
}

}  // namespace replay
