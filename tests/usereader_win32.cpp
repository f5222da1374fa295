// The tests read pictures with GDI's LoadImageA, as the Windows programs do.
#include "core/bitmapreader.h"
#include "win32/win32bitmap.h"

namespace {

const bool readerinstalled = [] {
  platform::usebitmapreader(platform::win32readbitmap);
  return true;
}();

}  // namespace
