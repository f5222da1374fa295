#include "testsupport.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "demo/raster.h"
#include "demo/ripples.h"
#include "demo/scene.h"
#include "demo/texture.h"

namespace testsupport {

scratchdir::scratchdir() : previous_(std::filesystem::current_path()) {
  std::string pattern = (std::filesystem::temp_directory_path() / "pellum-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  std::filesystem::current_path(path_);
}

scratchdir::~scratchdir() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
  std::filesystem::remove_all(path_, ec);
}

void resetdemo() {
  scenestate = scene{};
  ripples = ripplefield{};
  framebuf.fill(color4{});
  freetexture(texture);
}

std::string readfile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace testsupport
