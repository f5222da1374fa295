// The constants of the vector kernels' quick cosine step (vringcos-inl.h).
//
// That step is not a copy of crcos's quick step: crcos is correctly rounded,
// so any estimate with a proven error bound whose rounding test passes gives
// crcos's bits. It exploits what the ring profile's arguments have in common:
// x = 2π·u + π lies in [π, 3π), so y = x - 2π lies in [-π, π) and cos x =
// cos |y|, with no quadrant to find; a table at steps of 1/128 over [0, 3.25]
// leaves a reduced argument below 2^-8, and sin(j/128) is kept to 10
// significant bits plus a remainder, so that its product with the reduced
// argument is exact without splitting anything.
#pragma once

#include <array>

namespace vcosdetail {

// 2π = twopi[0] + twopi[1] + twopi[2] (each the nearest double to what is
// left), to about 2^-160.
extern const std::array<double, 3> twopi;

// Table steps per unit: a = j/steps.
inline constexpr int steps = 128;
// The step takes |x - twopi[0]| <= reach: x in [3.03, 9.53], which holds
// [π, 3π); other lanes (not a number included) are left unsettled.
inline constexpr double reach = 3.25;
inline constexpr int tablesize = 417;  // j = 0 .. reach·steps

// cos(j/128) as a double-double, and sin(j/128) as sinhead (rounded to 10
// significant bits) plus sintail (the rest, rounded to a double).
struct entry {
  double coshi, coslo, sinhead, sintail;
};
extern const std::array<entry, tablesize> table;

// The error the step reports, absolute: |hi + lo - cos x| <= err for every
// lane in reach (the bound proven next to the kernel is below 2^-66.7).
inline constexpr double err = 0x1p-65;

}  // namespace vcosdetail
