#include "demo/scene.h"

#include <cmath>

#include "core/services.h"

scene scenestate;

void viewupdate() {
  scene& s = scenestate;
  vec3& f = s.view.forward;

  // Every component is stored as a float; the arithmetic between stores is
  // double. In the first frame eye and target are both zero, len is 0 and the
  // division makes every component not-a-number, which the tracer handles.
  f.x = static_cast<float>(static_cast<double>(s.target.x) - s.eye.x);
  f.z = static_cast<float>(static_cast<double>(s.target.z) - s.eye.z);
  f.y = static_cast<float>(-static_cast<double>(s.eye.y));

  const double fx = f.x, fy = f.y, fz = f.z;
  const float sumsq = static_cast<float>(fx * fx + fy * fy + fz * fz);
  const float len = static_cast<float>(std::sqrt(static_cast<double>(sumsq)));

  f.x = static_cast<float>(fx / len);
  f.y = static_cast<float>(fy / len);
  f.z = static_cast<float>(fz / len);

  for (std::uint32_t k = 1; k <= 9; ++k) {
    if (platform::keydown(platform::vk::digit0 + static_cast<int>(k))) {
      s.step = k;
      break;
    }
  }
}
