// The posterior-mode search of the Zellner prior: the negative log
// posterior (mode_objective.cpp) is minimised by the optimizer bridge's
// quasi-Newton technique, from 0 for the Cox model and from the maximum-
// likelihood estimates for the piecewise model, over the point
//   x = (J interval parameters, the m' coefficients the fit estimated
//        (its start sweep's pivots), log Tau when Tau is random),
// the interval parameters bounded below by 1.053671212772351e-08 on the
// hazard scale and log Tau above by half the log of the largest double (so
// that Tau stays below the square root of the largest double inside the
// objective). The other coefficients take no part: they stay at 0. During
// the search the Zellner X'X is its restriction to the m' coefficients.
//
// The results, in the analysis' order (n_parms = J + p, + 1 with a random
// Tau): the centres (interval parameters on the log-hazard scale, with
// spreads se/lambda on the hazard scale; Tau on its own scale, its spread
// the standard error of log Tau times Tau) and the status characters ('1'
// for what the search moved). The piecewise likelihood's gradient serves
// every input: with counting-process or ENTRYTIME= input its exposures are
// those of the records' time at risk in each interval. When the search
// cannot be run (a problem the optimizer refuses, a run without a usable
// solution) the maximum-likelihood estimates take the mode's place, and a
// random Tau the mean a/b of its conditional posterior Gamma(a, b),
// a = shape + m'/2, b = iscale + q/2 with q = beta'X'X beta at the
// estimates; a note says so.
#include <algorithm>
#include <cmath>
#include <iterator>

#include "bayes/models/models_messages.h"
#include "bayes/models/postmode/posterior_mode.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/optimizer_use.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "numeric/packed_kernels.h"
#include "optimizer_records.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

constexpr double kSmallestHazard = 1.053671212772351e-08;
constexpr double kLargestLogTau = 354.891356446692;
// The run results that leave no usable solution.
constexpr int32_t kFailedRuns[] = {kRunStartUnusable, kRunIterationLimit, kRunFunctionLimit,
                                   kRunNoProgress,    kRunTimeLimit,      kRunEvaluationFailed,
                                   kRunInternalFailure, kRunRefused,      kRunInconsistentConstraints};

struct ModeSearch {
  ProcedureState* state;
  BayesSettings* bayes;
  ZellnerPriorSpec* zellner;
  int32_t j;            // interval parameters
  int32_t p;            // coefficients
  int32_t m;            // coefficients searched
  int32_t n;            // the search's dimension
  const int32_t* indices;
  double* full_xtx;
};

bool hazard_scale(const ModeSearch& s) { return s.j > 0 && !s.bayes->log_hazard; }

// The result arrays: centres, spreads and status characters, zero-filled.
struct ModeResults {
  double* mle;
  double* sd;
  char* mask;
};

bool make_results(ModeSearch& s, ModeResults* r) {
  GroupArrays arrays(&s.state->ledger);
  const int32_t count = std::max(s.bayes->n_parms, 1);
  double* block = arrays.make<double>(2.0 * count, "the posterior mode");
  r->mask = arrays.make<char>(count, "the posterior mode");
  if (arrays.failed()) return false;
  r->mle = block;
  r->sd = block + count;
  std::fill(r->mask, r->mask + count, '0');
  return true;
}

void store_results(ModeSearch& s, const ModeResults& r) {
  s.bayes->mle = r.mle;
  s.bayes->sd = r.sd;
  s.bayes->parm_mask = r.mask;
}

// X'X over the searched coefficients, in place of the full matrix until
// the search ends; false when the group's arrays could not be had.
bool restrict_cross_products(ModeSearch& s) {
  if (s.m == s.p) return true;
  GroupArrays arrays(&s.state->ledger);
  double* subset = arrays.make<double>(static_cast<double>(packed_triangle_count(s.m)), "the posterior mode");
  if (arrays.failed()) return false;
  for (int32_t i = 0; i < s.m; ++i)
    for (int32_t k = 0; k <= i; ++k)
      subset[packed_index(i, k)] = s.full_xtx[packed_symmetric_index(s.indices[i], s.indices[k])];
  s.zellner->xtx = subset;
  return true;
}

// The maximum-likelihood estimates in the mode's place, with a note: the
// sampler then starts from them. A hazard estimate of 0 (an interval
// without events) is taken at the search's smallest hazard, so that its
// logarithm and the spread se/lambda stay finite.
int32_t fall_back(ModeSearch& s) {
  s.zellner->xtx = s.full_xtx;
  ModeResults r{};
  if (!make_results(s, &r)) return -1;
  host_write_message(kCatalogueProcedure, kMessageModeNotSearched);
  const double* mle = s.bayes->mle;
  const double* sd = s.bayes->sd;
  for (int32_t k = 0; k < s.j; ++k) {
    r.mask[k] = '1';
    const double lambda = std::max(mle[k], kSmallestHazard);
    r.mle[k] = hazard_scale(s) ? std::log(lambda) : mle[k];
    r.sd[k] = hazard_scale(s) ? sd[k] / lambda : sd[k];
  }
  for (int32_t i = 0; i < s.m; ++i) {
    const int32_t c = s.j + s.indices[i];
    r.mle[c] = mle[c];
    r.sd[c] = sd[c];
    r.mask[c] = '1';
  }
  if (s.zellner->random_tau) {
    double q = 0;
    quadratic_form(s.p, s.full_xtx, r.mle + s.j, 1, &q, s.zellner->work, 1);
    const double a = s.zellner->gamma_shape + 0.5 * s.m, b = s.zellner->gamma_iscale + 0.5 * q;
    r.mle[s.j + s.p] = a / b;
    r.sd[s.j + s.p] = a / (b * b);
  }
  store_results(s, r);
  return 0;
}

const BridgeOperations* operations(const FitState* fit) { return fit->optimizer->operations; }

void set_up_handle(ModeSearch& s, double* start, double* bounds) {
  ProcedureState* state = s.state;
  OptimizerHandle* handle = state->fit.optimizer;
  begin_optimizer_problem(&state->fit);
  set_optimizer_printing(&state->fit, &state->output, optimizer_may_print(&state->settings, &state->fit));
  OptimizerOptionsRecord* options = handle->options;
  options->option_flags[0] = options->option_flags[1] = 1;
  options->user_pointer = state;
  options->start_vector = start;
  options->problem_size = s.n;
  options->technique = kTechniqueQuasiNewton;
  if (state->fit.nloptions_statement == nullptr) hold_to_tight_criteria(options);
  handle->callbacks->objective = reinterpret_cast<void*>(&evaluate_mode_objective);
  handle->callbacks->gradient = reinterpret_cast<void*>(&evaluate_mode_gradient);
  if (bounds == nullptr) return;
  options->has_bounds = 1;
  options->lower_bounds = bounds;
  options->upper_bounds = bounds + s.n;
}

// The bounds, when any parameter has one: lower then upper, n each (null
// without). False when the group's arrays could not be had.
bool make_bounds(ModeSearch& s, double** out) {
  *out = nullptr;
  const bool random_tau = s.zellner->random_tau != 0;
  if (!random_tau && !hazard_scale(s)) return true;
  GroupArrays arrays(&s.state->ledger);
  double* bounds = arrays.make<double>(2.0 * s.n, "the posterior mode");
  if (arrays.failed()) return false;
  std::fill(bounds, bounds + s.n, -kLargestDouble);
  std::fill(bounds + s.n, bounds + 2 * s.n, kLargestDouble);
  if (hazard_scale(s)) std::fill(bounds, bounds + s.j, kSmallestHazard);
  if (random_tau) bounds[2 * s.n - 1] = kLargestLogTau;
  *out = bounds;
  return true;
}

bool take_solution(ModeSearch& s, const double* x, const double* se) {
  ModeResults r{};
  if (!make_results(s, &r)) return false;
  for (int32_t k = 0; k < s.j; ++k) {
    r.mle[k] = hazard_scale(s) ? std::log(x[k]) : x[k];
    r.sd[k] = hazard_scale(s) ? se[k] / x[k] : se[k];
    r.mask[k] = '1';
  }
  for (int32_t i = 0; i < s.m; ++i) {
    const int32_t c = s.j + s.indices[i];
    r.mle[c] = x[s.j + i];
    r.sd[c] = se[s.j + i];
    r.mask[c] = '1';
  }
  if (s.zellner->random_tau) {
    const double tau = trap_exp(x[s.n - 1]);
    r.mle[s.j + s.p] = tau;
    r.sd[s.j + s.p] = se[s.n - 1] * tau;
    r.mask[s.j + s.p] = '1';
  }
  store_results(s, r);
  return true;
}

}  // namespace

int32_t prepare_posterior_mode(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  ZellnerPriorSpec* zellner = bayes->zellner;
  ParameterSubset* subset = state->fit.parameter_subset;
  subset->count = state->fit.global_score_df;
  subset->indices = state->fit.swept_index_list;
  ModeSearch s{state, bayes, zellner, bayes->interval_count, state->data.param_count, subset->count,
               0, subset->indices, zellner->xtx};
  s.n = s.j + s.m + (zellner->random_tau ? 1 : 0);
  if (!restrict_cross_products(s)) {
    zellner->xtx = s.full_xtx;
    return -1;
  }
  // The start and, after it, the standard errors.
  GroupArrays arrays(&state->ledger);
  double* start = arrays.make<double>(2.0 * std::max(s.n, 1), "the posterior mode");
  double* bounds = nullptr;
  if (arrays.failed() || !make_bounds(s, &bounds)) {
    zellner->xtx = s.full_xtx;
    return -1;
  }
  // The Cox search starts at 0. The piecewise likelihood grows with
  // exp(eta): from coefficients at 0 the quasi-Newton library's first step
  // overflows it, so that search starts at the maximum-likelihood
  // estimates (an interval without events at its fixed start).
  if (s.j > 0) {
    std::copy_n(bayes->mle, s.j, start);
    for (int32_t i = 0; i < s.m; ++i) start[s.j + i] = bayes->mle[s.j + s.indices[i]];
  }
  set_up_handle(s, start, bounds);
  OptimizerHandle* handle = state->fit.optimizer;
  if (reinterpret_cast<OptimizerCheckFn>(operations(&state->fit)->slot[kOptimizerCheck / 8])(handle) != 0)
    return fall_back(s);
  const int32_t r = reinterpret_cast<OptimizerRunFn>(operations(&state->fit)->slot[kOptimizerRun / 8])(handle);
  if (std::find(std::begin(kFailedRuns), std::end(kFailedRuns), r) != std::end(kFailedRuns)) return fall_back(s);
  // The spreads the sampler's search intervals need: without them the
  // solution cannot be used either.
  double* se = start + s.n;
  OptimizerMatrixRecord* matrix = handle->results->matrix;
  matrix->standard_errors = se;
  matrix->covariance_mode = kCovarianceInverse;
  const bool spreads =
      reinterpret_cast<OptimizerCovarianceFn>(operations(&state->fit)->slot[kOptimizerCovariance / 8])(handle) == 0;
  matrix->standard_errors = nullptr;
  if (!spreads) return fall_back(s);
  zellner->xtx = s.full_xtx;
  return take_solution(s, start, se) ? r : -1;
}
