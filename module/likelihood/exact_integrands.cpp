#include "likelihood/exact_integrands.h"

#include <algorithm>
#include <cmath>

#include "numeric/vector_kernels.h"
#include "special_functions.h"
#include "trap_exp_pow.h"

namespace {

// Beyond this abscissa exp(-t) is 0 relative to any running exponent (the
// exponent is a 32-bit integer): the integrand is 0 without computing it,
// and -t never meets an integer conversion it would overflow.
constexpr double kLargestAbscissa = 4294967296.0;

// ln F(t) as an integer part and a fraction in (-1, 0]; the integer part
// in 64 bits, since a FREQ of two billion times a logarithm of -700 is far
// beyond 32.
struct SplitLog {
  int64_t whole;
  double fraction;

  explicit SplitLog(double x) : whole(static_cast<int64_t>(std::trunc(x))), fraction(x - std::trunc(x)) {}
  void add(double x) {
    fraction += x;
    const double moved = std::trunc(fraction);
    whole += static_cast<int64_t>(moved);
    fraction -= moved;
  }
};

int32_t write_zero(double* out, int32_t dimension) {
  std::fill(out, out + dimension, 0.0);
  return 0;
}

int32_t evaluate_integrand(double t, double* out, QuadratureProblem* problem, int32_t order) {
  QuadratureSettings& settings = *problem->settings;
  const auto& set = *static_cast<const ExactTieSet*>(settings.integrand_data);
  const int32_t dimension = problem->dimension;
  if (!(t < kLargestAbscissa)) return write_zero(out, dimension);
  SplitLog log(-t);
  out[0] = 1.0;
  double* first = out + 1;
  double* second = out + 1 + set.count;
  for (int32_t i = 0; i < set.count; ++i) {
    const double m = set.multiplicity[i];
    const double e = expm1_safe(-t * set.risk[i]);  // exp(-t r) - 1
    const double u = -e;
    if (!(u > 0.0)) return write_zero(out, dimension);
    log.add(m * std::log(u));
    if (order < 1) continue;
    const double g = t * (1.0 + e) / u;
    first[i] = m * g;
    if (order < 2) continue;
    for (int32_t j = 0; j < i; ++j) *second++ = first[i] * first[j];
    *second++ = m * g * ((m - 1.0) * g - t);
  }
  // The values relative to e^M: M rises to the integer part when that is
  // larger, so every value stays at most 1.
  if (settings.rescale && log.whole > settings.running_exponent)
    settings.running_exponent = static_cast<int32_t>(log.whole);
  const double scale = trap_exp(log.fraction + static_cast<double>(log.whole - settings.running_exponent));
  scale_vector(out, out, dimension, scale);
  return 0;
}

}  // namespace

int32_t evaluate_exact_integrand(double t, double, double* out, QuadratureProblem* problem) {
  return evaluate_integrand(t, out, problem, 0);
}

int32_t evaluate_exact_integrand_grad(double t, double, double* out, QuadratureProblem* problem) {
  return evaluate_integrand(t, out, problem, 1);
}

int32_t evaluate_exact_integrand_hess(double t, double, double* out, QuadratureProblem* problem) {
  return evaluate_integrand(t, out, problem, 2);
}

int64_t exact_integral_dimension(int64_t n, int32_t order) {
  if (order <= 0) return 1;
  if (order == 1) return 1 + n;
  return 1 + n + n * (n + 1) / 2;
}
