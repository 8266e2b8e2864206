// The piecewise model's full maximum-likelihood solution after the fit of
// the profile likelihood: at the fitted coefficients b each interval's
// hazard is lambda_j = d_j / E0_j, and the observed information of
// (lambda, b) is
//   -d2 log L / d lambda_j^2 = d_j / lambda_j^2,
//   -d2 log L / d lambda_j d b = E1_j,
//   -d2 log L / d b d b' = sum_j lambda_j E2_j,
// 0 between two intervals; on the log-hazard scale (alpha_j = log lambda_j)
// -d2 / d alpha_j^2 = d_j and the cross terms are lambda_j E1_j. The joint
// information is swept pivot by pivot, each against SINGULAR= times its own
// diagonal (1 when that is not positive): the swept block is the
// covariance, and a pivot refused marks its parameter not estimable.
//
// An interval without events has its maximum at lambda_j = 0 (alpha_j = -
// infinity): it is left out of the sweep (mark '2') with a fixed start
// value and standard error for the samplers, and it adds nothing to the
// coefficients' information, as the hazard 0 at the maximum says.
#include <algorithm>
#include <cmath>

#include "dataprep/group_arrays.h"
#include "frontend/ground/statement_requests.h"
#include "host/host_entries.h"
#include "host/status_check.h"
#include "likelihood/evaluation_failure.h"
#include "likelihood/interval_exposures.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "likelihood/likelihood_messages.h"
#include "numeric/vector_kernels.h"
#include "packed_index.h"

namespace {

// The start value and the standard error an interval without events takes:
// 1e-4 with 1.842e-4 on the hazard scale, log(1e-5) with log 10 on the
// log-hazard scale.
constexpr double kEmptyHazard = 0.0001;
constexpr double kEmptyHazardSd = 0.00018420680743952365;
constexpr double kEmptyLogHazard = -11.51292546497023;
constexpr double kEmptyLogHazardSd = 2.302585092994046;
// The information of an empty interval's log hazard, which the sweep never
// reads.
constexpr double kEmptyLogHazardInformation = 2.302585092994046;

struct InitialTerms {
  BayesSettings* bayes;
  int32_t k;                  // intervals
  int32_t p;                  // coefficients
  double* coefficient_block;  // sum_j lambda_j E2_j, packed p x p
  bool exposure_lost;         // an interval with events has no exposure left
};

void add_interval_information(void* user, int32_t j, const double* block) {
  auto* t = static_cast<InitialTerms*>(user);
  BayesSettings* bayes = t->bayes;
  const int32_t p = t->p;
  const double* e1 = block + packed_triangle_count(p);
  const double d = bayes->intervals[j].event_weight, e0 = e1[p];
  double* cov = bayes->cov;
  if (d == 0) {
    bayes->parm_mask[j] = '2';
    bayes->mle[j] = bayes->log_hazard ? kEmptyLogHazard : kEmptyHazard;
    cov[packed_diagonal_index(j)] = bayes->log_hazard ? kEmptyLogHazardInformation : 0.0;
    return;
  }
  // Every linear predictor at risk there below the exponential's range:
  // its hazard has no finite estimate.
  if (!(e0 > 0)) {
    t->exposure_lost = true;
    return;
  }
  const double lambda = d / e0;
  bayes->mle[j] = bayes->log_hazard ? std::log(lambda) : lambda;
  cov[packed_diagonal_index(j)] = bayes->log_hazard ? d : d / (lambda * lambda);
  const double cross = bayes->log_hazard ? lambda : 1.0;
  for (int32_t i = 0; i < p; ++i) cov[packed_index(t->k + i, j)] = cross * e1[i];
  fp_safe_axpy(t->coefficient_block, block, static_cast<int32_t>(packed_triangle_count(p)), lambda);
}

// The sweep of the joint information over the n = K + p parameters; its
// swept block is the covariance.
void sweep_joint_information(StepSettings* settings, int32_t n, double* work) {
  BayesSettings* bayes = settings->bayes;
  double* cov = bayes->cov;
  for (int32_t i = 0; i < n; ++i) {
    if (bayes->parm_mask[i] != '0') continue;
    const double diagonal = cov[packed_diagonal_index(i)];
    const double reference = diagonal > 0 ? diagonal : 1.0;
    const int32_t result = host_sweep_pivot(cov, i, n, bayes->parm_mask, work, reference * settings->singular);
    if (result < 0) check_status(result);
  }
  for (int32_t i = 0; i < n; ++i) {
    const double v = cov[packed_diagonal_index(i)];
    switch (bayes->parm_mask[i]) {
      case '1':
        bayes->sd[i] = v > 0 ? std::sqrt(v) : 0;
        break;
      case '2':
        bayes->sd[i] = bayes->log_hazard ? kEmptyLogHazardSd : kEmptyHazardSd;
        break;
      default:
        bayes->sd[i] = 0;
    }
  }
}

}  // namespace

bool estimate_piecewise_initial(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t k = bayes->interval_count, p = state->data.param_count, n = k + p;
  GroupArrays arrays(&state->ledger);
  bayes->cov = arrays.make<double>(static_cast<double>(packed_triangle_count(n)), "the starting estimates");
  // A random Zellner Tau follows the model's parameters: its centre is the
  // posterior mode's.
  bayes->parm_mask = arrays.make<char>(bayes->n_parms, "the starting estimates");
  bayes->mle = arrays.make<double>(bayes->n_parms, "the starting estimates");
  bayes->sd = arrays.make<double>(bayes->n_parms, "the starting estimates");
  double* coefficient_block =
      arrays.make<double>(static_cast<double>(packed_triangle_count(p)) + 1, "the starting estimates");
  double* work = arrays.make<double>(n, "the starting estimates");
  if (arrays.failed()) return false;
  std::fill_n(bayes->parm_mask, bayes->n_parms, '0');
  std::copy_n(state->fit.beta, p, bayes->mle + k);
  InitialTerms terms{bayes, k, p, coefficient_block, false};
  PiecewiseWalk walk{state->fit.beta, kExposureMoments, 0, work};
  walk_interval_exposures(&state->settings, &state->design, &state->data, &state->fit, &state->bayes_run, &walk,
                          &add_interval_information, &terms);
  if (terms.exposure_lost) {
    double value = 0;
    if (mark_evaluation_failed(&state->ledger, &state->fit, &value))
      host_write_message(kCatalogueProcedure, kMessageProfileExposureLost);
    return false;
  }
  for (int32_t i = 0; i < p; ++i)
    for (int32_t j = 0; j <= i; ++j) bayes->cov[packed_index(k + i, k + j)] = coefficient_block[packed_index(i, j)];
  sweep_joint_information(&state->settings, n, work);
  return true;
}
