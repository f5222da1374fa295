#include "core/simdpath.h"

#include <cstdlib>
#include <cstring>

#include "demo/tracer_simd.h"

namespace simdpath {
namespace {

bool fromenvironment() {
  const char* choice = std::getenv("PELLUM_TRACER");
  if (choice != nullptr && std::strcmp(choice, "reference") == 0) return false;
  return simdtarget() != nullptr;
}

bool& state() {
  static bool on = fromenvironment();
  return on;
}

}  // namespace

bool enabled() {
  return state();
}

void setenabled(bool on) {
  state() = on && simdtarget() != nullptr;
}

const char* name() {
  return enabled() ? simdtarget() : "reference";
}

}  // namespace simdpath
