/*
 * Sums a hazard prior's negative log density, without constants, over the first J values of a
 * point. The prior's type picks the branch: the improper and gamma forms add one term per
 * interval, the autoregressive forms share a template that reads shapes and inverse scales through
 * accessors, and other types go to the normal penalty. The forms evaluated here take logarithms,
 * so their values must be positive.
 */
#include "bayes/models/postmode/hazard_prior_terms.h"

#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "frontend/bayes_settings.h"

namespace {

enum HazardPriorType : int32_t {
  kImproper = 0,
  kGamma = 1,
  kGammaShapes = 2,
  kGammaShapesScales = 3,
  kAutoregressive = 5,
  kAutoregressiveCommon = 6,
};

// The gamma terms of lambda_k with shape a and inverse scale b.
double gamma_term(double lambda, double a, double b) { return b * lambda - (a - 1) * std::log(lambda); }

// The autoregressive form: lambda_1 with (a_1, b_1), then each lambda_k
// with shape a_k and inverse scale b_k / lambda_(k-1).
template <class Shape, class Scale>
double autoregressive_terms(const double* lambda, int32_t j, Shape a, Scale b) {
  // The first value is read outside the loop, so j must be at least 1.
  double h = gamma_term(lambda[0], a(0), b(0));
  for (int32_t k = 1; k < j; ++k) {
    const double ratio = b(k) * lambda[k] / lambda[k - 1];
    // The inverse scale depends on the previous value, so its logarithm is no constant and stays
    // inside log(ratio). With values 2 then 4, a = 3 and b = 1, ratio is 2 and the step adds log 4
    // + 2 - 3 log 2, about 1.31.
    h += std::log(lambda[k]) + ratio - a(k) * std::log(ratio);
  }
  return h;
}

}  // namespace

double hazard_prior_terms(ProcedureState* state, const double* x) {
  const BayesSettings* bayes = state->bayes;
  const HazardPriorSpec* prior = bayes->hazard_prior;
  const int32_t j = bayes->interval_count;
  double h = 0;
  switch (prior->type) {
    case kImproper:
      for (int32_t k = 0; k < j; ++k) h += std::log(x[k]);
      return h;
    case kGamma:
      for (int32_t k = 0; k < j; ++k) h += gamma_term(x[k], prior->shape, prior->iscale);
      return h;
    case kGammaShapes:
      for (int32_t k = 0; k < j; ++k) h += gamma_term(x[k], prior->shape_vector[k], prior->shape);
      return h;
    case kGammaShapesScales:
      for (int32_t k = 0; k < j; ++k) h += gamma_term(x[k], prior->shape_vector[k], prior->iscale_vector[k]);
      return h;
    case kAutoregressive:
      return autoregressive_terms(
          x, j, [&](int32_t k) { return prior->shape_vector[k]; }, [&](int32_t k) { return prior->iscale_vector[k]; });
    case kAutoregressiveCommon:
      return autoregressive_terms(
          x, j, [&](int32_t) { return prior->shape; }, [&](int32_t) { return prior->iscale; });
    default: {
      // Needs bayes->zellner to be set. The second pointer starts after a packed triangle of order
      // j: 10 elements on for j = 4.
      const ZellnerPriorSpec* z = bayes->zellner;
      return normal_hazard_penalty(prior, x, j, z->hazard_factor, z->hazard_factor + (j * (j + 1)) / 2);
    }
  }
}
