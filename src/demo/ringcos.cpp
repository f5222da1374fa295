// The ring profile's cosine in three steps, each with a proven error bound and
// a rounding test that passes the argument on when the bound does not settle
// the rounding: double arithmetic with exact leading terms (about 2^-62),
// double-double (2^-98), and 256-bit fixed point. Everything is IEEE double + - * /
// (and integer arithmetic in the exact path), so every conforming platform
// gives the same bits.
#include "demo/ringcos.h"

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

// The exact sum and product below rely on every double operation being rounded
// once, to double: x87 arithmetic (FLT_EVAL_METHOD 2) or a fused multiply-add
// would break them silently.
static_assert(std::numeric_limits<double>::is_iec559);
static_assert(FLT_EVAL_METHOD == 0, "double arithmetic must be evaluated in double");

namespace crcosdetail {

// sin(j/64) and cos(j/64) for j = 0..50, each rounded to the nearest
// double-double (hi = RN(v), lo = RN(v - hi)). Made with MPFR by
// `pellum-coscheck --constants`.
const std::array<sincosentry, tablesize> table = {{
    {0x0p+0, 0x0p+0, 0x1p+0, 0x0p+0},
    {0x1.fffaaaaeeeed5p-7, -0x1.2ab639a9f0776p-63, 0x1.fff000155549fp-1, 0x1.28a28a03a5ef3p-55},
    {0x1.ffeaaaeeee86fp-6, -0x1.cd406fb224ae2p-60, 0x1.ffc00155527d3p-1, -0x1.3b54492d89b5bp-55},
    {0x1.7fdc01032fba9p-5, -0x1.599bdf46e997ap-59, 0x1.ff7006bfdf99fp-1, -0x1.8b3b560648d5fp-56},
    {0x1.ffaaaeeed4edbp-5, -0x1.2d16d32684b69p-59, 0x1.ff0015549f4d3p-1, 0x1.328387b99426fp-55},
    {0x1.3facb12d1755bp-4, -0x1.921915299468bp-58, 0x1.fe7034129ef6fp-1, -0x1.cbf4337c96f97p-57},
    {0x1.7f701032550e4p-4, 0x1.afc2d1800501ap-60, 0x1.fdc06bf7e6b9bp-1, 0x1.31902b535f8dbp-55},
    {0x1.bf1b78568391dp-4, 0x1.e91841dea4cc8p-58, 0x1.fcf0c800e99b1p-1, 0x1.ea3d786d186acp-57},
    {0x1.feaaeee86ee36p-4, -0x1.afcb2bcc6f03bp-59, 0x1.fc015527d5bd3p-1, 0x1.b68f35094efb8p-55},
    {0x1.1f0d3d7afceafp-3, -0x1.6ef95099769a5p-57, 0x1.faf22263c4bd3p-1, -0x1.52ace133a2769p-58},
    {0x1.3eb312c5d66cbp-3, 0x1.47d666b66cb91p-57, 0x1.f9c340a7cc428p-1, 0x1.c5b6b063b7462p-55},
    {0x1.5e44fcfa126f3p-3, -0x1.6f443063f89b6p-57, 0x1.f874c2e1eecf6p-1, -0x1.c6514e1332b16p-55},
    {0x1.7dc102fbaf2b5p-3, 0x1.5ab50e23c97c3p-59, 0x1.f706bdf9ece1cp-1, -0x1.698c80c36dcb4p-55},
    {0x1.9d252d0cec312p-3, 0x1.9c43d80b1137dp-58, 0x1.f57948cff6797p-1, 0x1.e3a0d3e03b1d4p-57},
    {0x1.bc6f84edc6199p-3, 0x1.9c1a56a7b0cabp-57, 0x1.f3cc7c3b3d16ep-1, -0x1.21a3ad28a3494p-57},
    {0x1.db9e15fb5a5dp-3, -0x1.32e20d6cc6fc2p-57, 0x1.f20073086649fp-1, 0x1.b940416c1984bp-56},
    {0x1.faaeed4f31577p-3, -0x1.15d88508e32b8p-57, 0x1.f01549f7deea1p-1, 0x1.d3c1e99e5cafdp-55},
    {0x1.0cd00cef36436p-2, -0x1.9fb0a0c93e2b4p-56, 0x1.ee0b1fbc0f11cp-1, -0x1.bfd2380bbc3b1p-59},
    {0x1.1c37d64c6b876p-2, 0x1.46076fe0dcff4p-56, 0x1.ebe214f76efa8p-1, -0x1.02f9f12ba543ep-55},
    {0x1.2b8ddc43eb49fp-2, 0x1.1553899f2d807p-57, 0x1.e99a4c3a7cd83p-1, -0x1.2264b1bc53ce8p-55},
    {0x1.3ad129769d3d8p-2, 0x1.03d550487839ap-63, 0x1.e733ea0193d4p-1, -0x1.6428b3546ce13p-55},
    {0x1.4a00c9b0f3d2p-2, 0x1.823ba6bb08eadp-56, 0x1.e4af14b2a449cp-1, -0x1.68ca02e8a6833p-55},
    {0x1.591bc9fa2f597p-2, 0x1.7c74bac3fe0cbp-57, 0x1.e20bf49acd6c1p-1, -0x1.660aec7ef636bp-58},
    {0x1.682138a38d7f7p-2, -0x1.d889202444aadp-56, 0x1.df4ab3ebd875ep-1, -0x1.e2d8a7e6736c4p-55},
    {0x1.7710255764214p-2, -0x1.6ead7314bb6cep-57, 0x1.dc6b7eb995912p-1, 0x1.4b364776dcd35p-58},
    {0x1.85e7a12826949p-2, 0x1.8a40e9b5facep-56, 0x1.d96e82f71a9dcp-1, 0x1.ff61bd5d2039dp-55},
    {0x1.94a6be9f546c5p-2, -0x1.69ce13e683f58p-56, 0x1.d653f073e404p-1, -0x1.76236434bec37p-55},
    {0x1.a34c91cc50ccap-2, -0x1.a310e3b50cecdp-58, 0x1.d31bf8d8d7c06p-1, 0x1.e60dd3089cbddp-56},
    {0x1.b1d8305321617p-2, -0x1.ae242cb99f519p-56, 0x1.cfc6cfa52ad9fp-1, 0x1.8b5b5508f2a0dp-55},
    {0x1.c048b17b140a3p-2, 0x1.19fe6757e9fa7p-57, 0x1.cc54aa2b2972ep-1, 0x1.4ee162ba83a98p-57},
    {0x1.ce9d2e3d4a51fp-2, -0x1.2fc8a12dae298p-57, 0x1.c8c5bf8ce1a84p-1, 0x1.ab3d1a1590123p-56},
    {0x1.dcd4c15329c9ap-2, 0x1.0d4c6e171fd9ap-56, 0x1.c51a48b8b175ep-1, -0x1.1bbb43b9aa88p-57},
    {0x1.eaee8744b05fp-2, -0x1.789b43c9b027dp-58, 0x1.c1528065b7d5p-1, -0x1.892111312e828p-55},
    {0x1.f8e99e76abc97p-2, 0x1.9d950af2d00a3p-58, 0x1.bd6ea310294f5p-1, 0x1.31bbcc88c109dp-56},
    {0x1.0362939c69955p-1, -0x1.2d8cd78397b01p-55, 0x1.b96eeef58840ep-1, 0x1.45a3cc78fadep-58},
    {0x1.0a4021e9e1001p-1, -0x1.6f643a13914f6p-55, 0x1.b553a410c104ep-1, 0x1.8ff7947027a15p-58},
    {0x1.110d0c4b69c3bp-1, 0x1.d918998809981p-55, 0x1.b11d04162a4c6p-1, 0x1.1dd561efbc0c2p-56},
    {0x1.17c8e5f2eedbp-1, 0x1.35e57102e2488p-57, 0x1.accb526f69de5p-1, 0x1.8fb6a8dd6b6ccp-55},
    {0x1.1e7343236574cp-1, 0x1.22a3fa4f41d5ap-56, 0x1.a85ed4373e02dp-1, 0x1.9be06385ec792p-57},
    {0x1.250bb93788bbbp-1, 0x1.ea3d02457bccep-56, 0x1.a3d7d0352bdcfp-1, -0x1.68dbaeca19669p-55},
    {0x1.2b91dea88421ep-1, -0x1.fa371db216abp-55, 0x1.9f368ed912f85p-1, -0x1.1d200c5791606p-55},
    {0x1.32054b148bc4fp-1, 0x1.f6b42095a135bp-55, 0x1.9a7b5a36a6514p-1, 0x1.722cfcc9fa7a9p-55},
    {0x1.386597456282bp-1, -0x1.10fada93b07a8p-56, 0x1.95a67e00cb1fdp-1, -0x1.0befda21f862dp-55},
    {0x1.3eb25d36cd53ap-1, -0x1.be570e1570fcp-58, 0x1.90b84784ddaf7p-1, -0x1.0feb10ab93b87p-56},
    {0x1.44eb381cf386bp-1, -0x1.3ed6c1e6a5505p-55, 0x1.8bb105a5dc9p-1, 0x1.863e03e9474c1p-55},
    {0x1.4b0fc46aab761p-1, 0x1.0da05738cc59cp-61, 0x1.869108d77a6c6p-1, 0x1.338ffe2bfe9ddp-56},
    {0x1.511f9fd7b351cp-1, -0x1.5c0e861c48831p-55, 0x1.8158a31916d5dp-1, -0x1.de8b90b8228dep-57},
    {0x1.571a6966d59b3p-1, 0x1.c843b4d0fb197p-58, 0x1.7c0827f09e54fp-1, -0x1.c73d6d72aee68p-57},
    {0x1.5cffc16bf8f0dp-1, 0x1.96cb370eb578ap-55, 0x1.769fec655211fp-1, -0x1.827d5cf8c68c5p-57},
    {0x1.62cf49921ac79p-1, -0x1.edd9855b6241ap-55, 0x1.712046fa77678p-1, 0x1.425b0a5029c81p-55},
    {0x1.6888a4e134b2fp-1, -0x1.6b7d37644d5e6p-55, 0x1.6b898fa9efb5dp-1, 0x1.15ac786ccf4b2p-56},
}};

const std::array<double, 4> halfpi = {0x1.921fb54442d18p+0, 0x1.1a62633145c08p-54,
                                      -0x1.1f1976b7ed8f8p-106, -0x1.dd660ce2ff7d1p-157};

const std::array<std::array<double, 2>, 13> invfact = {{
    {0x1p+0, 0x0p+0},
    {0x1p+0, 0x0p+0},
    {0x1p-1, 0x0p+0},
    {0x1.5555555555555p-3, 0x1.5555555555555p-57},
    {0x1.5555555555555p-5, 0x1.5555555555555p-59},
    {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {0x1.6c16c16c16c17p-10, -0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-13, 0x1.a01a01a01a01ap-73},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76},
    {0x1.71de3a556c734p-19, -0x1.c154f8ddc6cp-73},
    {0x1.27e4fb7789f5cp-22, 0x1.cbbc05b4fa99ap-76},
    {0x1.ae64567f544e4p-26, -0x1.c062e06d1f209p-80},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
}};

const std::array<std::uint32_t, 9> halfpifixed = {0x76273644, 0x04177d4c, 0x14cf98e8,
                                                  0x52049c11, 0x01b839a2, 0x898cc517,
                                                  0x42d18469, 0x921fb544, 0x00000001};

}  // namespace crcosdetail

namespace {

using namespace crcosdetail;

// v rounded to the nearest integer (ties to even), for |v| < 2^51: adding
// 1.5·2^52 leaves no fraction bits, so the sum is rounded to an integer and the
// subtraction is exact. Inline and exact, where std::round is a library call.
double roundint(double v) {
  return (v + roundshifter) - roundshifter;
}

// The quadrant k = round(x·2/π): x = k·π/2 + r with |r| <= π/4 + 2^-48. For x
// in [3, 10], k is 2 to 6.
double quadrant(double x) {
  return roundint(x * twooverpi);
}

// ---------------------------------------------------------------------------
// Double-word arithmetic. A double-word (hi, lo) stands for hi + lo with
// hi = RN(hi + lo). The relative error bounds quoted (u = 2^-53) are those
// proven by Joldes, Muller and Popescu, "Tight and rigorous error bounds for
// basic building blocks of double-word arithmetic" (ACM TOMS 44, 2017).

struct dd {
  double hi;
  double lo;
};

dd neg(dd x) {
  return {-x.hi, -x.lo};
}

// a + b exactly (Knuth's TwoSum).
dd twosum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// a + b exactly when a is 0 or its exponent is at least b's (Dekker's Fast2Sum).
dd fasttwosum(double a, double b) {
  const double s = a + b;
  const double e = b - (s - a);
  return {s, e};
}

// a·b exactly (Dekker's product, with Veltkamp's splitting into 26-bit halves).
dd twoprod(double a, double b) {
  constexpr double splitter = 134217729.0;  // 2^27 + 1
  const double ca = splitter * a;
  const double ah = ca - (ca - a);
  const double al = a - ah;
  const double cb = splitter * b;
  const double bh = cb - (cb - b);
  const double bl = b - bh;
  const double p = a * b;
  const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
}

// x + y, relative error <= 3u² + 13u³ (AccurateDWPlusDW; any signs).
dd add(dd x, dd y) {
  const dd s = twosum(x.hi, y.hi);
  const dd t = twosum(x.lo, y.lo);
  const dd v = fasttwosum(s.hi, s.lo + t.hi);
  return fasttwosum(v.hi, t.lo + v.lo);
}

// x·y for a double y, relative error <= 1.5u² + 4u³ (DWTimesFP1).
dd mul(dd x, double y) {
  const dd c = twoprod(x.hi, y);
  const dd t = fasttwosum(c.hi, x.lo * y);
  return fasttwosum(t.hi, t.lo + c.lo);
}

// x·y, relative error <= 7u² (DWTimesDW1, the variant without FMA).
dd mul(dd x, dd y) {
  const dd c = twoprod(x.hi, y.hi);
  const double t = x.hi * y.lo + x.lo * y.hi;
  return fasttwosum(c.hi, c.lo + t);
}

dd coef(int n) {
  return {invfact[static_cast<std::size_t>(n)][0], invfact[static_cast<std::size_t>(n)][1]};
}

// ---------------------------------------------------------------------------
// Fixed point for the exact path: magnitudes below 2^32 with 256 fraction
// bits, nine 32-bit limbs, least significant first; value = sum of
// limb[i]·2^(32i - 256). Every operation is exact except mul and div, which
// truncate (error below one unit, 2^-256).

constexpr int limbs = 9;
using fixed = std::array<std::uint32_t, limbs>;

// Ors the bits of v, shifted left by `pos` bits, into f (pos + 32 <= 288).
void orbits(fixed& f, std::uint32_t v, int pos) {
  const std::uint64_t w = static_cast<std::uint64_t>(v) << (pos % 32);
  const int i = pos / 32;
  f[static_cast<std::size_t>(i)] |= static_cast<std::uint32_t>(w);
  if (i + 1 < limbs) f[static_cast<std::size_t>(i + 1)] |= static_cast<std::uint32_t>(w >> 32);
}

// A double in [1, 2^31) exactly: all its bits lie at 2^-52 or above.
fixed fromdouble(double x) {
  int e = 0;
  const double f = std::frexp(x, &e);                            // x = f·2^e, f in [0.5, 1)
  const auto m = static_cast<std::uint64_t>(std::ldexp(f, 53));  // x = m·2^(e - 53)
  const int pos = 256 + e - 53;
  fixed out{};
  orbits(out, static_cast<std::uint32_t>(m), pos);
  orbits(out, static_cast<std::uint32_t>(m >> 32), pos + 32);
  return out;
}

int compare(const fixed& a, const fixed& b) {
  for (int i = limbs - 1; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    if (a[k] != b[k]) return a[k] < b[k] ? -1 : 1;
  }
  return 0;
}

fixed plus(const fixed& a, const fixed& b) {
  fixed out{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const std::uint64_t t = std::uint64_t{a[i]} + b[i] + carry;
    out[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return out;
}

// a - b for a >= b.
fixed minus(const fixed& a, const fixed& b) {
  fixed out{};
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const std::uint64_t t = std::uint64_t{a[i]} - b[i] - borrow;
    out[i] = static_cast<std::uint32_t>(t);
    borrow = (t >> 32) & 1;
  }
  return out;
}

// a·b truncated; the product must stay below 2^32.
fixed times(const fixed& a, const fixed& b) {
  std::array<std::uint32_t, 2 * limbs> p{};
  for (std::size_t i = 0; i < limbs; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < limbs; ++j) {
      const std::uint64_t t = std::uint64_t{a[i]} * b[j] + p[i + j] + carry;
      p[i + j] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    p[i + limbs] = static_cast<std::uint32_t>(carry);
  }
  fixed out{};
  for (std::size_t i = 0; i < limbs; ++i) out[i] = p[i + limbs - 1];
  return out;
}

fixed times(const fixed& a, std::uint32_t k) {
  fixed out{};
  std::uint64_t carry = 0;
  for (std::size_t i = 0; i < limbs; ++i) {
    const std::uint64_t t = std::uint64_t{a[i]} * k + carry;
    out[i] = static_cast<std::uint32_t>(t);
    carry = t >> 32;
  }
  return out;
}

// a/d truncated.
fixed divide(const fixed& a, std::uint32_t d) {
  fixed out{};
  std::uint64_t rem = 0;
  for (int i = limbs - 1; i >= 0; --i) {
    const auto k = static_cast<std::size_t>(i);
    const std::uint64_t cur = (rem << 32) | a[k];
    out[k] = static_cast<std::uint32_t>(cur / d);
    rem = cur % d;
  }
  return out;
}

bool iszero(const fixed& a) {
  for (std::uint32_t l : a)
    if (l != 0) return false;
  return true;
}

bool bit(const fixed& a, int pos) {
  return (a[static_cast<std::size_t>(pos / 32)] >> (pos % 32)) & 1u;
}

// True when bits lo..hi-1 of a all equal `value`.
bool allbits(const fixed& a, int lo, int hi, bool value) {
  for (int p = lo; p < hi; ++p)
    if (bit(a, p) != value) return false;
  return true;
}

// ---------------------------------------------------------------------------
// The reduction shared by the two estimates.

// The argument split both estimates share: x = k·π/2 + j/64 + s exactly up to
// the error of the reduced argument r = j/64 + s analysed below.
struct reduced {
  int quad;  // k mod 4
  int j;     // -50..50
  dd s;      // |s| <= 2^-7·(1 + 2^-46), s.lo within half an ulp of s.hi
};

// Reduction (u = 2^-53). k·halfpi[0..2] are exact (at most 50 + 3 bits).
// x - k·halfpi[0] is exact by Sterbenz's lemma: k >= 2 puts k·halfpi[0] within
// a factor two of x. The TwoSum with -k·halfpi[1] and the Fast2Sum of
// k·halfpi[2] with RN(k·halfpi[3]) are exact, so the only errors are the
// constant (6·2^-214), RN(k·halfpi[3]) (6·2^-157·u) and the last add
// (3.01u²·|r|): |r̂ - r| <= 3.01u²·|r| + 2^-207. For odd k, |r| >= 2^-52.3
// (the nearest doubles to 3π/2 and 5π/2), so the second term is below
// 2^-150·|r|.
//
// Then j = round(64·r̂.hi), an exact rounding of an exact product, so
// |r̂.hi - j/64| <= 1/128 and r̂.hi - j/64 is exact (Sterbenz again for
// j != 0); with r̂.lo, s = r̂ - j/64 exactly.
reduced reduce(double x) {
  const double k = quadrant(x);
  const double a = x - k * halfpi[0];
  const dd b = twosum(a, -(k * halfpi[1]));
  const dd c = fasttwosum(k * halfpi[2], k * halfpi[3]);
  const dd r = add(b, neg(c));
  const double j = roundint(r.hi * 64.0);
  return {static_cast<int>(k) & 3, static_cast<int>(j), twosum(r.hi - j * 0x1p-6, r.lo)};
}

// sin(j/64) and cos(j/64) as double-words.
void tableentry(int j, dd& sina, dd& cosa) {
  const sincosentry& t = table[static_cast<std::size_t>(std::abs(j))];
  sina = j < 0 ? dd{-t.sinhi, -t.sinlo} : dd{t.sinhi, t.sinlo};
  cosa = {t.coshi, t.coslo};
}

// cos x is cos r, -sin r, -cos r, sin r for k mod 4 = 0, 1, 2, 3.
bool negated(int quad) {
  return quad == 1 || quad == 2;
}

}  // namespace

namespace crcosdetail {

// Error analysis. With a = j/64, C = cos s - 1 and S = sin s - s:
//   even k: cos r = cos a + cos a·C - sin a·s - sin a·S,
//   odd k:  sin r = sin a + sin a·C + cos a·s + cos a·S.
// The two leading terms are summed exactly (TwoProd, TwoSum); everything else
// is at most 2^-14.9 and goes into one double.
//
// z = RN(s.hi²) is within 3.02u·s² of s² (|s.lo| <= u·|s.hi|). C is evaluated
// as z·(-1/2 + z·(1/24 - z/720)): omitted terms <= s⁸/8! <= 2^-71.3, and the
// error is at most 3.02u·s²/2 (from z) + 2^-68 (the sum with -1/2) + 2^-68
// (the last product) + 2^-71.3 < 2^-65.6. S is evaluated as
// s.hi·z·(-1/6 + z·(1/120 - z/5040)), within 2^-52.5·|s|³ <= 2^-66.5·|s|.
//
// Even k (result >= 0.707): cos a·C (2^-65.6), the roundings of cos a·C and of
// the two sums at 2^-15 (3·2^-68), sin a·S (2^-73), and the dropped
// (cos a).lo·C and (sin a).lo·(s.lo + S) (2^-68.9) add up to < 2^-64.7:
// 2^-64.2 relative.
// Odd k, j != 0 (result >= 2^-7): sin a·C (0.72·2^-65.6), the same roundings at
// 2^-15.4, cos a·S and the dropped (sin a).lo·C (2^-69) add up to < 2^-65.2
// absolute.
// Odd k, j = 0: the result is s.hi + RN(s.lo + S), within 2^-66.3·|s|, which is
// 2^-66.3 relative.
// The reduction adds about 3u² relative, nothing at this scale.
//
// err is 2^-62·|hi|, or 2^-63 for odd k with j != 0: over three times the
// bounds (six with roundable's factor two). About one argument in a hundred
// then fails the rounding test and goes on to accuratecos.
estimate quickcos(double x) {
  const reduced rd = reduce(x);
  const double sh = rd.s.hi;
  const double sl = rd.s.lo;
  const double z = sh * sh;
  const double cosm1 = z * (-0.5 + z * (invfact[4][0] - z * invfact[6][0]));
  const double sinms = sh * z * (-invfact[3][0] + z * (invfact[5][0] - z * invfact[7][0]));
  dd sina, cosa;
  tableentry(rd.j, sina, cosa);

  dd v;
  double err;
  if ((rd.quad & 1) == 0) {
    const dd p = twoprod(sina.hi, sh);
    const dd h = twosum(cosa.hi, -p.hi);
    const double small = (((h.lo + cosa.lo) - p.lo) - sina.hi * sl) - sina.lo * sh;
    v = fasttwosum(h.hi, small + (cosa.hi * cosm1 - sina.hi * sinms));
    err = std::fabs(v.hi) * quickrelerr;
  } else {
    const dd p = twoprod(cosa.hi, sh);
    const dd h = twosum(sina.hi, p.hi);
    const double small = (((h.lo + sina.lo) + p.lo) + cosa.hi * sl) + cosa.lo * sh;
    v = fasttwosum(h.hi, small + (sina.hi * cosm1 + cosa.hi * sinms));
    err = rd.j == 0 ? std::fabs(v.hi) * quickrelerr : quickabserr;
  }
  if (negated(rd.quad)) v = neg(v);
  return {v.hi, v.lo, err};
}

// Error analysis (u² = 2^-106; terms of order u³ and below are folded into
// the small round-ups). The reduction is as for quickcos.
//
// Series, z = s² <= 2^-14·(1 + 2^-45). sin s is s + s·z·p with p built in
// double-words from 1/9! - z/11! in doubles; cos s is 1 + z·q likewise from
// 1/8! - z·(1/10! - z/12!). Omitted terms: z⁶/13! <= 2^-116 relative (sin),
// z⁷/14! <= 2^-134 (cos). The double tails err by <= 3u of themselves and
// weigh <= z⁴·2^-15.3, under 2^-122. Every error inside p and q is scaled down
// by z/6 <= 2^-16.5 before it reaches the result, so sin s and cos s come out
// within 3.01u² (the last add) + 0.01u² of the truth, relative.
//
// Recombination, a = j/64 (table entries within 1.01u² relative):
//   even k: cos r = cos a·cos s - sin a·sin s;  odd k: sin r = sin a·cos s + cos a·sin s.
// Each product is within 1.01u² + 3.02u² + 7u² < 11.1u² of its exact value,
// the sum adds 3.01u² of the result, and cancellation magnifies the product
// errors by (|A| + |B|)/|A ± B|: at most 1.02 for cos r (|r| <= π/4 + 2^-48,
// |s| <= 1/128), and at most 3.0002 for sin r (j = 1, s = -1/128 is the worst;
// for j = 0 the table entries are 0 and 1 and the sum is exact).
//   cos r: 1.02·11.1u² + 3.01u² <= 14.4u²;  sin r: 3.0002·11.1u² + 3.01u² <= 36.4u².
//
// The reduction's error reaches the result through the derivative:
// |sin r|·|r̂ - r| <= 3.01u²·r² for cos r (>= 0.707 there: <= 2.63u²
// relative), and |cos r|·|r̂ - r| <= 3.01u²·|r| for sin r (>= 0.9003·|r|
// there: <= 3.35u² relative).
//
// Total: at most 17.1u² (even k) and 39.8u² (odd k), below 40u² = 2^-100.6
// relative. The estimate reports err = 2^-98·|hi| = 256u²·|hi|, six times the
// proven bound, so that the rounding of err itself and any slip in the
// constants above cannot matter. With that margin the rounding test still
// fails only for about one argument in 2^43.
estimate accuratecos(double x) {
  const reduced rd = reduce(x);
  const dd s = rd.s;

  // Taylor series of sin s and cos s.
  const dd z = mul(s, s);
  const double sintail = invfact[9][0] - z.hi * invfact[11][0];
  dd p = add(neg(coef(7)), mul(z, sintail));
  p = add(coef(5), mul(z, p));
  p = add(neg(coef(3)), mul(z, p));
  const dd sins = add(s, mul(s, mul(z, p)));

  const double costail = invfact[8][0] - z.hi * (invfact[10][0] - z.hi * invfact[12][0]);
  dd q = add(neg(coef(6)), mul(z, costail));
  q = add(coef(4), mul(z, q));
  q = add(neg(coef(2)), mul(z, q));
  const dd coss = add(dd{1.0, 0.0}, mul(z, q));

  // Recombination with the table: cos r or sin r.
  dd sina, cosa;
  tableentry(rd.j, sina, cosa);
  dd v = (rd.quad & 1) == 0 ? add(mul(cosa, coss), neg(mul(sina, sins)))
                            : add(mul(sina, coss), mul(cosa, sins));
  if (negated(rd.quad)) v = neg(v);
  return {v.hi, v.lo, std::fabs(v.hi) * 0x1p-98};
}

bool roundable(double hi, double lo, double err) {
  // The gap between hi and its neighbour toward zero: the smaller of its two
  // gaps (they differ only below a power of two, by half). For a normal |hi|
  // the neighbours' bit patterns are one apart, and the subtraction is exact.
  const double mag = std::fabs(hi);
  const double gap = mag - std::bit_cast<double>(std::bit_cast<std::uint64_t>(mag) - 1);
  // hi + lo is at least gap/2 - |lo| from either midpoint. That difference is
  // exact when |lo| >= gap/4 (Sterbenz), otherwise at least gap/4 and within
  // one rounding; asking for twice err covers that rounding. Using the smaller
  // gap on both sides only ever says no where yes was due (hi a power of two,
  // lo pointing away from zero), never the reverse, and needs no branch.
  return gap * 0.5 - std::fabs(lo) > 2.0 * err;
}

// Error analysis: halfpifixed is truncated (< 2^-256), so k·π/2 and r are
// within 6·2^-256; r² within 11·2^-256. Each series term is the previous one
// times r² (truncated) divided by (2n)(2n±1) (truncated); r²/(2n)(2n±1) < 1/3,
// so a term's error never exceeds 18·2^-256, and the sum of the at most 32
// terms and the omitted tail is within 600·2^-256 < 2^-246 of cos x. The
// result is declared uncertain when the bits below the 53 kept ones are within
// 2^17 units (2^-239) of the half-way point.
exactresult exactcos(double x) {
  const double kd = quadrant(x);
  const auto k = static_cast<std::uint32_t>(kd);
  const fixed xf = fromdouble(x);
  const fixed kf = times(halfpifixed, k);
  const bool rneg = compare(xf, kf) < 0;
  const fixed r = rneg ? minus(kf, xf) : minus(xf, kf);  // |r|
  const fixed r2 = times(r, r);

  // Taylor series of cos |r| (even k) or sin |r| (odd k), positive and negative
  // terms summed apart.
  const bool odd = (k & 1) != 0;
  fixed one{};
  one[limbs - 1] = 1;
  fixed term = odd ? r : one;
  fixed pos = term;
  fixed negs{};
  for (std::uint32_t n = 1; n < 100 && !iszero(term); ++n) {
    term = divide(times(term, r2), odd ? (2 * n) * (2 * n + 1) : (2 * n - 1) * (2 * n));
    if (n % 2 == 1)
      negs = plus(negs, term);
    else
      pos = plus(pos, term);
  }
  // Both cos |r| and sin |r| are well above the error here, so pos > negs.
  const fixed v = minus(pos, negs);

  // Sign: cos x is cos r, -sin r, -cos r, sin r for k mod 4 = 0, 1, 2, 3.
  const std::uint32_t quad = k & 3;
  const bool negative = odd ? ((quad == 1) != rneg) : quad == 2;

  // Round the magnitude to 53 bits.
  int top = limbs * 32 - 1;
  while (top > 0 && !bit(v, top)) --top;
  const int shift = top - 52;  // bits below the kept ones; >= 150 as |cos x| > 2^-54
  std::uint64_t m = 0;
  for (int p = top; p >= shift; --p) m = (m << 1) | static_cast<std::uint64_t>(bit(v, p));
  const bool roundbit = bit(v, shift - 1);
  // The rest below the round bit: near 0 (round bit set) or near all ones
  // (round bit clear) means near the midpoint.
  const bool certain = !allbits(v, 17, shift - 1, !roundbit);
  if (roundbit) ++m;
  const double mag = std::ldexp(static_cast<double>(m), shift - 256);
  return {negative ? -mag : mag, certain};
}

}  // namespace crcosdetail

namespace {

// crcos(x) for an x in [rangelo, rangehi] whose quick estimate fails the
// rounding test: the steps after the quick one.
double slowcos(double x) {
  const estimate accurate = accuratecos(x);
  if (roundable(accurate.hi, accurate.lo, accurate.err)) return accurate.hi;
  return exactcos(x).value;
}

}  // namespace

double crcos(double x) {
  using namespace crcosdetail;
  if (!(x >= rangelo && x <= rangehi)) return std::cos(x);
  const estimate quick = quickcos(x);
  if (roundable(quick.hi, quick.lo, quick.err)) return quick.hi;
  return slowcos(x);
}
