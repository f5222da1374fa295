#include "demo/tracer.h"

#include <cmath>
#include <cstddef>

#include "demo/ripples.h"

// Precision rules of this file: every value named as a point, a marker
// difference, a ring distance or the flattened ny is stored as a float the
// moment it is computed; the ray parameters t and s stay double; all the
// arithmetic in between is double. Build without floating-point contraction
// (-ffp-contract=off) so that no multiply-add fuses two of these roundings.

namespace {

constexpr color4 outofrange{0.0f, 0.0f, 1.0f};

}  // namespace

std::uint32_t truncatelow32(double x) {
  constexpr double limit = 9223372036854775808.0;  // 2^63
  if (!(x >= -limit && x < limit)) return 0;
  return static_cast<std::uint32_t>(static_cast<std::int64_t>(x));
}

color4 wallsample(const passframe& f, float qx, float qy) {
  if (f.width == 0) return outofrange;
  const std::uint32_t column = truncatelow32(qx) % f.width;
  const std::uint32_t row = truncatelow32(static_cast<double>(f.height) - qy * 0.5);
  if (column < f.width && row < f.height) return f.texels[std::size_t{row} * f.width + column];
  return outofrange;
}

color4 wallsample(float qx, float qy) {
  return wallsample(gatherpass(), qx, qy);
}

color4 trace(const vec3& d) {
  return trace(gatherpass(), d);
}

color4 trace(const passframe& f, const vec3& d) {
  const vec3& e = f.eye;
  color4 c{0.0f, 0.0f, 0.0f};

  // Water test. 0 - d.y, not -d.y: a zero d.y of either sign gives t = +inf.
  if (!(d.y > 0.0f)) {
    const double t = e.y / (0.0 - d.y);
    const float px = static_cast<float>(e.x + t * d.x);
    const float pz = static_cast<float>(e.z + t * d.z);

    if (f.wallz > pz) {
      // Cross marker under the mouse.
      const float dx = static_cast<float>(static_cast<double>(px) - f.target.x);
      const float dz = static_cast<float>(static_cast<double>(pz) - f.target.z);
      if (-0.5f < dx && dx < 0.5f) {
        c.b = 1.0f;
      } else if (-2.0f < dz && dz < 2.0f) {
        c.b = 1.0f;
      }

      // Every ring flattens the mirrored ray's climb.
      float ny = d.y;
      for (const ripple& rp : f.rings) {
        const double ddx = static_cast<double>(px) - rp.x;
        const double ddz = static_cast<double>(pz) - rp.z;
        const float dist = static_cast<float>(std::sqrt(ddx * ddx + ddz * ddz));
        const double g = ringprofile(rp.r, rp.v, dist);
        ny = static_cast<float>((1.0 - 0.5 * g) * ny);
      }

      // Mirror up to the wall.
      const double sm = (static_cast<double>(pz) - f.wallz) / (0.0 - d.z);
      const float qx = static_cast<float>(px + sm * d.x);
      const float qy = static_cast<float>(0.0 - ny * sm);
      const color4 m = wallsample(f, qx, qy);

      const double reflect = f.reflect;
      const double weight = f.waterweight;
      c.r = static_cast<float>(m.r * reflect + c.r * weight);
      c.g = static_cast<float>(m.g * reflect + c.g * weight);
      c.b = static_cast<float>(m.b * reflect + c.b * weight);
      return c;
    }
  }

  // The ray reads the wall directly.
  const double sw = (static_cast<double>(e.z) - f.wallz) / (0.0 - d.z);
  const float qx = static_cast<float>(e.x + sw * d.x);
  const float qy = static_cast<float>(e.y + sw * d.y);
  return wallsample(f, qx, qy);
}
