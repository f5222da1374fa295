// The program's paths on Windows. The Windows programs are unpacked from a zip
// and started from their own folder, so they are never treated as installed:
// the picture and the log stay in the working directory, as they always have.
#include "core/paths.h"

#include <windows.h>

namespace paths {

facts probe() {
  facts f;
  // No program file: the installed-program rule never applies here.
  f.present = [](const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  return f;
}

bool makeprivatedir(const std::string& dir) {
  if (dir.empty()) return false;
  if (!CreateDirectoryA(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
    return false;
  const DWORD attributes = GetFileAttributesA(dir.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace paths
