#include "core/simdpath.h"

#include <cstdlib>
#include <cstring>

// The best SIMD target the processor has, asked of Google Highway here rather
// than of the demo's kernels: the frame conversion below the demo follows the
// switch too. This file is compiled for the same targets as every other
// kernel file (the same compiler flags, Highway's default target list), so
// HWY_DYNAMIC_DISPATCH picks the target the kernels run on.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "core/simdpath.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace simdpath {
namespace HWY_NAMESPACE {

// The scalar emulation has no kernels: the reference runs there.
const char* TargetName() {
#if HWY_TARGET == HWY_EMU128 || HWY_TARGET == HWY_SCALAR
  return nullptr;
#else
  return hwy::TargetName(HWY_TARGET);
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace simdpath
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace simdpath {

HWY_EXPORT(TargetName);

namespace {

bool fromenvironment() {
  const char* choice = std::getenv("PELLUM_TRACER");
  if (choice != nullptr && std::strcmp(choice, "reference") == 0) return false;
  return target() != nullptr;
}

bool& state() {
  static bool on = fromenvironment();
  return on;
}

}  // namespace

const char* target() {
  return HWY_DYNAMIC_DISPATCH(TargetName)();
}

bool enabled() {
  return state();
}

void setenabled(bool on) {
  state() = on && target() != nullptr;
}

const char* name() {
  return enabled() ? target() : "reference";
}

}  // namespace simdpath

#endif  // HWY_ONCE
