// The Bayesian analysis of the Cox model for one BY group, after the
// group's maximum-likelihood fit: the estimates and their covariance start
// the samplers; the coefficient prior is set up; the Gibbs sampler (from
// the normal approximation of the posterior, or from the posterior mode
// under a Zellner prior) or the random-walk Metropolis engine draws the
// posterior sample; the sample is read back, copied into OUTPOST= and
// summarised by DIC and pD. A Zellner prior with a random Tau adds Tau as
// the last parameter, drawn from its full conditional after each sweep.
//
// Under NOPRINT no table is written, but the prior is set up, the sample is
// drawn and OUTPOST= is written.
#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/report/diagnostic_plots.h"
#include "bayes/report/parm_info_table.h"
#include "bayes/report/posterior_baseline.h"
#include "bayes/report/posterior_report.h"
#include "dataprep/group_arrays.h"
#include "frontend/completion_code.h"
#include "frontend/subsystem_routines.h"
#include "inference/bayes_hazard_ratios.h"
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

bool random_tau(const BayesSettings* bayes) { return bayes->zellner != nullptr && bayes->zellner->random_tau; }

// The model's names; with a random Zellner Tau a table of their own that
// ends in "Tau". Null when the group's arrays could not be had.
const ColumnNameRef* analysis_names(ProcedureState* state) {
  const ColumnNameRef* names = group_parameter_names(state);
  if (!random_tau(state->bayes)) return names;
  const int32_t p = state->param_count;
  GroupArrays arrays(state);
  auto* own = arrays.make<ColumnNameRef>(p + 1.0, "the parameter names");
  if (own == nullptr) return nullptr;
  std::copy_n(names, p, own);
  own[p] = ColumnNameRef{3, "Tau"};
  return own;
}

// The Zellner prior's Tau and work for the group; false when the group's
// arrays could not be had.
bool start_zellner_prior(ProcedureState* state) {
  ZellnerPriorSpec* zellner = state->bayes->zellner;
  if (zellner == nullptr) return true;
  zellner->tau = zellner->g;
  GroupArrays arrays(state);
  zellner->work = arrays.make<double>(std::max(state->param_count, 1), "the Zellner prior's work");
  return !arrays.failed();
}

// The estimates, standard errors, covariance and status of the fit, copied
// so that nothing the analysis does reaches the fit's own arrays.
bool take_starting_estimates(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const int32_t p = state->param_count, n = bayes->n_parms;
  GroupArrays arrays(state);
  bayes->parm_mask = arrays.make<char>(std::max(n, 1), "the starting estimates");
  bayes->mle = arrays.make<double>(std::max(n, 1), "the starting estimates");
  bayes->sd = arrays.make<double>(std::max(n, 1), "the starting estimates");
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
  for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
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

// The Gibbs sampler's centres and spreads: the normal approximation of the
// posterior, or under a Zellner prior its mode. A random Tau is drawn from
// its full conditional, never by adaptive rejection: it has no search
// interval, and the dispersed starts of the extra chains leave it as the
// chain before left it; it is reported like the coefficients.
bool centre_gibbs_sampler(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  if (bayes->zellner == nullptr) {
    approximate_posterior_normal(bayes);
    return true;
  }
  // Its result is the optimizer's run code, which the sampler does not
  // need: a failed search has left the estimates in the mode's place.
  if (prepare_posterior_mode(state) < 0) return false;
  if (random_tau(bayes)) bayes->parm_mask[bayes->n_parms - 1] = '1';
  return true;
}

int32_t run_sampler(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  if (bayes->sampler == kSamplerRandomWalk) return start_metropolis_chains(state, &evaluate_log_posterior_at);
  if (!centre_gibbs_sampler(state)) return 1;
  double* table = build_start_table(state);
  return table != nullptr ? run_gibbs_sampler(state, table) : 1;
}

}  // namespace

// Where HAZARDRATIO, BASELINE and the post-fit store find the coefficients
// of a draw: all of them in the Gibbs sampler's sample; in the random-walk
// engine's, the estimated ones alone, in design order.
bool coefficient_draws(ProcedureState* state, PosteriorCoefficients* where) {
  const BayesSettings* bayes = state->bayes;
  // A random Zellner Tau follows the coefficients in the Gibbs sample.
  *where = PosteriorCoefficients{bayes->posterior_data, 1, bayes->n_parms, 0, coordinate_parameters(bayes), nullptr,
                                 bayes->kept_count};
  if (bayes->sampler != kSamplerRandomWalk) {
    if (bayes->option_bytes[kOptionAllChains]) where->iteration_column = 2;
    return true;
  }
  GroupArrays arrays(state);
  auto* columns = arrays.make<int32_t>(std::max(bayes->n_parms, 1), "the columns of the posterior draws");
  if (arrays.failed()) return false;
  int32_t d = 0;
  for (int32_t j = 0; j < state->param_count && d < bayes->n_parms; ++j)
    if (bayes->parm_mask[j] == '1') columns[d++] = j;
  where->columns = columns;
  return true;
}

// Where the reporting finds the kept draws: the Gibbs sampler's sample
// holds every coefficient (the Chain column first under ALLCHAINS), and the
// ones the fit could not estimate are not reported; the random-walk
// engine's holds the sampled coefficients alone.
PosteriorSampleSource posterior_source(const BayesSettings* bayes) {
  const bool gibbs = bayes->sampler != kSamplerRandomWalk;
  PosteriorSampleSource source{};
  source.data_name = bayes->posterior_data;
  source.iteration_column = gibbs && bayes->option_bytes[kOptionAllChains] ? 2 : 1;
  source.parameter_count = bayes->n_parms;
  source.names = bayes->parm_names;
  source.mask = gibbs ? bayes->parm_mask : nullptr;
  source.kept = bayes->kept_count;
  source.chain_count = bayes->gelman_chain_count;
  source.draws_per_chain = gibbs ? bayes->n_half : bayes->nmc;
  source.chain_sums = bayes->gelman_chain_sums;
  source.chain_sums_of_squares = bayes->gelman_chain_sumsq;
  return source;
}

void report_posterior(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  write_bayes_fit_statistics(state);
  const PosteriorSampleSource source = posterior_source(bayes);
  // The statement has checked every setting of the summary request, so a
  // refused request can only be memory the summary could not have; the
  // library has said so.
  if ((bayes->stat_bits | bayes->diag_bits) != 0 && write_posterior_tables(state, source) != 0)
    raise_completion_code(state, kCodeGroupMemory);
  if (bayes->plot_bits != 0) {
    char plot_data[kInstanceNameBufferSize] = {};
    define_plot_sample(state, source, plot_data);
    draw_diagnostic_plots(state, source, plot_data);
  }
}

void run_bayes_cox_analysis(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  if (bayes->interval_count > 0) return run_bayes_piecewise_analysis(state);
  if (state->param_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoParametersToSample);
    return;
  }
  bayes->n_parms = state->param_count + (random_tau(bayes) ? 1 : 0);
  bayes->parm_names = analysis_names(state);
  bayes->initial_values_object = nullptr;
  if (bayes->parm_names == nullptr || !take_starting_estimates(state) || !start_zellner_prior(state)) return;
  const bool printing = !state->noprint;
  if (printing) {
    write_parm_info_table(state, state->model.design, bayes->parm_names);
    print_mle_table(state);
  }
  if (setup_cox_coeff_prior(state) != 0) return;
  if (printing) {
    if (bayes->zellner != nullptr)
      describe_zellner_prior(state);
    else
      describe_coeff_prior(state, bayes->parm_names, state->param_count);
    define_initial_values_object(state);
  }
  if (run_sampler(state) != 0) return;
  publish_posterior_data(state);
  PosteriorCoefficients coefficients{};
  const bool baseline = state->baseline_data != nullptr || state->baseline_plot_data != nullptr ||
                        bayes->baseline_sample_data != nullptr;
  const bool hazard_ratios = printing && state->hazard_ratio_requests[0] != nullptr;
  const bool located = (baseline || hazard_ratios) && coefficient_draws(state, &coefficients);
  if (printing) report_posterior(state);
  if (located && hazard_ratios) print_bayes_hazard_ratios(state, coefficients);
  if (located && baseline) run_bayes_baseline(state, coefficients);
}
