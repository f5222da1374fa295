// The ring profile's cosine, correctly rounded and the same on every platform.
//
// The profile takes cos(x) of x = 2π·u + π, computed in double from a float u in
// [0, 1) and π to double precision, so x runs over about 2.6e8 distinct doubles
// in [π, 3π). A C library's cos is not correctly rounded there (glibc's is one
// ulp off for about 0.14% of them; x87 fcos differs more), which would make
// the picture depend on the platform. crcos uses only IEEE double + - * /
// (with the exact TwoSum and Dekker product built from them) and integer
// arithmetic: no FMA, no extended precision, no library at run time.
#pragma once

#include <array>
#include <cstdint>

// cos(x) rounded to the nearest double (ties to even, never reached: the cosine
// of a nonzero double is irrational).
//
// Guaranteed for every x in [crcosdetail::rangelo, crcosdetail::rangehi] =
// [3, 10], which holds the whole profile domain. A quick estimate in double
// arithmetic with exact leading terms settles the rounding for about 99% of
// arguments; a double-double estimate settles the rest of the profile domain
// (pellum-coscheck checks every argument of it); what neither can settle goes
// to an exact 256-bit fixed-point evaluation, which is correctly rounded unless
// cos x lies within 2^-239 of a rounding midpoint. Arguments outside [3, 10]
// (and NaN) are handed to std::cos: still a sound cosine, but only as good as
// the C library's.
//
// Needs round-to-nearest, double evaluated in double (FLT_EVAL_METHOD 0) and
// no contraction of a*b+c into an FMA (the build uses -ffp-contract=off).
double crcos(double x);

// The parts of crcos, for the tests and the exhaustive checker.
namespace crcosdetail {

inline constexpr double rangelo = 3.0;
inline constexpr double rangehi = 10.0;

// Constants of the quick estimate.
// 2/π rounded; it only picks the quadrant, so its error does not matter.
inline constexpr double twooverpi = 0x1.45f306dc9c883p-1;
// 1.5·2^52: (v + roundshifter) - roundshifter is v rounded to the nearest
// integer (ties to even) for |v| < 2^51.
inline constexpr double roundshifter = 0x1.8p52;
// The quick estimate's err: quickrelerr·|hi|, or quickabserr for an odd
// quadrant with j != 0 (see quickcos).
inline constexpr double quickrelerr = 0x1p-62;
inline constexpr double quickabserr = 0x1p-63;

// An estimate of cos(x): |hi + lo - cos(x)| <= err, with hi = hi + lo rounded
// to double.
struct estimate {
  double hi;
  double lo;
  double err;
};

// The two estimates, for x in [rangelo, rangehi]: err is about 2^-62·|cos x|
// for the quick one and 2^-98·|cos x| for the accurate one.
estimate quickcos(double x);
estimate accuratecos(double x);

// The rounding test: true only when every real number within err of hi + lo
// rounds to hi, i.e. hi + lo is farther than err from both midpoints between
// hi and its neighbours. Needs hi = hi + lo rounded, hi finite and normal.
bool roundable(double hi, double lo, double err);

// The exact evaluation, for x in [rangelo, rangehi]: cos(x) in 256-bit fixed
// point, rounded to nearest. `certain` is false when the fixed-point value is
// too close to a midpoint to decide (then the value is the nearer of the two
// candidates to it, still within one ulp).
struct exactresult {
  double value;
  bool certain;
};
exactresult exactcos(double x);

// The constants, so that the tests can check every digit against an
// independent reference.
struct sincosentry {
  double sinhi, sinlo, coshi, coslo;  // sin(j/64), cos(j/64) as double-doubles
};
inline constexpr int tablesize = 51;
extern const std::array<sincosentry, tablesize> table;

// π/2 = halfpi[0] + halfpi[1] + halfpi[2] + halfpi[3] to about 2^-214; the
// first three parts have at most 50 significant bits, so k·part is exact for k <= 7.
extern const std::array<double, 4> halfpi;

// 1/n! as double-doubles, n = 0..12, for the Taylor series.
extern const std::array<std::array<double, 2>, 13> invfact;

// π/2 truncated to 256 fraction bits, 32-bit limbs, least significant first;
// the last limb is the integer part.
extern const std::array<std::uint32_t, 9> halfpifixed;

}  // namespace crcosdetail
