#include "core/paths.h"

#include <filesystem>

#include "core/errorlog.h"

#ifndef PELLUM_DATA_FROM_BIN
#define PELLUM_DATA_FROM_BIN "../share/pellum"
#endif

namespace paths {
namespace {

namespace fs = std::filesystem;

// XDG base directories must be absolute paths; a relative one is to be
// ignored as if unset.
bool absolute(const std::string& path) {
  return !path.empty() && path.front() == '/';
}

// The state directory the log goes under: $XDG_STATE_HOME, else
// ~/.local/state; "" when neither is known.
std::string statehome(const facts& f) {
  if (absolute(f.xdgstatehome)) return f.xdgstatehome;
  if (absolute(f.home)) return (fs::path(f.home) / ".local/state").string();
  return "";
}

}  // namespace

placement place(const facts& f) {
  placement p;
  p.picture = picturename;
  p.log = logfilename;
  if (!absolute(f.exe) || f.datafrombin.empty() || !f.present) return p;

  // Installed: the default picture is where the install puts it.
  const fs::path datadir = (fs::path(f.exe).parent_path() / f.datafrombin).lexically_normal();
  const std::string installedpicture = (datadir / picturename).string();
  if (!f.present(installedpicture)) return p;
  p.installed = true;

  // A picture in the working directory still comes first, as from the
  // source tree.
  if (!f.present(picturename)) p.picture = installedpicture;

  const std::string state = statehome(f);
  if (!state.empty()) {
    p.logdir = (fs::path(state) / "pellum").lexically_normal().string();
    if (p.logdir.size() > 1 && p.logdir.back() == '/') p.logdir.pop_back();
    p.log = p.logdir + "/" + logfilename;
  }
  return p;
}

placement settle() {
  facts f = probe();
  f.datafrombin = PELLUM_DATA_FROM_BIN;
  placement p = place(f);
  if (!p.logdir.empty() && !makeprivatedir(p.logdir)) {
    p.logdir.clear();
    p.log = logfilename;
  }
  logto(p.log);
  return p;
}

}  // namespace paths
