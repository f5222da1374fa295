// mkbackground: draws the default wall picture, a sunset over hills and a
// small lakeside town, and writes it as a 24-bit bitmap file.
//
//   mkbackground OUT.bmp
//
// The picture is 512x256. The wall shows one texel per unit across and two
// units per row upwards, from the water line (the bottom row) to 512 units
// up, repeating every 512 units sideways; 512 divides 2^32, so the repeat
// also runs on without a jump across x = 0. Every feature is therefore drawn
// periodic in x, and round shapes are drawn 1.5 times as wide as tall in
// texels so that they look round on the 4:3 screen.
//
// The water mirrors the wall from the water line up to about 425 units
// (row 44) when the camera looks at the middle of the pool, and the top of
// the screen sees the wall itself up to 85..160 units (rows 176..215). So the
// detail sits low: the town and the shore in the bottom 50 rows, hills and
// the setting sun above them, streaks of cloud higher up. Level edges
// (roofs, rows of windows, cloud streaks, ridges) are what the rings visibly
// bend, since a ring moves the mirrored point up and down the wall. The sky
// darkens to pure blue at the top row, the colour the wall shows above the
// picture, so no edge appears there either.
//
// Only integer arithmetic, + - * / and sqrt are used, all exactly rounded,
// so the output is the same bytes on every run and every machine.
#include <SDL.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int width = 512;
constexpr int height = 256;

struct colour {
  double r, g, b;
};

colour mix(colour a, colour b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v) {
  return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}

double smoothstep(double e0, double e1, double v) {
  const double t = clamp01((v - e0) / (e1 - e0));
  return t * t * (3.0 - 2.0 * t);
}

std::uint32_t hash(std::uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  v *= 0x846ca68bu;
  v ^= v >> 16;
  return v;
}

// 0..1 from a hash.
double unit(std::uint32_t v) {
  return (hash(v) & 0xFFFFFFu) / double(0x1000000);
}

// Column distance from a to b on the 512-wide ring: -256..255.
int wrapdx(int a, int b) {
  return ((a - b) % width + width + width / 2) % width - width / 2;
}

// Value noise along x with `cells` lattice points per picture width (a
// divisor of 512), so it repeats with the picture. 0..1.
double noise(int x, int cells, std::uint32_t seed) {
  const int cell = width / cells;
  const int i = x / cell;
  const double t = static_cast<double>(x % cell) / cell;
  const double a = unit(seed * 1000003u + static_cast<std::uint32_t>(i % cells));
  const double b = unit(seed * 1000003u + static_cast<std::uint32_t>((i + 1) % cells));
  return a + (b - a) * (t * t * (3.0 - 2.0 * t));
}

// A ridge line: the row of the ridge top at column x.
double ridge(int x, double base, double amplitude, std::uint32_t seed) {
  const double n = 0.5 * noise(x, 4, seed) + 0.3 * noise(x, 16, seed + 1) +
                   0.15 * noise(x, 64, seed + 2) + 0.05 * noise(x, 128, seed + 3);
  return base - amplitude * n;
}

// Soft-edged ellipse coverage around (cx, cy), radii in texels.
double ellipse(int x, int y, double cx, double cy, double rx, double ry, double soft) {
  const double dx = wrapdx(x, static_cast<int>(cx)) - (cx - static_cast<int>(cx));
  const double dy = y - cy;
  const double d = std::sqrt((dx / rx) * (dx / rx) + (dy / ry) * (dy / ry));
  return 1.0 - smoothstep(1.0 - soft, 1.0, d);
}

class canvas {
 public:
  canvas() : px_(static_cast<std::size_t>(width) * height) {}
  colour& at(int x, int y) { return px_[static_cast<std::size_t>(y) * width + x]; }
  void blend(int x, int y, colour c, double a) { at(x, y) = mix(at(x, y), c, clamp01(a)); }

 private:
  std::vector<colour> px_;
};

// Sun: a little right of the middle of the view, low, half behind the hills.
constexpr double suncol = 40.0;
constexpr double sunrow = 158.0;
constexpr double sunry = 17.0;
constexpr double sunrx = sunry * 1.5;

void sky(canvas& c) {
  // Colour stops from the top row down to the water line.
  struct stop {
    double row;
    colour c;
  };
  const std::array<stop, 6> stops = {{
      {0, {0.0, 0.0, 1.0}},
      {36, {0.10, 0.13, 0.72}},
      {80, {0.33, 0.26, 0.66}},
      {140, {0.86, 0.44, 0.50}},
      {185, {1.0, 0.62, 0.34}},
      {256, {1.0, 0.80, 0.52}},
  }};
  for (int y = 0; y < height; ++y) {
    std::size_t k = 0;
    while (k + 2 < stops.size() && y >= stops[k + 1].row) ++k;
    const double t = (y - stops[k].row) / (stops[k + 1].row - stops[k].row);
    const colour base = mix(stops[k].c, stops[k + 1].c, clamp01(t));
    for (int x = 0; x < width; ++x) {
      // Glow around the sun, wider sideways than up.
      const double dx = wrapdx(x, static_cast<int>(suncol)) / (sunrx * 5.0);
      const double dy = (y - sunrow) / (sunry * 4.0);
      const double glow = 1.0 / (1.0 + 4.0 * (dx * dx + dy * dy));
      c.at(x, y) = mix(base, {1.0, 0.86, 0.55}, 0.55 * glow * glow);
    }
  }
}

void clouds(canvas& c) {
  // Long thin streaks: centre column, row, half-length, half-thickness (rows).
  struct streak {
    double col, row, rx, ry;
  };
  const std::array<streak, 14> streaks = {{
      {60, 52, 120, 3.0},
      {250, 38, 90, 2.5},
      {420, 64, 140, 3.5},
      {150, 84, 100, 2.5},
      {330, 96, 70, 2.0},
      {10, 112, 150, 3.0},
      {480, 120, 60, 1.8},
      {220, 130, 110, 2.2},
      {90, 136, 50, 1.5},
      {380, 20, 130, 3.0},
      {300, 142, 80, 1.6},
      {470, 88, 50, 2.0},
      {180, 60, 40, 1.8},
      {30, 24, 70, 2.5},
  }};
  for (const streak& s : streaks) {
    for (int y = 0; y < height; ++y) {
      if (y < s.row - 3 * s.ry || y > s.row + 3 * s.ry) continue;
      for (int x = 0; x < width; ++x) {
        // A ragged edge: the thickness varies along the streak.
        const double ragged = 0.7 + 0.6 * noise(x, 64, static_cast<std::uint32_t>(s.col));
        const double a = ellipse(x, y, s.col, s.row, s.rx, s.ry * ragged, 0.6);
        if (a <= 0.0) continue;
        // Lit from below by the sun: warm near it and low down, violet away.
        const double near = 1.0 - clamp01(wrapdx(x, static_cast<int>(suncol)) *
                                          wrapdx(x, static_cast<int>(suncol)) / (200.0 * 200.0));
        const double low = clamp01(s.row / 150.0);
        const colour lit =
            mix({0.50, 0.34, 0.62}, {1.0, 0.78, 0.62}, clamp01(0.3 * low + 0.7 * near));
        // The underside (lower half) is brighter.
        const colour shade = y > s.row ? mix(lit, {1.0, 0.92, 0.80}, 0.35 * near) : lit;
        c.blend(x, y, shade, 0.9 * a);
      }
    }
  }
}

void sun(canvas& c) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double a = ellipse(x, y, suncol, sunrow, sunrx, sunry, 0.12);
      if (a <= 0.0) continue;
      // Yellow-white, redder towards its lower edge.
      const double t = clamp01((y - (sunrow - sunry)) / (2.0 * sunry));
      c.blend(x, y, mix({1.0, 0.97, 0.80}, {1.0, 0.70, 0.35}, t * t), a);
    }
}

void hills(canvas& c) {
  for (int x = 0; x < width; ++x) {
    const double far = ridge(x, 196.0, 62.0, 11);
    const double near = ridge(x, 222.0, 40.0, 29);
    for (int y = 0; y < height; ++y) {
      // Far range: hazy violet, lit rim along the ridge.
      const double afar = clamp01(y - far + 1.0);
      if (afar > 0.0) {
        const double depth = clamp01((y - 140.0) / 70.0);  // by row: no streaks
        const colour rim = {0.85, 0.50, 0.52};
        const colour body = mix({0.55, 0.36, 0.55}, {0.36, 0.24, 0.42}, depth);
        c.blend(x, y, y - far < 1.5 ? mix(body, rim, 0.6) : body, afar);
      }
      // Near hills: dark blue-green, darker low down.
      const double anear = clamp01(y - near + 1.0);
      if (anear > 0.0) {
        const double depth = clamp01((y - 190.0) / 56.0);
        c.blend(x, y, mix({0.18, 0.20, 0.30}, {0.09, 0.11, 0.17}, depth), anear);
      }
    }
  }
}

// Conifers along the shore: triangles, taller than wide on the wall.
void trees(canvas& c) {
  constexpr int shorerow = 246;
  for (int slot = 0; slot < width / 5; ++slot) {
    const std::uint32_t h = hash(static_cast<std::uint32_t>(slot) + 7777u);
    const int cx = slot * 5 + static_cast<int>(h % 3);
    const int tall = 8 + static_cast<int>((h >> 4) % 14);  // rows
    const double half = 1.2 + 0.22 * tall;                 // columns at the foot
    const colour green = mix({0.05, 0.16, 0.12}, {0.10, 0.24, 0.16}, unit(h));
    for (int y = shorerow - tall; y < shorerow; ++y) {
      const double t = static_cast<double>(y - (shorerow - tall)) / tall;  // 0 at the tip
      const double w = half * t;
      for (int dx = -static_cast<int>(w) - 1; dx <= static_cast<int>(w) + 1; ++dx) {
        const double a = clamp01(w + 0.5 - (dx < 0 ? -dx : dx));
        c.blend(((cx + dx) % width + width) % width, y, green, a);
      }
    }
  }
}

// A lakeside town around the middle of the view: blocks and towers with
// rows of lit windows.
void town(canvas& c) {
  constexpr int shorerow = 246;
  // The town spans columns 400..511 and 0..110 (centred on x = 0).
  int x = 400;
  std::uint32_t n = 1;
  while (x < width + 110) {
    const std::uint32_t h = hash(n++ * 2654435761u);
    const int wide = 7 + static_cast<int>(h % 14);
    // Taller near the middle of the town.
    const int fromcentre = wrapdx(x + wide / 2, 0);
    const double centre = 1.0 - clamp01((fromcentre < 0 ? -fromcentre : fromcentre) / 110.0);
    const int tall = 8 + static_cast<int>(((h >> 8) % 16) + 30.0 * centre * centre);
    const colour wall = mix({0.10, 0.09, 0.16}, {0.20, 0.16, 0.24}, unit(h + 5));
    const bool flat = (h >> 20) % 3 != 0;
    for (int y = shorerow - tall; y < shorerow; ++y)
      for (int dx = 0; dx < wide; ++dx) {
        const int col = (x + dx) % width;
        // Pointed roof on some: the top rows narrow in.
        const int fromtop = y - (shorerow - tall);
        if (!flat && fromtop < wide / 2 && (dx < wide / 2 - fromtop || dx > wide / 2 + fromtop))
          continue;
        colour px = wall;
        // Windows: 2 columns by 1 row, a column apart, every other row.
        const bool inwindow = dx >= 2 && dx < wide - 2 && (dx - 2) % 3 != 2 && fromtop >= 3 &&
                              fromtop % 2 == 1 && y < shorerow - 2;
        if (inwindow) {
          const std::uint32_t w = hash(static_cast<std::uint32_t>(col / 3) * 131u +
                                       static_cast<std::uint32_t>(y) * 7919u + n);
          if (w % 5 < 3) px = mix({1.0, 0.78, 0.40}, {1.0, 0.92, 0.65}, unit(w));
        }
        c.at(col, y) = px;
      }
    x += wide + static_cast<int>((h >> 16) % 3);
  }
}

// The shore at the water line: a dark quay with a row of lamps.
void shore(canvas& c) {
  for (int y = 246; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      colour q = mix({0.16, 0.12, 0.16}, {0.05, 0.05, 0.08}, (y - 246) / 9.0);
      if (y == 246) q = {0.36, 0.28, 0.30};  // the lit edge of the quay
      if (y == 248 && x % 12 < 2) q = {1.0, 0.86, 0.50};
      c.at(x, y) = q;
    }
}

std::uint8_t byte(double v) {
  return static_cast<std::uint8_t>(clamp01(v) * 255.0 + 0.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkbackground OUT.bmp\n");
    return 2;
  }
  canvas c;
  sky(c);
  clouds(c);
  sun(c);
  hills(c);
  trees(c);
  town(c);
  shore(c);

  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_BGR24);
  if (s == nullptr) {
    std::fprintf(stderr, "mkbackground: %s\n", SDL_GetError());
    return 1;
  }
  for (int y = 0; y < height; ++y) {
    auto* row = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::size_t>(y) * s->pitch;
    for (int x = 0; x < width; ++x) {
      const colour& p = c.at(x, y);
      row[3 * x + 0] = byte(p.b);
      row[3 * x + 1] = byte(p.g);
      row[3 * x + 2] = byte(p.r);
    }
  }
  const int rc = SDL_SaveBMP(s, argv[1]);
  if (rc != 0) std::fprintf(stderr, "mkbackground: %s\n", SDL_GetError());
  SDL_FreeSurface(s);
  return rc == 0 ? 0 : 1;
}
