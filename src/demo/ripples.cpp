#include "demo/ripples.h"

#include <cmath>
#include <numbers>

#include "core/services.h"
#include "demo/ringcos.h"
#include "demo/scene.h"

ripplefield ripples;

namespace {

constexpr double ringbase = 100.0;
constexpr double speeddivisor = 2500.0;

// Strength of the drop the held keys ask for, or 0 for none. A held key makes
// a drop only when the latch is clear.
float dropstrength() {
  if (ripples.latch) return 0.0f;
  if (platform::keydown(platform::vk::a)) return 35.0f;
  if (platform::keydown(platform::vk::s)) return 65.0f;
  if (platform::keydown(platform::vk::d)) return 85.0f;
  return 0.0f;
}

}  // namespace

void clearripples() {
  ripples.table.fill(ripple{});
}

void ripplesupdate() {
  // Radii: the elapsed time is an unsigned 32-bit difference, converted exactly.
  for (ripple& rp : ripples.table) {
    const std::uint32_t elapsed = platform::timegettime() - rp.time;
    rp.r = static_cast<float>(static_cast<double>(elapsed) * rp.v / speeddivisor);
  }

  // Target: the cursor mapped onto the water, unclamped. The subtractions are
  // integer ones (64-bit, so that no cursor value can overflow them).
  const platform::point cursor = platform::cursorpos();
  const std::int64_t px = static_cast<std::int64_t>(cursor.x) - 160;
  const std::int64_t py = 240 - static_cast<std::int64_t>(cursor.y);
  scenestate.target.x = static_cast<float>(static_cast<double>(px) / 320.0 * 50.0);
  scenestate.target.z = static_cast<float>(static_cast<double>(py) / 240.0 * 200.0 + 50.0);

  // Keys. The latch clears in any frame in which no drop qualifies, so a held
  // key drops a stone every second frame.
  const float strength = dropstrength();
  if (strength == 0.0f) {
    ripples.latch = false;
    return;
  }
  ripples.latch = true;
  ripple& rp = ripples.table[static_cast<std::size_t>(ripples.head)];
  rp.v = strength;
  rp.x = scenestate.target.x;
  rp.z = scenestate.target.z;
  rp.time = platform::timegettime();
  // rp.r keeps the radius of the drop it replaced until the next update.
  ripples.head = (ripples.head + 1) % static_cast<std::int32_t>(ripplecount);
}

double ringprofile(float r, float v, float dist) {
  if (!(v > 1.0f)) return 0.0;
  const double half = (ringbase - v) * 0.5;
  const float lo = static_cast<float>(r - half);
  const float hi = static_cast<float>(r + half);
  const float u =
      static_cast<float>((static_cast<double>(dist) - lo) / (static_cast<double>(hi) - lo));
  if (u < 0.0f || u >= 1.0f || std::isnan(u)) return 0.0;
  constexpr double pi = std::numbers::pi;
  return (crcos(2.0 * pi * u + pi) + 1.0) * 0.5;
}
