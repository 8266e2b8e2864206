// exp and pow that report overflow instead of trapping.
//
// trap_exp reduces x = N ln 2 + g with |g| <= ln 2 / 2 and evaluates
// e^g = 2 R, R = 1/2 + P/(Q - P), with Cody and Waite's rational form
// (P odd in g, Q even); the result R 2^(N+1) is assembled by adding N + 1 to
// the exponent field of R, which lies in [0.35, 0.71].
#include "trap_exp_pow.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "fp_exception_hook.h"
#include "vector_clones.h"

namespace {

constexpr double kExpOverflowArgument = 709.78271289339;
constexpr double kLogLargestDouble = 709.782712893384;
constexpr double kExpUnderflowArgument = -708.3964185;
constexpr double kExpUnityArgument = 2.710505e-20;
constexpr double kLargestIntExponent = 2147483647.0;
// Arguments of at most this magnitude (and at least kExpUnityArgument)
// have a normal result whose exponent field takes N + 1 without passing
// its range, so the grouped form needs none of the edge cases.
constexpr double kPlainArgumentLimit = 700.0;

// R 2^e for a normal R, or infinity when the biased exponent passes 2046.
double scale_normal_by_power_of_two(double r, int32_t e) {
  const uint64_t bits = std::bit_cast<uint64_t>(r);
  const int64_t biased = static_cast<int64_t>((bits >> 52) & 0x7FF) + e;
  if (biased > 2046) return std::numeric_limits<double>::infinity();
  if (biased < 1) return std::ldexp(r, e);
  return std::bit_cast<double>((bits & ~(0x7FFull << 52)) | (static_cast<uint64_t>(biased) << 52));
}

double report_overflow() {
  report_fp_exception(kFpOverflow);
  return kLargestDouble;
}

// a^k for a nonzero a and |k| <= 2^31 - 1, by square-and-multiply.
double integral_power(double a, int64_t k) {
  double result = 1.0;
  double base = k < 0 ? 1.0 / a : a;
  for (uint64_t n = static_cast<uint64_t>(k < 0 ? -k : k);;) {
    if (n & 1) result *= base;
    n >>= 1;
    if (n == 0) break;
    base *= base;
  }
  return result;
}

}  // namespace

double trap_exp(double x) {
  if (x > kExpOverflowArgument) return report_overflow();
  if (x < kExpUnderflowArgument) return 0.0;
  if (std::fabs(x) < kExpUnityArgument) return 1.0;
  if (std::isnan(x)) return x;
  // N = x / ln 2 rounded half away from zero; g = x - N ln 2.
  const double n = std::trunc(std::fabs(x) * 1.4426950408889634 + 0.5);
  const double signed_n = x < 0 ? -n : n;
  const double g = x + signed_n * -0.6931471805599453;
  const double z = g * g;
  const double p = g * (0.25 + z * (0.006943600015117929 + z * 1.6520330026827912e-05));
  const double q = 0.5 + z * (0.05555386669690012 + z * 0.0004958628849054413);
  const double r = 0.5 + p / (q - p);
  const double result = scale_normal_by_power_of_two(r, static_cast<int32_t>(signed_n) + 1);
  // Between ln(largest double) and the overflow threshold the result passes
  // the double range.
  if (std::isinf(result)) return report_overflow();
  return result;
}

namespace {

// Four doubles, four 64-bit and four 32-bit integers handled as one: each
// operation is the elementwise one, so four arguments take the bits that
// trap_exp gives each of them.
typedef double Quad __attribute__((vector_size(32)));
typedef int64_t Long4 __attribute__((vector_size(32)));
typedef int32_t Int4 __attribute__((vector_size(16)));

}  // namespace

TOLMA_WIDE_VECTOR_CLONES
void trap_exp_batch(const double* x, int32_t n, double* out) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Quad v;
    std::memcpy(&v, x + i, sizeof v);
    const Long4 negative = v < 0.0;
    const Quad magnitude = negative ? -v : v;
    const Long4 plain = (magnitude >= kExpUnityArgument) & (magnitude <= kPlainArgumentLimit);
    if (!(plain[0] & plain[1] & plain[2] & plain[3])) {
      for (int32_t q = 0; q < 4; ++q) out[i + q] = trap_exp(x[i + q]);
      continue;
    }
    // As trap_exp: N rounded half away from zero, g = x - N ln 2, and the
    // rational form, whose R takes N + 1 into its exponent field.
    const Int4 whole = __builtin_convertvector(magnitude * 1.4426950408889634 + 0.5, Int4);
    const Quad unsigned_n = __builtin_convertvector(whole, Quad);
    const Quad signed_n = negative ? -unsigned_n : unsigned_n;
    const Quad g = v + signed_n * -0.6931471805599453;
    const Quad z = g * g;
    const Quad p = g * (0.25 + z * (0.006943600015117929 + z * 1.6520330026827912e-05));
    const Quad q = 0.5 + z * (0.05555386669690012 + z * 0.0004958628849054413);
    const Quad r = 0.5 + p / (q - p);
    const Long4 wide = __builtin_convertvector(whole, Long4);
    const Long4 exponent = ((wide ^ negative) - negative) + 1;
    Long4 bits;
    std::memcpy(&bits, &r, sizeof bits);
    const Long4 field = Long4{} + (0x7FFll << 52);
    const Long4 scaled = (bits & ~field) | ((((bits >> 52) & 0x7FF) + exponent) << 52);
    std::memcpy(out + i, &scaled, sizeof scaled);
  }
  for (; i < n; ++i) out[i] = trap_exp(x[i]);
}

double trap_pow(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return a + b;
  if (a == 0.0) {
    if (b == 0.0) return 1.0;
    if (b > 0.0) return 0.0;
    // Zero to a negative power is infinite, whatever the sign of zero.
    report_fp_exception(kFpOverflow);
    return std::numeric_limits<double>::infinity();
  }
  if (b < -kLargestIntExponent || b > kLargestIntExponent) {
    if (a < 0.0) {
      report_fp_exception(kFpNegativeBase);
      return kLargestDouble;
    }
    const double t = std::log(a) * b;
    if (t > kLogLargestDouble) return report_overflow();
    if (t < kExpUnderflowArgument) return 0.0;
    return trap_exp(t);
  }
  const int64_t k = static_cast<int64_t>(b);
  if (b == static_cast<double>(k)) {
    const double result = integral_power(a, k);
    if (std::isinf(result) && std::isfinite(a)) {
      report_fp_exception(kFpOverflow);
      return std::copysign(kLargestDouble, result);
    }
    return result;
  }
  if (a < 0.0) {
    report_fp_exception(kFpNegativeBase);
    return kLargestDouble;
  }
  if (b == 0.5) return std::sqrt(a);
  const double result = std::pow(a, b);
  if (std::isinf(result) && std::isfinite(a)) return report_overflow();
  return result;
}
