// The callbacks of the host's block sampler for the frailty model, at the
// parameter vector x = (beta, w, theta) of p coefficients, q frailties
// and the frailty variance (frailty_analysis.h):
//
//   log joint   l(beta, w) + f(w; theta) - c(beta) + d(theta)
//
// with l the log partial likelihood (the member in `loglik_random_bayes`),
// c the coefficient prior's penalty (bayes_analysis.h) and, without
// constants,
//   f  GAMMA frailties, e^w ~ Gamma(shape 1/theta, scale theta), as the
//      density of w = log u (k = 1/theta):
//        q (k ln k - ln Gamma(k)) + k (sum w - sum e^w);
//      LOGNORMAL frailties, w ~ N(0, theta):  -(q ln theta + sum w^2 / theta) / 2;
//   d  the dispersion prior: improper 1/theta: -ln theta; IGAMMA(a, b):
//      -(1 + a) ln theta - b / theta; GAMMA(a, b): (a - 1) ln theta - b theta.
//
// theta's conditional given the rest is proportional to exp(f + d); under
// LOGNORMAL frailties with the improper or IGAMMA prior it is the inverse
// gamma IG(q/2 + a, sum w^2 / 2 + b) (a = b = 0 improper), drawn as r / g
// with g ~ Gamma(s, 1) from the sampler's variate service.
//
// A frailty beyond kLargestFrailty, or a theta that is not positive, has
// no density here: its e^w would overflow, and the sampler refuses the
// point instead of taking an infinity for a value.
#include <cmath>
#include <limits>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "frontend/ground/statement_requests.h"
#include "missing_values.h"
#include "special_functions.h"

namespace {

constexpr double kLargestFrailty = 700.0;

double no_density() { return make_missing_value(kMissingOrdinary); }

ProcedureState* state_of(SamplerControl* control) { return static_cast<ProcedureState*>(control->procedure_state); }

}  // namespace

double frailty_log_density(int32_t distribution, const double* w, int32_t q, double theta) {
  if (!(theta > 0) || !std::isfinite(theta)) return no_density();
  double sum = 0, other = 0;
  if (distribution == kFrailtyGamma) {
    for (int32_t j = 0; j < q; ++j) {
      if (!(w[j] <= kLargestFrailty)) return no_density();
      sum += w[j];
      other += std::exp(w[j]);
    }
    const double k = 1 / theta;
    return q * (k * std::log(k) - log_gamma(k)) + k * (sum - other);
  }
  for (int32_t j = 0; j < q; ++j) sum += w[j] * w[j];
  return -0.5 * (q * std::log(theta) + sum / theta);
}

double dispersion_prior_log_density(const DispersionPriorSpec* prior, double theta) {
  if (!(theta > 0) || !std::isfinite(theta)) return no_density();
  switch (prior->kind) {
    case kDispersionImproper: return -std::log(theta);
    case kDispersionIgamma: return -(1 + prior->first) * std::log(theta) - prior->second / theta;
    case kDispersionGamma: return (prior->first - 1) * std::log(theta) - prior->second * theta;
    default: return 0.0;
  }
}

double evaluate_frailty_log_joint(double* x, SamplerControl* control) {
  ProcedureState* state = state_of(control);
  const RandomEffectSpec* random = state->settings.random_spec;
  const int32_t p = random->fixed_count, q = random->frailty_count, g = p + q + 1;
  double l = 0;
  state->fit.loglik_random_bayes(state, x, &l, nullptr, nullptr);
  const double theta = x[p + q];
  const double f = frailty_log_density(random->distribution, x + p, q, theta);
  x[g] = l + f;
  if (is_missing(l) || is_missing(f)) return no_density();
  const double c = coefficient_prior_penalty(state->settings.bayes, x, p);
  const double d = dispersion_prior_log_density(state->settings.bayes->dispersion_prior, theta);
  return l + f - c + d;
}

double evaluate_gamma_dispersion_logcond(double*, SamplerControl* control) {
  ProcedureState* state = state_of(control);
  const RandomEffectSpec* random = state->settings.random_spec;
  const int32_t p = random->fixed_count, q = random->frailty_count;
  const double* v = control->state;
  const double f = frailty_log_density(random->distribution, v + p, q, v[p + q]);
  const double d = dispersion_prior_log_density(state->settings.bayes->dispersion_prior, v[p + q]);
  return f + d;
}

double draw_lognormal_dispersion(double* out, SamplerControl* control) {
  ProcedureState* state = state_of(control);
  const RandomEffectSpec* random = state->settings.random_spec;
  const int32_t p = random->fixed_count, q = random->frailty_count;
  const double* w = control->state + p;
  double shape = 0.5 * q, rate = 0;
  for (int32_t j = 0; j < q; ++j) rate += 0.5 * w[j] * w[j];
  const DispersionPriorSpec* prior = state->settings.bayes->dispersion_prior;
  if (prior->kind == kDispersionIgamma) {
    shape += prior->first;
    rate += prior->second;
  }
  VariateService* variates = control->variates;
  out[0] = rate / variates->gamma(variates, shape);
  return 0.0;
}
