// mkicon: draws the program's icon at one size and writes it as an RGBA PNG,
// or at 32x32 and 16x16 in 16 colours as the Windows icon file.
//
//   mkicon SIZE OUT.png
//   mkicon --ico OUT.ico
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
#include <string_view>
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

// The icon at size x size, RGBA, rows top down. Each pixel is the mean of
// 8x8 samples, weighted by their coverage.
std::vector<std::uint8_t> draw(int size) {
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
  return rgba;
}

// The 16 colours of the standard VGA palette, which every Windows display
// shows as they are.
constexpr std::uint8_t vga[16][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00}, {0x80, 0x80, 0x00},
    {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80}, {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0x80, 0x80, 0x80}, {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

int nearest(double r, double g, double b) {
  int best = 0;
  double bestdist = 1e300;
  for (int i = 0; i < 16; ++i) {
    const double dr = r - vga[i][0], dg = g - vga[i][1], db = b - vga[i][2];
    const double dist = dr * dr + dg * dg + db * db;
    if (dist < bestdist) {
      bestdist = dist;
      best = i;
    }
  }
  return best;
}

// The drawing in the VGA palette, one index per pixel, rows top down, or -1
// where it is more transparent than opaque. Half the error of each pixel is
// spread over its opaque neighbours (Floyd-Steinberg's weights), so that the
// sunset and the water keep some of their shades in 16 colours without the
// whole picture turning to noise.
std::vector<int> indexed(int size) {
  const std::vector<std::uint8_t> rgba = draw(size);
  const auto at = [size](int x, int y) { return static_cast<std::size_t>(y) * size + x; };
  std::vector<double> rgb(static_cast<std::size_t>(size) * size * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = rgba[i / 3 * 4 + i % 3];
  std::vector<int> out(static_cast<std::size_t>(size) * size, -1);
  const auto opaque = [&](int x, int y) {
    return x >= 0 && x < size && y < size && rgba[at(x, y) * 4 + 3] >= 128;
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      if (!opaque(x, y)) continue;
      double* p = &rgb[at(x, y) * 3];
      const int index = nearest(p[0], p[1], p[2]);
      out[at(x, y)] = index;
      const double err[3] = {p[0] - vga[index][0], p[1] - vga[index][1], p[2] - vga[index][2]};
      const struct {
        int dx, dy;
        double weight;
      } spread[] = {{1, 0, 7.0 / 16}, {-1, 1, 3.0 / 16}, {0, 1, 5.0 / 16}, {1, 1, 1.0 / 16}};
      for (const auto& s : spread) {
        if (!opaque(x + s.dx, y + s.dy)) continue;
        double* q = &rgb[at(x + s.dx, y + s.dy) * 3];
        for (int c = 0; c < 3; ++c) q[c] += 0.5 * err[c] * s.weight;
      }
    }
  }
  return out;
}

void put16(std::vector<std::uint8_t>& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// One icon image of 16 colours: the bitmap header (twice the height: the
// colour bits and the transparency mask), the palette, the colour bits at 4
// bits a pixel and the mask at 1, rows bottom up, each padded to 4 bytes.
std::vector<std::uint8_t> icoimage(int size) {
  const std::vector<int> picture = indexed(size);
  const std::size_t colourrow = (size / 2 + 3) / 4 * 4;
  const std::size_t maskrow = ((size + 7) / 8 + 3) / 4 * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);
  put32(out, size);
  put32(out, 2 * size);
  put16(out, 1);  // planes
  put16(out, 4);  // bits per pixel
  put32(out, 0);  // uncompressed
  put32(out, static_cast<std::uint32_t>((colourrow + maskrow) * size));
  put32(out, 0);
  put32(out, 0);
  put32(out, 16);  // colours used
  put32(out, 0);
  for (const auto& c : vga) {
    out.insert(out.end(), {c[2], c[1], c[0], 0});
  }
  std::vector<std::uint8_t> colour, mask;
  for (int y = size - 1; y >= 0; --y) {
    std::vector<std::uint8_t> crow(colourrow), mrow(maskrow);
    for (int x = 0; x < size; ++x) {
      int index = picture[static_cast<std::size_t>(y) * size + x];
      if (index < 0) {
        mrow[x / 8] |= 0x80 >> (x % 8);
        index = 0;
      }
      crow[x / 2] |= static_cast<std::uint8_t>(index << (x % 2 == 0 ? 4 : 0));
    }
    colour.insert(colour.end(), crow.begin(), crow.end());
    mask.insert(mask.end(), mrow.begin(), mrow.end());
  }
  out.insert(out.end(), colour.begin(), colour.end());
  out.insert(out.end(), mask.begin(), mask.end());
  return out;
}

// The Windows icon file: a 32x32 and a 16x16 image of 16 colours, the sizes
// and depth every Windows version shows.
int writeico(const char* filename) {
  const int sizes[] = {32, 16};
  std::vector<std::uint8_t> images[2] = {icoimage(sizes[0]), icoimage(sizes[1])};
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // an icon
  put16(out, 2);
  std::uint32_t offset = 6 + 16 * 2;
  for (int i = 0; i < 2; ++i) {
    out.insert(out.end(),
               {static_cast<std::uint8_t>(sizes[i]), static_cast<std::uint8_t>(sizes[i]), 16, 0});
    put16(out, 1);
    put16(out, 4);
    put32(out, static_cast<std::uint32_t>(images[i].size()));
    put32(out, offset);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  std::FILE* f = std::fopen(filename, "wb");
  const bool written = f != nullptr && std::fwrite(out.data(), 1, out.size(), f) == out.size();
  if (f != nullptr && std::fclose(f) != 0) return 1;
  if (!written) {
    std::fprintf(stderr, "mkicon: cannot write %s\n", filename);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkicon SIZE OUT.png | mkicon --ico OUT.ico\n");
    return 2;
  }
  if (std::string_view(argv[1]) == "--ico") return writeico(argv[2]);
  const int size = std::atoi(argv[1]);
  if (size < 8 || size > 1024) {
    std::fprintf(stderr, "mkicon: size must be 8..1024\n");
    return 2;
  }
  const std::vector<std::uint8_t> rgba = draw(size);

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
