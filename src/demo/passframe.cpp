#include "demo/passframe.h"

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
  return f;
}
