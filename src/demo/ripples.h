// The ripple field: six drop records written round-robin, grown every frame,
// and the ring profile the tracer bends the mirrored rays with.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// One drop. A record with v <= 1 (such as an all-zero one) has no effect.
struct ripple {
  float x;             // centre on the water, world x
  float z;             // centre on the water, world z
  float r;             // ring radius
  float v;             // strength: speed and ring width
  std::uint32_t time;  // clock when the drop was made
};
static_assert(sizeof(ripple) == 20);
static_assert(offsetof(ripple, x) == 0);
static_assert(offsetof(ripple, z) == 4);
static_assert(offsetof(ripple, r) == 8);
static_assert(offsetof(ripple, v) == 12);
static_assert(offsetof(ripple, time) == 16);

inline constexpr std::size_t ripplecount = 6;

struct ripplefield {
  std::array<ripple, ripplecount> table{};
  std::int32_t head = 0;  // the record the next drop overwrites
  bool latch = false;     // a drop was made in the last frame
};

extern ripplefield ripples;

// Sets the six records to zero; head and latch stay as they are.
void clearripples();

// Grows every ring, maps the cursor to scenestate.target and turns A, S or D
// into a new drop.
void ripplesupdate();

// Height (0..1) of the bump of a ring of radius r and strength v at distance
// dist from its centre; the result is used in double precision.
double ringprofile(float r, float v, float dist);
