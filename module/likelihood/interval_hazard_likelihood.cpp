// The piecewise-exponential log likelihood (interval_hazard_likelihood.h): its
// value at the whole parameter vector for the samplers, and the profile
// log likelihood of the coefficients with its score and information for
// the maximum-likelihood fit:
//   U = sum over events of w_i x_i - sum_j (d_j / E0_j) E1_j
//   I = sum_j [(d_j / E0_j) E2_j - (d_j / E0_j^2) E1_j E1_j'].
// An interval without events adds nothing to the profile.
#include "likelihood/interval_hazard_likelihood.h"

#include <algorithm>
#include <cmath>

#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "likelihood/derivative_block.h"
#include "likelihood/evaluation_failure.h"
#include "likelihood/likelihood_messages.h"
#include "likelihood/interval_exposures.h"
#include "packed_index.h"
#include "trap_exp_pow.h"
#include "numeric/vector_kernels.h"

namespace {

struct ValueTerms {
  const double* parameters;
  const IntervalRecord* intervals;
  bool log_scale;
  double sum;
};

void add_interval_value(void* user, int32_t j, const double* block) {
  auto* t = static_cast<ValueTerms*>(user);
  t->sum += piecewise_interval_value(t->intervals[j].event_weight, t->parameters[j], block[0], t->log_scale);
}

void evaluate_value(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, BayesRun* bayes_run,
                    const double* point, bool log_scale) {
  const BayesSettings* bayes = settings->bayes;
  ValueTerms terms{point, bayes->intervals, log_scale, 0};
  PiecewiseWalk walk{point + bayes->interval_count, kExposureOnly, 0, nullptr};
  walk_interval_exposures(settings, design, data, fit, bayes_run, &walk, &add_interval_value, &terms);
  fit->log_likelihood = walk.event_eta_sum + terms.sum;
}

struct ProfileTerms {
  ProcedureState* state;
  int32_t p;
  double sum;  // - sum d_j log E0_j
  bool failed;
};

// The interval's terms of the profile. An interval with events but no
// exposure left (every linear predictor at risk there below the
// exponential's range) has no finite profile: the evaluation fails.
void add_interval_profile(void* user, int32_t j, const double* block) {
  auto* t = static_cast<ProfileTerms*>(user);
  const int32_t p = t->p;
  const double d = t->state->settings.bayes->intervals[j].event_weight;
  if (d == 0 || t->failed) return;
  const double e0 = block[packed_triangle_count(p) + p];
  if (!(e0 > 0)) {
    t->failed = true;
    return;
  }
  const double* e1 = block + packed_triangle_count(p);
  double* information = t->state->fit.derivative_block;
  const double c = d * (1 / e0);
  fp_safe_axpy(information, block, static_cast<int32_t>(packed_triangle_count(p)), c);
  packed_rank1_update(e1, p, -c * (1 / e0), information);
  fp_safe_axpy(information + score_row_offset(p), e1, p, -c);
  t->sum -= d * std::log(e0);
}

struct GradientTerms {
  const double* parameters;
  const IntervalRecord* intervals;
  int32_t k, p;
  bool log_scale;
  double sum;
  double* score;  // K interval parameters, then the p coefficients
};

// The interval's value terms and its part of the score: d_j / lambda_j -
// E0_j (or d_j - exp(alpha_j) E0_j) for its parameter, - lambda_j E1_j for
// the coefficients.
void add_interval_gradient(void* user, int32_t j, const double* block) {
  auto* t = static_cast<GradientTerms*>(user);
  const int32_t p = t->p;
  const double d = t->intervals[j].event_weight, theta = t->parameters[j];
  const double e0 = block[packed_triangle_count(p) + p];
  const double lambda = t->log_scale ? trap_exp(theta) : theta;
  t->sum += piecewise_interval_value(d, theta, e0, t->log_scale);
  t->score[j] = t->log_scale ? d - lambda * e0 : d / theta - e0;
  fp_safe_axpy(t->score + t->k, block + packed_triangle_count(p), p, -lambda);
}

void store_exposure(void* user, int32_t j, const double* block) { static_cast<double*>(user)[j] = block[0]; }

}  // namespace

double piecewise_interval_value(double d, double theta, double exposure, bool log_scale) {
  if (log_scale) return d * theta - trap_exp(theta) * exposure;
  return (d != 0 ? d * std::log(theta) : 0.0) - theta * exposure;
}

double piecewise_value_from_exposures(const BayesSettings* bayes, const double* point, const double* exposures,
                                      double event_eta_sum) {
  double sum = 0;
  for (int32_t j = bayes->interval_count - 1; j >= 0; --j)
    sum += piecewise_interval_value(bayes->intervals[j].event_weight, point[j], exposures[j], bayes->log_hazard != 0);
  return event_eta_sum + sum;
}

double piecewise_exposures(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                           BayesRun* bayes_run, const double* coefficients, double* exposures) {
  PiecewiseWalk walk{coefficients, kExposureOnly, 0, nullptr};
  walk_interval_exposures(settings, design, data, fit, bayes_run, &walk, &store_exposure, exposures);
  return walk.event_eta_sum;
}

void evaluate_piecewise_value(ProcedureState* state, double* point, int32_t) {
  evaluate_value(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, point, false);
}

void evaluate_piecewise_log_value(ProcedureState* state, double* point, int32_t) {
  evaluate_value(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, point, true);
}

int32_t evaluate_piecewise_subset(ProcedureState* state, double* point, double* value, double* gradient, double*) {
  BayesSettings* bayes = state->settings.bayes;
  const ParameterSubset* subset = state->fit.parameter_subset;
  const int32_t k = bayes->interval_count, p = state->data.param_count;
  double* whole = bayes->subset_point;
  std::copy_n(point, k, whole);
  std::fill_n(whole + k, p, 0.0);
  for (int32_t i = 0; i < subset->count; ++i) whole[k + subset->indices[i]] = point[k + i];
  if (gradient == nullptr) {
    evaluate_value(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, whole,
                   bayes->log_hazard != 0);
    *value = state->fit.log_likelihood;
    return 0;
  }
  // The score over the whole vector lands after it (K + p doubles more).
  double* score = whole + k + p;
  std::fill_n(score, k + p, 0.0);
  GradientTerms terms{whole, bayes->intervals, k, p, bayes->log_hazard != 0, 0, score};
  PiecewiseWalk walk{whole + k, kExposureMoments, 0, score + k};
  walk_interval_exposures(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, &walk,
                          &add_interval_gradient, &terms);
  *value = state->fit.log_likelihood = walk.event_eta_sum + terms.sum;
  std::copy_n(score, k, gradient);
  for (int32_t i = 0; i < subset->count; ++i) gradient[k + i] = score[k + subset->indices[i]];
  return 0;
}

void evaluate_piecewise_newton(ProcedureState* state, double* coefficients) {
  const int32_t p = state->data.param_count;
  double* block = state->fit.derivative_block;
  std::fill_n(block, bordered_block_length(p), 0.0);
  ProfileTerms terms{state, p, 0, false};
  PiecewiseWalk walk{coefficients, kExposureMoments, 0, block + score_row_offset(p)};
  walk_interval_exposures(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, &walk,
                          &add_interval_profile, &terms);
  state->fit.log_likelihood = walk.event_eta_sum + terms.sum;
  if (terms.failed) {
    if (mark_evaluation_failed(&state->ledger, &state->fit, &state->fit.log_likelihood))
      host_write_message(kCatalogueProcedure, kMessageProfileExposureLost);
    return;
  }
  for (int32_t k = 0; k < p; ++k) block[singularity_scales_offset(p) + k] = block[packed_diagonal_index(k)];
}
