// The vector kernels' estimate of the ring profile's cosine, and its error
// allowance.
//
// The profile's cosine feeds one thing only: the bent ray's texture row,
// through ny = (1 - 0.5 g) ny rounded to float, ring after ring, then
// q.y = 0 - ny s and row = height - q.y / 2 truncated. Every one of those
// steps is monotonic in the profile g (ny keeps the sign of d.y <= 0, and each
// factor 1 - 0.5 g is positive), so the kernels do not need crcos's bits: they
// carry ny for the lowest and for the highest cosine the estimate allows, and
// where the two give the same row, that is the row crcos gives. Only the rare
// lanes where they differ take crcos itself. So the estimate needs no
// rounding test and no double-double: a short polynomial in double does.
//
// The estimate, for a float u in [0, 1) (ringprofile's band position) and the
// argument x = 2π·u + π that ringprofile hands to crcos, in double:
//   w = u - 0.5, a = |w|; cos x = cos(2π·a) (cos(2πu + π) = cos(2π(u - 0.5)),
//   and cosine is even); for a > 1/4, cos(2π·a) = -cos(2π·(1/2 - a)). So with
//   b = a or 1/2 - a in [0, 1/4] and z = b², cos x = ±P(z) where P is the
//   Taylor series of cos(2π·√z) to z^8, evaluated by Estrin's scheme (pairs,
//   then pairs of pairs: a short chain of dependent steps).
// Error, against cos of the double x that ringprofile computes:
//   x is 2πu + π to within 2^-49 (π rounded, 2π·u and the sum rounded);
//   u - 0.5 is rounded by at most 2^-54 (times 2π: 2^-51.3); 1/2 - a is exact;
//   z = b² is rounded by 2^-53 relative, which moves P by at most 2π²·z·2^-53
//   < 2^-52.6; the series' first term left out is (π/2)^18 / 18! < 2^-40.7;
//   the coefficients (2^-50 relative each, P's terms summing below
//   cosh(π/2) < 2.6) and the thirteen roundings of the evaluation (every
//   partial result below 65 in size and, once scaled by its power of z, below
//   1.3) add below 2^-46. In all, below 2^-40.6, and crcos is within 2^-53 of
//   cos x: |estimate - crcos(x)| < 2^-40.5, within `bound` below (2^-40).
//   pellum-coscheck --vector checks that bound for every float u. The
//   kernels' allowance on their cosine, simdpass::bandslack (2^-22), adds to
//   it the error of their band position.
#pragma once

#include <array>
#include <numbers>

namespace cosestimate {

// |estimate - crcos(2π·u + π)| < bound for every float u in [0, 1): proven
// below 2^-40.5 above, checked by pellum-coscheck --vector.
inline constexpr double bound = 0x1p-40;

inline constexpr int terms = 9;  // z^0 .. z^8

// (-1)^k (2π)^(2k) / (2k)!, each from the one before: its relative error
// grows by at most 2^-52 a term.
inline constexpr std::array<double, terms> coefficients = [] {
  std::array<double, terms> c{};
  const double square = -(2.0 * std::numbers::pi) * (2.0 * std::numbers::pi);
  c[0] = 1.0;
  for (int k = 1; k < terms; ++k) c[k] = c[k - 1] * square / ((2.0 * k - 1.0) * (2.0 * k));
  return c;
}();

// The estimate in scalar code, with the vector kernels' operations in the
// same order (so the same bits), for a u in [0, 1).
inline double scalar(double u) {
  const double a = u < 0.5 ? 0.5 - u : u - 0.5;
  const bool far = a > 0.25;
  const double b = far ? 0.5 - a : a;
  const double z = b * b;
  const auto& c = coefficients;
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double low = (c[0] + c[1] * z) + z2 * (c[2] + c[3] * z);
  const double high = ((c[4] + c[5] * z) + z2 * (c[6] + c[7] * z)) + z4 * c[8];
  const double p = low + z4 * high;
  return far ? -p : p;
}

// The kernels' float estimate, for rings whose band position they take in
// float (simdring::floattier): the same steps in float, with the series to
// z^6. For a float u in [0, 1), against cos(2π·u + π):
//   a = |u - 0.5| is exact for u >= 0.25 (Sterbenz) and within 2^-26 below
//   (a half ulp in [0.25, 0.5]); 1/2 - a is exact; so b is within 2^-26 of
//   the true distance, which moves the cosine by at most 2π·2^-26 < 2^-23.3.
//   z = b² is rounded by 2^-24 relative, which moves P by at most
//   2π²·z·2^-24 <= 1.24·2^-24; the first term left out is
//   (π/2)^14 / 14! < 2^-27.2; the coefficients rounded to float (2^-24
//   relative, their terms summing below cosh(π/2) - 1 < 1.51) add
//   1.51·2^-24, and the ten roundings of the evaluation (partial results
//   below 71 in size, each scaled down by its power of z to at most 1.3)
//   below 6·2^-24. In all, below 9.6·2^-24 < 2^-20.7: `floatbound` (2^-20)
//   holds it. pellum-coscheck --float checks every float u against it
//   (the largest error is about 2^-22.1).
inline constexpr int floatterms = 7;  // z^0 .. z^6

inline constexpr std::array<float, floatterms> floatcoefficients = [] {
  std::array<float, floatterms> f{};
  for (int k = 0; k < floatterms; ++k) f[k] = static_cast<float>(coefficients[k]);
  return f;
}();

inline constexpr double floatbound = 0x1p-20;

// The float estimate in scalar code, with the vector kernels' operations in
// the same order (so the same bits), for a float u in [0, 1).
inline float scalarfloat(float u) {
  const float a = u < 0.5f ? 0.5f - u : u - 0.5f;
  const bool far = a > 0.25f;
  const float b = far ? 0.5f - a : a;
  const float z = b * b;
  const auto& c = floatcoefficients;
  const float z2 = z * z;
  const float z4 = z2 * z2;
  const float low = (c[0] + c[1] * z) + z2 * (c[2] + c[3] * z);
  const float high = (c[4] + c[5] * z) + z2 * c[6];
  const float p = low + z4 * high;
  return far ? -p : p;
}

}  // namespace cosestimate
