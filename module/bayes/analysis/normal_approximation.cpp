// The normal approximation of each parameter's posterior that centres the
// Gibbs sampler: the likelihood of the parameter is taken as normal around
// its estimate m with variance d = s^2, the prior as normal with mean mu
// and variance v (or precision pi = 1/v), and the two are combined
// coordinate by coordinate, ignoring correlations:
//   mean = (m v + mu d) / (d + v),  variance = d v / (d + v).
// Hazards of the piecewise model move to the log scale first (the delta
// method: log m with standard error s / m) and stay there; a gamma prior
// G(a, b) on a hazard is matched on the log scale by the normal prior with
// mean log(a / b) and variance 1 / a, its autoregressive form centred on
// the previous interval's estimate.
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "packed_index.h"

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

double mean_at(const double* mean, int32_t j) { return mean != nullptr ? mean[j] : 0; }

// The coefficient prior on parameter i, the j-th of the prior's block.
Moments apply_coefficient_prior(const CoeffPriorSpec& prior, Moments x, int32_t j) {
  switch (prior.form) {
    case kFormCommonPrecision:
      return combine_precision(x, 0, prior.precision);
    case kFormPrecisions:
    case kFormPrecisionsMeans:
      return combine_precision(x, mean_at(prior.mean, j), prior.precisions[j]);
    case kFormCovariance:
    case kFormCovarianceMeans:
    case kFormJointCovariance:
    case kFormJointCovarianceMeans:
      return combine_variance(x, mean_at(prior.mean, j), prior.cov_factor[packed_diagonal_index(j)]);
    default:
      return x;
  }
}

// The hazard prior on interval k (log scale); `previous` is the previous
// interval's estimate on the hazard scale.
Moments apply_hazard_prior(const HazardPriorSpec& prior, Moments x, int32_t k, double previous) {
  const double* shapes = prior.shape_vector;
  const double* rates = prior.iscale_vector;
  switch (prior.type) {
    case kHazardGamma:
      return combine_variance(x, std::log(prior.shape / prior.iscale), 1 / prior.shape);
    case kHazardGammaRelshape:
      return combine_variance(x, std::log(shapes[k] / prior.shape), 1 / shapes[k]);
    case kHazardGammaInput:
      return combine_variance(x, std::log(shapes[k] / rates[k]), 1 / shapes[k]);
    case kHazardArgammaInput: {
      const double scale = k == 0 ? 1 : previous;
      return combine_variance(x, std::log(shapes[k] * scale / rates[k]), 1 / shapes[k]);
    }
    case kHazardArgamma: {
      const double scale = k == 0 ? 1 : previous;
      return combine_variance(x, std::log(prior.shape * scale / prior.iscale), 1 / prior.shape);
    }
    case kHazardNormalPrecision:
      return combine_precision(x, 0, prior.iscale);
    case kHazardNormalPrecisions:
    case kHazardNormalPrecisionsMeans:
      return combine_precision(x, mean_at(shapes, k), rates[k]);
    case kHazardNormalCovariance:
    case kHazardNormalCovarianceMeans:
      return combine_variance(x, mean_at(shapes, k), prior.cov_factor[packed_diagonal_index(k)]);
    default:
      return x;
  }
}

}  // namespace

void approximate_posterior_normal(BayesSettings* bayes) {
  const int32_t n = bayes->n_parms, k = bayes->interval_count;
  double* m = bayes->mle;
  double* s = bayes->sd;
  double previous = 0;
  for (int32_t i = 0; i < k; ++i) {
    const double estimate = m[i];
    if (!bayes->log_hazard) {
      s[i] /= m[i];
      m[i] = std::log(m[i]);
    }
    Moments x{m[i], s[i]};
    if (bayes->hazard_prior != nullptr) x = apply_hazard_prior(*bayes->hazard_prior, x, i, previous);
    m[i] = x.mean;
    s[i] = x.sd;
    previous = bayes->log_hazard ? std::exp(estimate) : estimate;
  }
  const CoeffPriorSpec& prior = bayes->coeff_prior;
  // The joint forms cover the whole vector, the others the coefficients.
  const int32_t first = prior.joint ? 0 : k;
  for (int32_t i = first; i < n; ++i) {
    if (i >= k && bayes->parm_mask[i] != '1') continue;
    const Moments x = apply_coefficient_prior(prior, {m[i], s[i]}, i - first);
    m[i] = x.mean;
    s[i] = x.sd;
  }
}
