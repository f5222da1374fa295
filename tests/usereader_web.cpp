// The tests read pictures with the web build's reader, as its programs do.
#include "core/bitmapreader.h"
#include "web/webpicture.h"

namespace {

const bool readerinstalled = [] {
  platform::usebitmapreader(platform::webreadpicture);
  return true;
}();

}  // namespace
