// The Bayesian analysis of the Cox model for one BY group, after the
// group's maximum-likelihood fit: the estimates and their covariance start
// the samplers; the coefficient prior is set up; the Gibbs sampler (from
// the normal approximation of the posterior) or the random-walk Metropolis
// engine draws the posterior sample; the sample is read back, copied into
// OUTPOST= and summarised by DIC and pD.
//
// Under NOPRINT no table is written, but the prior is set up, the sample is
// drawn and OUTPOST= is written.
#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/completion_code.h"
#include "frontend/subsystem_routines.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "numeric/packed_index.h"

namespace {

// Search intervals reach five standard deviations either side of the
// approximate posterior mean.
constexpr double kSearchHalfWidth = 5.0;

const ColumnNameRef* group_parameter_names(const ProcedureState* state) {
  return state->active_parameter_names != nullptr ? state->active_parameter_names : state->parameter_names;
}

// The estimates, standard errors, covariance and status of the fit, copied
// so that nothing the analysis does reaches the fit's own arrays.
bool take_starting_estimates(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const int32_t p = state->param_count;
  GroupArrays arrays(state);
  bayes->parm_mask = arrays.make<char>(std::max(p, 1), "the starting estimates");
  bayes->mle = arrays.make<double>(std::max(p, 1), "the starting estimates");
  bayes->sd = arrays.make<double>(std::max(p, 1), "the starting estimates");
  bayes->cov = arrays.make<double>(static_cast<double>(packed_triangle_count(std::max(p, 1))), "the starting estimates");
  if (arrays.failed()) return false;
  for (int32_t j = 0; j < p; ++j) {
    bayes->parm_mask[j] = state->sweep_status[j] == '1' ? '1' : '0';
    bayes->mle[j] = state->beta[j];
    const double v = state->covariance[packed_diagonal_index(j)];
    bayes->sd[j] = bayes->parm_mask[j] == '1' && v > 0 ? std::sqrt(v) : 0;
  }
  std::copy_n(state->covariance, packed_triangle_count(p), bayes->cov);
  return true;
}

// The start table of the Gibbs sampler: per estimated parameter its search
// interval and starting abscissae around the approximate posterior. A
// standard deviation that is not positive leaves no interval to search.
double* build_start_table(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const int32_t n = bayes->n_parms, m = bayes->arms_point_count;
  GroupArrays arrays(state);
  double* table = arrays.make<double>(static_cast<double>(n) * (m + 2), "the search intervals");
  if (arrays.failed()) return nullptr;
  for (int32_t j = 0; j < n; ++j) {
    if (bayes->parm_mask[j] != '1') continue;
    const double centre = bayes->mle[j], sd = bayes->sd[j];
    if (!(sd > 0) || !std::isfinite(sd) || !std::isfinite(centre)) {
      const ColumnNameRef& name = bayes->parm_names[j];
      host_write_message(kCatalogueProcedure, kMessageNoSearchInterval, name.length, name.text);
      raise_completion_code(state, kCodeNumericalFailure);
      return nullptr;
    }
    double* row = table + static_cast<int64_t>(j) * (m + 2);
    row[0] = centre - kSearchHalfWidth * sd;
    for (int32_t a = 0; a < m; ++a) row[1 + a] = centre + bayes->arms_points[a] * sd;
    row[m + 1] = centre + kSearchHalfWidth * sd;
  }
  return table;
}

// The covariance priors are factored once their tables show them as read
// and the normal approximation has read their variances.
int32_t run_sampler(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  if (bayes->sampler == kSamplerRandomWalk)
    return factor_prior_covariances(state) != 0 ? 1 : start_metropolis_chains(state);
  approximate_posterior_normal(bayes);
  if (factor_prior_covariances(state) != 0) return 1;
  double* table = build_start_table(state);
  return table != nullptr ? run_gibbs_sampler(state, table) : 1;
}

}  // namespace

void run_bayes_cox_analysis(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  if (bayes->interval_count > 0) return run_bayes_piecewise_analysis(state);
  if (bayes->zellner != nullptr) return run_bayes_zellner_analysis(state);
  bayes->n_parms = state->param_count;
  if (bayes->n_parms == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoParametersToSample);
    return;
  }
  bayes->parm_names = group_parameter_names(state);
  bayes->initial_values_object = nullptr;
  if (!take_starting_estimates(state)) return;
  const bool printing = !state->noprint;
  if (printing) print_mle_table(state);
  if (setup_cox_coeff_prior(state) != 0) return;
  if (printing) {
    describe_coeff_prior(state);
    define_initial_values_object(state);
  }
  if (run_sampler(state) != 0) return;
  publish_posterior_data(state);
  if (printing) write_bayes_fit_statistics(state);
}
