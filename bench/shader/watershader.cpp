// The water scene's fragment shader and the GL objects around it. The shader
// is written as it would be for a GPU: floats throughout, GLSL's own cos and
// distance, the image window's coordinates from the fragment's position
// rather than running sums. It leaves out the interlaced refresh (every pixel
// is drawn every frame, the bottom row included) and the first frame's
// not-a-number camera.
#include "watershader.h"

#include <GLES3/gl3.h>

#include <cstddef>

#include "core/gfxout.h"
#include "demo/raster.h"

namespace watershader {
namespace {

// A triangle that covers the whole viewport, from the vertex index alone.
constexpr const char* vertexsource = R"(#version 300 es
void main() {
  vec2 corner = vec2(float((gl_VertexID & 1) << 2), float((gl_VertexID & 2) << 1));
  gl_Position = vec4(corner - 1.0, 0.0, 1.0);
}
)";

// Each fragment rebuilds its ray from gl_FragCoord, flipping y so pixel (0, 0) is the top left and
// adding 0.5 to reach the pixel centre. For that pixel, w.x = -0.25 + 0.5 × 0.5 / 320 ≈ -0.2492. A
// ray pointing down (d.y <= 0) that meets the water short of wallz takes the water branch; every
// other ray falls through to the direct wall lookup.
constexpr const char* fragmentsource = R"(#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;

uniform vec3 eye;
uniform vec3 right;  // the camera basis, as rows
uniform vec3 up;
uniform vec3 forward;
uniform vec2 target;  // the water point under the mouse (x, z)
uniform float wallz;
uniform float reflectweight;
uniform vec4 rings[6];  // centre x, centre z, radius, strength
uniform sampler2D wall; // the picture, row 0 at the top

out vec4 colour;

const float pi = 3.14159265358979;
const vec2 screen = vec2(320.0, 240.0);

// The wall at x = q.x, height q.y: one unit per texel column, repeating every
// width units (the truncated x taken as an unsigned 32-bit number, modulo the
// width); two units per row, the top row highest; blue where there is no picture.
vec3 wallsample(vec2 q) {
  ivec2 size = textureSize(wall, 0);
  uint column = uint(int(q.x)) % uint(size.x);
  int row = int(float(size.y) - q.y * 0.5);
  if (row < 0 || row >= size.y) return vec3(0.0, 0.0, 1.0);
  return texelFetch(wall, ivec2(int(column), row), 0).rgb;
}

// A ring's bump: 1 on its centre line (dist = radius), falling to 0 at its
// edges, 100 - strength apart; 0 outside and for a ring of strength <= 1.
float ringprofile(vec4 ring, float dist) {
  if (ring.w <= 1.0) return 0.0;
  float halfwidth = (100.0 - ring.w) * 0.5;
  float u = (dist - (ring.z - halfwidth)) / (2.0 * halfwidth);
  if (u < 0.0 || u >= 1.0) return 0.0;
  return (cos(2.0 * pi * u + pi) + 1.0) * 0.5;
}

void main() {
  // The pixel's ray through the 0.5 x 0.5 image window at distance 1; pixel
  // (0, 0) is the top left one.
  vec2 pixel = vec2(gl_FragCoord.x, screen.y - gl_FragCoord.y) + 0.5;
  vec2 w = vec2(-0.25, 0.25) + pixel * vec2(0.5 / screen.x, -0.5 / screen.y);
  vec3 d = w.x * right + w.y * up + forward;

  if (d.y <= 0.0) {
    vec3 p = eye + (eye.y / -d.y) * d;
    if (p.z < wallz) {
      // The water: a blue cross under the mouse, the mirrored ray's climb
      // flattened inside every ring, and the wall seen in the mirror.
      vec3 own = vec3(0.0);
      vec2 m = p.xz - target;
      if (abs(m.x) < 0.5 || abs(m.y) < 2.0) own.b = 1.0;
      float ny = d.y;
      for (int i = 0; i < 6; ++i)
        ny *= 1.0 - 0.5 * ringprofile(rings[i], distance(p.xz, rings[i].xy));
      float s = (wallz - p.z) / d.z;
      vec3 mirrored = wallsample(vec2(p.x + s * d.x, -ny * s));
      colour = vec4(mix(own, mirrored, reflectweight), 1.0);
      return;
    }
  }
  // The wall seen directly.
  float s = (wallz - eye.z) / d.z;
  colour = vec4(wallsample((eye + s * d).xy), 1.0);
}
)";

// Every GL name stays 0 until it is created, and release() relies on that to skip what was never
// made. `at` holds the uniform locations that link() fills in.
struct state {
  std::string error;
  GLuint program = 0;
  GLuint texture = 0;
  GLuint framebuffer = 0;
  GLuint renderbuffer = 0;
  struct {
    GLint eye, right, up, forward, target, wallz, reflectweight, rings;
  } at{};
};

// This one file-scope state is shared by init, draw, readback and release. draw and readback
// assume init succeeded with the context current on this thread.
state s;

// Keeps the reason for error() and returns false, so callers can write `return fail(...)`.
bool fail(std::string why) {
  s.error = std::move(why);
  return false;
}

// Returns the shader's name, or 0 after a failed compile. On failure it copies the info log into
// `log` and deletes the shader. A log longer than the 2048-byte buffer is cut short.
GLuint compile(GLenum kind, const char* source, std::string& log) {
  GLuint shader = glCreateShader(kind);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char text[2048] = {};
  glGetShaderInfoLog(shader, sizeof text, nullptr, text);
  log = text;
  glDeleteShader(shader);
  return 0;
}

// The vertex shader is deleted if the fragment one fails to compile. After linking, both are
// flagged for deletion, and the program keeps them alive while they stay attached. On a failed
// link s.program stays set, so the next release() deletes it.
bool link() {
  std::string log;
  const GLuint vertex = compile(GL_VERTEX_SHADER, vertexsource, log);
  if (vertex == 0) return fail("vertex shader: " + log);
  const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentsource, log);
  if (fragment == 0) {
    glDeleteShader(vertex);
    return fail("fragment shader: " + log);
  }
  s.program = glCreateProgram();
  glAttachShader(s.program, vertex);
  glAttachShader(s.program, fragment);
  glLinkProgram(s.program);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint ok = GL_FALSE;
  glGetProgramiv(s.program, GL_LINK_STATUS, &ok);
  if (ok != GL_TRUE) {
    char text[2048] = {};
    glGetProgramInfoLog(s.program, sizeof text, nullptr, text);
    return fail(std::string("link: ") + text);
  }
  // A name the linked program does not use gets location -1, and GL ignores glUniform calls at -1.
  s.at.eye = glGetUniformLocation(s.program, "eye");
  s.at.right = glGetUniformLocation(s.program, "right");
  s.at.up = glGetUniformLocation(s.program, "up");
  s.at.forward = glGetUniformLocation(s.program, "forward");
  s.at.target = glGetUniformLocation(s.program, "target");
  s.at.wallz = glGetUniformLocation(s.program, "wallz");
  s.at.reflectweight = glGetUniformLocation(s.program, "reflectweight");
  s.at.rings = glGetUniformLocation(s.program, "rings");
  return true;
}

// The picture as 8-bit RGBA texels, converted as the display converts
// colours, row 0 first (texelFetch row 0).
void uploadwall(const passframe& f) {
  // Four bytes per texel with alpha fixed at 255. Nearest filtering is needed even though the
  // shader uses texelFetch. The default minification filter expects mipmaps, and without them the
  // texture would be incomplete and fetch zeros.
  std::vector<std::uint8_t> bytes(std::size_t{f.width} * f.height * 4);
  for (std::size_t i = 0; i < std::size_t{f.width} * f.height; ++i) {
    bytes[4 * i + 0] = static_cast<std::uint8_t>(gfxout::channel(f.texels[i].r));
    bytes[4 * i + 1] = static_cast<std::uint8_t>(gfxout::channel(f.texels[i].g));
    bytes[4 * i + 2] = static_cast<std::uint8_t>(gfxout::channel(f.texels[i].b));
    bytes[4 * i + 3] = 255;
  }
  glGenTextures(1, &s.texture);
  glBindTexture(GL_TEXTURE_2D, s.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(f.width),
               static_cast<GLsizei>(f.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
}

}  // namespace

// Calls release() first, so a second init replaces the old objects instead of leaking them. It
// then builds the program, the wall texture and a screenwidth × screenheight RGBA8 renderbuffer
// behind a framebuffer, with the viewport matching it. The final glGetError reports an error
// raised by any earlier step of the set-up.
bool init(const passframe& f) {
  release();
  s.error.clear();
  if (f.width == 0 || f.height == 0 || f.texels == nullptr) return fail("no wall picture");
  if (!link()) return false;
  uploadwall(f);

  glGenRenderbuffers(1, &s.renderbuffer);
  glBindRenderbuffer(GL_RENDERBUFFER, s.renderbuffer);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, screenwidth, screenheight);
  glGenFramebuffers(1, &s.framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s.renderbuffer);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return fail("framebuffer incomplete");
  glViewport(0, 0, screenwidth, screenheight);
  if (const GLenum e = glGetError(); e != GL_NO_ERROR)
    return fail("GL error " + std::to_string(e) + " during set-up");
  return true;
}

const std::string& error() {
  return s.error;
}

// Sets every uniform on each call, because the rings change from frame to frame. Each ring packs
// as x, z, radius, strength, the order ringprofile reads from its vec4. The wall sampler is never
// set, so it keeps its default unit 0, which is why the texture is bound to GL_TEXTURE0. Three
// vertices are enough, since the vertex shader spreads them into one triangle that covers the
// viewport.
void draw(const passframe& f) {
  glUseProgram(s.program);
  glUniform3f(s.at.eye, f.eye.x, f.eye.y, f.eye.z);
  glUniform3f(s.at.right, f.view.right.x, f.view.right.y, f.view.right.z);
  glUniform3f(s.at.up, f.view.up.x, f.view.up.y, f.view.up.z);
  glUniform3f(s.at.forward, f.view.forward.x, f.view.forward.y, f.view.forward.z);
  glUniform2f(s.at.target, f.target.x, f.target.z);
  glUniform1f(s.at.wallz, f.wallz);
  glUniform1f(s.at.reflectweight, f.reflect);
  GLfloat rings[ripplecount * 4];
  for (std::size_t i = 0; i < ripplecount; ++i) {
    rings[4 * i + 0] = f.rings[i].x;
    rings[4 * i + 1] = f.rings[i].z;
    rings[4 * i + 2] = f.rings[i].r;
    rings[4 * i + 3] = f.rings[i].v;
  }
  glUniform4fv(s.at.rings, ripplecount, rings);

  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, s.texture);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

// Resizes the buffer to screenpixels × 4 bytes and reads the offscreen framebuffer. Row 0 of the
// result is GL's bottom row. Pack alignment 4 matches the 320 × 4-byte rows, so no row gets
// padding.
void readback(std::vector<std::uint8_t>& rgba) {
  rgba.resize(std::size_t{screenpixels} * 4);
  glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, screenwidth, screenheight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

// Turns GL's bottom-up rows into the display's top-down layout: output row 0 comes from GL row
// screenheight - 1, for example row 239 at 240 rows. Each word is R << 16 | G << 8 | B with alpha
// dropped. Input shorter than a full frame gives an all-zero picture.
std::vector<std::uint32_t> pixelwords(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint32_t> words(screenpixels);
  if (rgba.size() < words.size() * 4) return words;
  for (std::uint32_t row = 0; row < screenheight; ++row)
    for (std::uint32_t col = 0; col < screenwidth; ++col) {
      const std::uint8_t* p = &rgba[(std::size_t{screenheight - 1 - row} * screenwidth + col) * 4];
      words[std::size_t{row} * screenwidth + col] =
          (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
  return words;
}

// Deletes only the objects that exist and then zeroes their names, so calling it twice, or before
// init, does nothing. It leaves error() as it was.
void release() {
  if (s.framebuffer != 0) glDeleteFramebuffers(1, &s.framebuffer);
  if (s.renderbuffer != 0) glDeleteRenderbuffers(1, &s.renderbuffer);
  if (s.texture != 0) glDeleteTextures(1, &s.texture);
  if (s.program != 0) glDeleteProgram(s.program);
  s.framebuffer = s.renderbuffer = s.texture = s.program = 0;
}

}  // namespace watershader
