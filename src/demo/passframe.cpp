#include "demo/passframe.h"

#include <cstddef>
#include <cstdint>

#include "demo/texture.h"

passframe gatherpass() {
  const scene& s = scenestate;
  passframe f;
  f.eye = s.eye;
  f.view = s.view;
  f.target = s.target;
  f.wallz = s.wallz;
  f.reflect = s.reflect;
  // Taken afresh every pass, so that it follows reflect.
  f.waterweight = static_cast<float>(1.0 - static_cast<double>(s.reflect));
  f.rings = ripples.table;
  f.texels = texture.texels.data();
  f.width = texture.width;
  f.height = texture.height;
  // The packed copy when it is whole (the vector tracer indexes it with
  // signed 32-bit lanes: no picture the loader takes comes near 2^31 texels).
  const std::size_t count = std::size_t{texture.width} * texture.height;
  if (count != 0 && count <= INT32_MAX && texture.rgb8.size() == count)
    f.rgb8 = texture.rgb8.data();
  return f;
}
