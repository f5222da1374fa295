/*
 * Keeps one process-wide reader pointer that readbitmap() forwards to, and a per-thread abandon
 * flag that readabandoned() polls. takeverdict() copies a header check's claimed size and refusal
 * into a reader's result.
 */
#include "core/bitmapreader.h"

#include <algorithm>
#include <cstdint>

namespace platform {
namespace {

bitmapreader installed = nullptr;
// Each reading thread names its own flag. A thread that never calls abandonreadswhen() keeps
// nullptr and is never abandoned.
thread_local const std::atomic<bool>* abandonflag = nullptr;

}  // namespace

bool takeverdict(const headerverdict& verdict, bitmapresult& result, const std::string& prefix) {
  if (verdict.sizeknown) {
    result.width =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(verdict.header.width, UINT32_MAX));
    result.height =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(verdict.header.height, UINT32_MAX));
  }
  if (verdict.status == bitmapstatus::ok) return true;
  result.status = verdict.status;
  result.detail = prefix + verdict.detail;
  return false;
}

bitmapreader usebitmapreader(bitmapreader reader) {
  const bitmapreader previous = installed;
  installed = reader;
  return previous;
}

bitmapresult readbitmap(const char* filename, rgbimage& out) {
  // Cleared before anything else, so `out` is already empty when no reader is installed.
  out = rgbimage{};
  if (installed == nullptr) {
    bitmapresult result;
    result.detail = "no picture reader installed";
    return result;
  }
  return installed(filename, out);
}

void abandonreadswhen(const std::atomic<bool>* flag) {
  abandonflag = flag;
}

bool readabandoned() {
  return abandonflag != nullptr && abandonflag->load(std::memory_order_relaxed);
}

}  // namespace platform
