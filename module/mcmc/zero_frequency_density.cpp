// S(0) by a gamma generalised linear model of the periodogram.
//
// The series is cut to at most 200 batch means; their periodogram ordinates
// I_k = |X_k|^2 / N, k = 1..N/2, are taken as independent gamma variables
// with shape nu and mean mu_k = exp(a + b x_k), x_k = sqrt(3)(4k - N)/N the
// frequency k/N mapped onto (-sqrt 3, sqrt 3] (frequency 0 at -sqrt 3).
// With nu = 1 this is Whittle's likelihood. The fitted log spectrum at 0 is
// a - sqrt(3) b, and S(0) = B exp(a - sqrt(3) b) for batches of B.
#include "mcmc/zero_frequency_density.h"

#include <algorithm>
#include <cmath>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/mcmc_messages.h"
#include "mcmc/mcmc_summary.h"
#include "mcmc/small_optimizer.h"
#include "numeric/fast_fourier_transform.h"
#include "special_functions.h"
#include "trap_exp_pow.h"

namespace {

// Also the size of the batch_means array on the stack, so the batch count must never exceed it.
constexpr int32_t kMaxBatches = 200;
constexpr double kSqrtThree = 1.7320508075688772;
// Keeps the logarithm of an ordinate finite when the ordinate is zero.
constexpr double kOrdinateFloor = 1e-10;
constexpr double kFlatSpread = 1e-20;
constexpr double kSmallDeviance = 1e-4;
constexpr double kLogLargestDouble = 709.782712893384;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSmallParameter = 0.0078125;
constexpr double kSettled = 1e-4;

// Stores missing and hands the status back, so a caller can return in one statement. The quiet
// flag silences only the message, not the status.
int32_t fail(int32_t status, int32_t quiet, int32_t message, double* result) {
  *result = mcmc_missing();
  if (!quiet) host_write_message(kCatalogueMcmc, message);
  return status;
}

// |X_k|^2 / N by direct summation, for a transform that cannot be made.
void direct_periodogram(const double* y, int32_t n, double* ordinates) {
  // The cost grows with n squared, which stays small because n is at most kMaxBatches.
  for (int32_t k = 0; k <= n / 2; ++k) {
    double re = 0.0;
    double im = 0.0;
    for (int32_t t = 0; t < n; ++t) {
      // Reducing k t modulo n keeps the angle within one turn, where sine and cosine lose no
      // accuracy to a large argument: k = 3, t = 5, n = 8 gives 15 mod 8 = 7. The product is
      // formed in 64 bits so it cannot overflow.
      const double angle = kTwoPi * static_cast<double>((static_cast<int64_t>(k) * t) % n) / n;
      re += y[t] * std::cos(angle);
      im += y[t] * std::sin(angle);
    }
    ordinates[k] = (re * re + im * im) / n;
  }
}

}  // namespace

// The negative log likelihood of the gamma model without the sum of log I_k, which does not depend
// on the parameters and so cannot move the minimum.
double evaluate_spectral_fit_objective(void* problem) {
  SpectralFitProblem& p = *static_cast<SpectralFitProblem*>(problem);
  const double a = p.theta[0];
  const double b = p.theta[1];
  const double nu = p.theta[2];
  // A trial step can carry nu to zero or below, where the logarithms fail. The huge value makes
  // the line search refuse the step and halve it.
  if (nu <= 0) {
    p.objective = kLargestDouble;
    return p.objective;
  }
  double sum = 0.0;
  for (uint32_t k = 0; k < p.point_count; ++k) {
    const double eta = a + b * p.frequencies[k];
    sum += eta - std::log(p.periodogram[k]) + p.periodogram[k] * trap_exp(-eta);
  }
  p.objective = p.point_count * (log_gamma(nu) - nu * std::log(nu)) + nu * sum;
  return p.objective;
}

// Exact derivatives of the objective above, in the order a, b, nu. The Hessian is a packed lower
// triangle: aa, ab, bb, then a-nu, b-nu, nu-nu. The two functions must be changed together, or the
// Newton steps no longer fit the objective.
void evaluate_spectral_fit_derivatives(void* problem) {
  SpectralFitProblem& p = *static_cast<SpectralFitProblem*>(problem);
  const double a = p.theta[0];
  const double b = p.theta[1];
  const double nu = p.theta[2];
  std::fill(p.gradient, p.gradient + 3, 0.0);
  std::fill(p.hessian, p.hessian + 6, 0.0);
  double s1 = 0, sx1 = 0, sr = 0, sxr = 0, sxxr = 0, snu = 0;
  for (uint32_t k = 0; k < p.point_count; ++k) {
    const double x = p.frequencies[k];
    const double eta = a + b * x;
    // The ordinate over its fitted mean; the sums below are built from this ratio.
    const double r = p.periodogram[k] * trap_exp(-eta);
    s1 += 1 - r;
    sx1 += x * (1 - r);
    sr += r;
    sxr += x * r;
    sxxr += x * x * r;
    snu += r - std::log(p.periodogram[k]) + eta;
  }
  const double n = p.point_count;
  double psi;
  // A pole of digamma cannot occur for nu > 0; its flag is not examined.
  (void)digamma(nu, &psi);
  int32_t flag;
  p.gradient[0] = nu * s1;
  p.gradient[1] = nu * sx1;
  p.gradient[2] = n * (psi - 1 - std::log(nu)) + snu;
  p.hessian[0] = nu * sr;
  p.hessian[1] = nu * sxr;
  p.hessian[2] = nu * sxxr;
  // The gradient in a is nu s1, so its derivative in nu is s1 itself; the same holds for sx1 and
  // b.
  p.hessian[3] = s1;
  p.hessian[4] = sx1;
  p.hessian[5] = n * (trigamma(nu, &flag) - 1 / nu);
}

// Returns 1 to continue and 0 once all three parameters have settled. Changes are relative, except
// for parameters near zero, where a relative test would hardly ever pass: a value of 2 may still
// move by 0.0002, one of 0.001 by 0.0001.
int32_t check_spectral_fit_convergence(void* problem) {
  SpectralFitProblem& p = *static_cast<SpectralFitProblem*>(problem);
  ++p.evaluations;
  for (int32_t i = 2; i >= 0; --i) {
    const double theta = p.theta[i];
    const double delta = std::fabs(theta - p.work->previous_theta[i]);
    if (std::fabs(theta) < kSmallParameter ? delta > kSettled : delta / std::fabs(theta) > kSettled) return 1;
  }
  return 0;
}

int32_t estimate_spectral_density_zero(const double* series, int32_t length, int32_t quiet, double* scratch1,
                                       double* scratch2, double* result) {
  // Missing values are looked for before the length, so a short series with a missing value
  // reports the missing value.
  for (int32_t i = 0; i < length; ++i)
    if (is_missing(series[i]))
      return fail(kSpectralMissingValues, quiet, kMsgSpectralMissing, result);
  if (length < kSpectralMinimumLength) return fail(kSpectralTooShort, quiet, kMsgSpectralShort, result);

  // Batch means.
  int32_t batch = 1;
  int32_t count = length;
  if (length <= kMaxBatches) {
    std::copy(series, series + length, scratch1);
  } else {
    // Rounded up so that count stays within kMaxBatches. A length of 1000 gives 200 batches of 5;
    // a length of 401 gives 133 batches of 3, and the last 2 values are left out.
    batch = (length + kMaxBatches - 1) / kMaxBatches;
    count = length / batch;
    for (int32_t i = 0; i < count; ++i) {
      double sum = 0.0;
      for (int32_t j = 0; j < batch; ++j) sum += series[static_cast<int64_t>(i) * batch + j];
      scratch1[i] = sum / batch;
    }
  }

  // Periodogram ordinates 0..h into scratch2.
  const int32_t h = count / 2;
  double* ordinates = scratch2;
  double batch_means[kMaxBatches];
  // The transform works in scratch1 itself, so the direct sum needs its own copy of the means if
  // the transform fails.
  std::copy(scratch1, scratch1 + count, batch_means);
  if (fft_mixed_radix(scratch1, scratch2, count, 1) == 0) {
    ordinates[0] = scratch1[0] * scratch1[0] / count;
    for (int32_t k = 1; k <= h; ++k) {
      const double re = scratch1[k];
      // Cosine terms lie at 0..h and sine terms follow from h + 1. An even count has no sine term
      // at k = h: with count = 8, k = 1..3 read places 5..7 and k = 4 takes 0. With count = 7, k =
      // 1..3 read places 4..6.
      const double im = k < count - h ? scratch1[h + k] : 0.0;
      ordinates[k] = (re * re + im * im) / count;
    }
  } else {
    direct_periodogram(batch_means, count, ordinates);
  }

  // The fit uses I_1..I_n, n = h, with their scaled frequencies.
  const int32_t n = h;
  // Skips I_0, which reflects only the mean of the series. The frequencies overwrite scratch1, so
  // the transform's output must be used up by now.
  double* periodogram = scratch2 + 1;
  double* frequencies = scratch1;
  double sum = 0.0;
  double sum_squares = 0.0;
  for (int32_t k = 1; k <= n; ++k) {
    frequencies[k - 1] = kSqrtThree * (4.0 * k - count) / count;
    sum += periodogram[k - 1];
    sum_squares += periodogram[k - 1] * periodogram[k - 1];
    // The floor comes after the sums, so the flatness test below sees the ordinates as computed.
    periodogram[k - 1] = std::max(periodogram[k - 1], kOrdinateFloor);
  }
  // The right side is the centred sum of squares, so this asks whether the variance of the
  // ordinates is below kFlatSpread, as with the zeros of a constant series. The result is then 0,
  // with no fit.
  if (kFlatSpread * n > sum_squares - sum * sum / n) {
    *result = 0.0;
    return kSpectralOk;
  }

  // Starting values: least squares of log I on x, then nu from the gamma
  // deviance.
  double theta[3] = {0.0, 0.0, 1.0};
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int32_t k = 0; k < n; ++k) {
    const double y = std::log(periodogram[k]);
    sx += frequencies[k];
    sy += y;
    sxx += frequencies[k] * frequencies[k];
    sxy += frequencies[k] * y;
  }
  const double determinant = n * sxx - sx * sx;
  // Without a usable slope the start stays at a = 0, b = 0, nu = 1.
  if (determinant > 0) {
    theta[1] = (n * sxy - sx * sy) / determinant;
    theta[0] = (sy - theta[1] * sx) / n;
    double deviance = 0.0;
    for (int32_t k = 0; k < n; ++k) {
      const double ratio = periodogram[k] / trap_exp(theta[0] + theta[1] * frequencies[k]);
      deviance += ratio - 1 - std::log(ratio);
    }
    // For large nu the mean gamma deviance is about 1 / nu, which gives the start. With n = 100
    // and a sum of 50, nu starts at 1; the floor holds it to at most n / kSmallDeviance for a
    // nearly perfect fit.
    theta[2] = n / std::max(kSmallDeviance, 2 * deviance);
  }

  double hessian[6];
  double gradient[3];
  double solve[3];
  double previous[3];
  // The optimizer asks for max(n^2, n(n+1)/2 + n) + 2n doubles: max(9, 9) + 6 = 15 for n = 3.
  double scratch[3 * 3 + 2 * 3];
  // The optimizer's work and the problem share theta, gradient and hessian, so the callbacks see
  // each trial point and their derivatives land where the optimizer reads them.
  SmallOptimizerWork work{scratch, hessian, gradient, solve, previous, theta, nullptr, 0.0, 0.0};
  SpectralFitProblem problem{periodogram, frequencies, theta, 0.0, hessian, gradient, 0.0,
                             static_cast<uint32_t>(n), 0, &work};
  SmallOptimizerOptions options{};
  options.n = 3;
  options.max_iterations = 50;
  options.no_expansion = 1;
  options.tolerance = 1e-6;
  // Ridges of 0.0625, 1, 16, 256 and 4096 are tried before an iteration gives up.
  options.ridge_limit = 4096;
  options.ridge_start = 0.0625;
  options.ridge_factor = 16;
  // Any status but converged fails, including a minimum reached only with a ridge.
  if (run_small_optimizer(&problem, &work, &options, &problem.ridge, &evaluate_spectral_fit_objective,
                          &evaluate_spectral_fit_derivatives, &check_spectral_fit_convergence) != 0)
    return fail(kSpectralFitFailed, quiet, kMsgSpectralFitFailed, result);
  // The mean of B draws has about 1/B of the long-run variance, so the fitted value is multiplied
  // by the batch size.
  const double log_spectrum = theta[0] - kSqrtThree * theta[1];
  *result = batch * (log_spectrum >= kLogLargestDouble ? kLargestDouble : std::exp(log_spectrum));
  return kSpectralOk;
}
