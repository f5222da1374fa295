#include "core/bitmapreader.h"

namespace platform {
namespace {

bitmapreader installed = nullptr;

}  // namespace

bitmapreader usebitmapreader(bitmapreader reader) {
  const bitmapreader previous = installed;
  installed = reader;
  return previous;
}

bitmapresult readbitmap(const char* filename, rgbimage& out) {
  out = rgbimage{};
  if (installed == nullptr) {
    bitmapresult result;
    result.detail = "no picture reader installed";
    return result;
  }
  return installed(filename, out);
}

}  // namespace platform
