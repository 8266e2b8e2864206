// The normal approximation of each parameter's posterior that centres the
// Gibbs sampler: the likelihood of the parameter is taken as normal around
// its estimate m with variance d = s^2, the prior as normal with mean mu
// and variance v (or precision pi = 1/v), and the two are combined
// coordinate by coordinate, ignoring correlations:
//   mean = (m v + mu d) / (d + v),  variance = d v / (d + v).
// Hazards of the piecewise model move to the log scale first (the delta
// method: log m with standard error s / m) and stay there.
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "numeric/packed_index.h"

namespace {

struct Moments {
  double mean;
  double sd;
};

// Prior given by its precision.
Moments combine_precision(Moments x, double mu, double precision) {
  const double d = x.sd * x.sd;
  const double e = precision * d;
  const double c = 1 / (1 + e);
  return {(mu * e + x.mean) * c, std::sqrt(d * c)};
}

// Prior given by its variance: the division goes through the larger of the
// two variances, so that a huge or a zero variance divides nothing by 0.
Moments combine_variance(Moments x, double mu, double v) {
  const double d = x.sd * x.sd;
  if (v > d) {
    const double c = 1 / (1 + d / v);
    return {(mu * (d / v) + x.mean) * c, std::sqrt(d * c)};
  }
  const double r = v / d;
  const double c = 1 / (1 + r);
  return {(mu + r * x.mean) * c, std::sqrt(v * c)};
}

}  // namespace

void approximate_posterior_normal(BayesSettings* bayes) {
  const int32_t n = bayes->n_parms, k = bayes->interval_count;
  double* m = bayes->mle;
  double* s = bayes->sd;
  if (k > 0 && !bayes->log_hazard) {
    for (int32_t i = 0; i < k; ++i) {
      s[i] /= m[i];
      m[i] = std::log(m[i]);
    }
  }
  const CoeffPriorSpec& prior = bayes->coeff_prior;
  for (int32_t j = 0; j + k < n; ++j) {
    const int32_t i = k + j;
    if (bayes->parm_mask[i] != '1') continue;
    const double mu = prior.mean != nullptr ? prior.mean[j] : 0;
    Moments x{m[i], s[i]};
    switch (prior.form) {
      case kFormCommonPrecision: x = combine_precision(x, 0, prior.precision); break;
      case kFormPrecisions:
      case kFormPrecisionsMeans: x = combine_precision(x, mu, prior.precisions[j]); break;
      case kFormCovariance:
      case kFormCovarianceMeans: x = combine_variance(x, mu, prior.cov_factor[packed_diagonal_index(j)]); break;
      default: break;
    }
    m[i] = x.mean;
    s[i] = x.sd;
  }
}
