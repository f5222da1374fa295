// mkicon: draws the program's icon at one size and writes it as an RGBA PNG.
//
//   mkicon SIZE OUT.png
//
// One drawing for every size: the shapes are described in a unit square and
// each pixel is the mean of 8x8 samples, so a small icon is the large one
// seen from further away, not a scaled picture. It shows what the demo
// shows: a sunset on a wall above water, rings spreading on the water, all
// on a rounded tile with a transparent corner.
#include <png.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct colour {
  double r, g, b, a;
};

colour mix(colour a, colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
          a.a + (b.a - a.a) * t};
}

// `top` painted over `under` with coverage t.
colour over(colour under, colour top, double t) {
  return mix(under, {top.r, top.g, top.b, under.a}, t * top.a);
}

double clamp01(double v) {
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

constexpr double horizon = 0.5;
constexpr colour skytop{0.98, 0.62, 0.26, 1.0};
constexpr colour skylow{0.86, 0.30, 0.38, 1.0};
constexpr colour sun{1.0, 0.93, 0.62, 1.0};
constexpr colour hills{0.36, 0.16, 0.32, 1.0};
constexpr colour waternear{0.04, 0.16, 0.28, 1.0};
constexpr colour waterfar{0.12, 0.36, 0.52, 1.0};
constexpr colour ring{0.78, 0.94, 1.0, 1.0};
constexpr colour rim{0.02, 0.08, 0.14, 1.0};

// The wall above the water line: sky, sun and a line of hills.
colour wall(double x, double y) {
  colour c = mix(skytop, skylow, clamp01((y - 0.08) / (horizon - 0.08)));
  const double dx = x - 0.5, dy = y - 0.34;
  if (dx * dx + dy * dy < 0.13 * 0.13) c = sun;
  const double ridge = 0.43 + 0.035 * std::sin(x * 9.0) * std::sin(x * 4.0 + 1.0);
  if (y > ridge) c = hills;
  return c;
}

// The colour at a point of the unit square (y down), or transparent.
colour sample(double x, double y) {
  // The rounded tile, with a small margin as icon themes draw them.
  constexpr double margin = 0.03, radius = 0.2;
  const double lo = margin + radius, hi = 1.0 - margin - radius;
  const double qx = x < lo ? lo - x : (x > hi ? x - hi : 0.0);
  const double qy = y < lo ? lo - y : (y > hi ? y - hi : 0.0);
  const double edge = std::sqrt(qx * qx + qy * qy);
  if (x < margin || x > 1.0 - margin || y < margin || y > 1.0 - margin || edge > radius)
    return {0.0, 0.0, 0.0, 0.0};

  colour c;
  if (y < horizon) {
    c = wall(x, y);
  } else {
    // The water mirrors the wall, darker and bluer further down; the rings
    // bend the mirrored row a little.
    const double rx = (x - 0.5) / 1.0, ry = (y - 0.74) / 0.32;
    const double d = std::sqrt(rx * rx + ry * ry);
    const double wobble = 0.02 * std::sin(d * 60.0);
    const colour mirrored = wall(x, 2.0 * horizon - y + wobble);
    const colour water = mix(waterfar, waternear, clamp01((y - horizon) / (1.0 - horizon)));
    c = mix(mirrored, water, 0.35 + 0.5 * clamp01((y - horizon) / 0.35));
    // Three rings around the drop, fainter outwards.
    for (int i = 1; i <= 3; ++i) {
      const double r = 0.12 * i;
      const double width = 0.022;
      if (std::fabs(d - r) < width) c = over(c, ring, 1.0 - 0.25 * (i - 1));
    }
  }
  // A dark rim just inside the tile's edge.
  const double inner =
      std::fmin(std::fmin(x - margin, 1.0 - margin - x), std::fmin(y - margin, 1.0 - margin - y));
  if (radius - edge < 0.02 || (edge == 0.0 && inner < 0.02)) c = over(c, rim, 0.8);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkicon SIZE OUT.png\n");
    return 2;
  }
  const int size = std::atoi(argv[1]);
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "mkicon: size must be 8..1024\n");
    return 2;
  }

  // Each pixel is the mean of 8x8 samples, weighted by their coverage.
  constexpr int grid = 8;
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
      for (int sy = 0; sy < grid; ++sy) {
        for (int sx = 0; sx < grid; ++sx) {
          const colour c = sample((px + (sx + 0.5) / grid) / size, (py + (sy + 0.5) / grid) / size);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(py) * size + px) * 4];
      const auto byte = [](double v) {
        return static_cast<std::uint8_t>(clamp01(v) * 255.0 + 0.5);
      };
      p[0] = a > 0.0 ? byte(r / a) : 0;
      p[1] = a > 0.0 ? byte(g / a) : 0;
      p[2] = a > 0.0 ? byte(b / a) : 0;
      p[3] = byte(a / (grid * grid));
    }
  }

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(size);
  image.height = static_cast<png_uint_32>(size);
  image.format = PNG_FORMAT_RGBA;
  if (!png_image_write_to_file(&image, argv[2], 0, rgba.data(), 0, nullptr)) {
    std::fprintf(stderr, "mkicon: cannot write %s: %s\n", argv[2], image.message);
    return 1;
  }
  return 0;
}
