// The Bayesian analysis of the Cox and the piecewise-exponential model for
// one BY group, after the group's maximum-likelihood fit: the estimates and
// their covariance start the samplers (for the piecewise model the hazards
// recovered at the fitted coefficients with the joint covariance); the
// coefficient and hazard priors are set up; the Gibbs sampler (from the
// normal approximation of the posterior, or from the posterior mode under
// a Zellner prior) or the random-walk Metropolis engine draws the
// posterior sample; the sample is read back, copied into OUTPOST= and
// summarised by DIC and pD. A Zellner prior with a random Tau adds Tau as
// the last parameter, drawn from its full conditional after each sweep.
//
// Under NOPRINT no table is written, but the priors are set up, the sample
// is drawn and OUTPOST= is written.
#include "bayes/analysis/bayes_driver.h"

#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/report/diagnostic_plots.h"
#include "bayes/report/parm_info_table.h"
#include "bayes/report/posterior_baseline.h"
#include "bayes/report/posterior_report.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/completion_code.h"
#include "inference/outest_rows.h"
#include "inference/bayes_hazard_ratios.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "likelihood/interval_hazard_likelihood.h"
#include "packed_index.h"
#include "trap_exp_pow.h"

namespace {

// Search intervals reach five standard deviations either side of the
// approximate posterior mean.
constexpr double kSearchHalfWidth = 5.0;

const ColumnNameRef* group_parameter_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}

bool random_tau(const BayesSettings* bayes) { return bayes->zellner != nullptr && bayes->zellner->random_tau; }

// The names of the group's parameters: the model's own for the Cox model;
// the interval parameters', then the model's, for the piecewise model;
// with a random Zellner Tau, "Tau" last. Null when the group's arrays could
// not be had.
const ColumnNameRef* parameter_names(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                     PreparedData* data) {
  BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count, p = data->param_count;
  if (k == 0 && !random_tau(bayes)) return group_parameter_names(design);
  GroupArrays arrays(ledger);
  auto* names = arrays.make<ColumnNameRef>(bayes->n_parms, "the parameter names");
  if (arrays.failed()) return nullptr;
  std::copy_n(bayes->interval_names, k, names);
  std::copy_n(group_parameter_names(design), p, names + k);
  if (random_tau(bayes)) names[k + p] = ColumnNameRef{3, "Tau"};
  return names;
}

// The Zellner prior's Tau and work for the group, and the piecewise
// model's subset point for its posterior mode; false when the group's
// arrays could not be had.
bool start_zellner_prior(StepLedger* ledger, StepSettings* settings, PreparedData* data) {
  BayesSettings* bayes = settings->bayes;
  ZellnerPriorSpec* zellner = bayes->zellner;
  if (zellner == nullptr) return true;
  zellner->tau = zellner->g;
  GroupArrays arrays(ledger);
  zellner->work = arrays.make<double>(std::max(data->param_count, 1), "the Zellner prior's work");
  bayes->subset_point =
      arrays.make<double>(2.0 * (bayes->interval_count + data->param_count) + 1, "the posterior mode");
  return !arrays.failed();
}

// The estimates, standard errors, covariance and status of the fit, copied
// so that nothing the analysis does reaches the fit's own arrays.
bool take_starting_estimates(StepLedger* ledger, StepSettings* settings, PreparedData* data, FitState* fit) {
  BayesSettings* bayes = settings->bayes;
  const int32_t p = data->param_count, n = bayes->n_parms;
  GroupArrays arrays(ledger);
  bayes->parm_mask = arrays.make<char>(std::max(n, 1), "the starting estimates");
  bayes->mle = arrays.make<double>(std::max(n, 1), "the starting estimates");
  bayes->sd = arrays.make<double>(std::max(n, 1), "the starting estimates");
  bayes->cov =
      arrays.make<double>(static_cast<double>(packed_triangle_count(std::max(p, 1))), "the starting estimates");
  if (arrays.failed()) return false;
  for (int32_t j = 0; j < p; ++j) {
    bayes->parm_mask[j] = fit->sweep_status[j] == '1' ? '1' : '0';
    bayes->mle[j] = fit->beta[j];
    const double v = fit->covariance[packed_diagonal_index(j)];
    bayes->sd[j] = bayes->parm_mask[j] == '1' && v > 0 ? std::sqrt(v) : 0;
  }
  std::copy_n(fit->covariance, packed_triangle_count(p), bayes->cov);
  return true;
}

bool last_interval(const BayesSettings* bayes, int32_t i) { return i + 1 == bayes->interval_count; }

// Intervals without events: each is named in a note; whether the analysis
// can go on depends on the prior, for such an interval's hazard has no
// information but the prior's: a flat or improper prior leaves its
// posterior improper, a proper one is drawn from (a warning).
int32_t check_intervals_without_events(StepLedger* ledger, StepSettings* settings) {
  BayesSettings* bayes = settings->bayes;
  bool found = false;
  for (int32_t i = 0; i < bayes->interval_count; ++i) {
    if (bayes->intervals[i].event_weight != 0) continue;
    found = true;
    const double lower = bayes->intervals[i].interval_start;
    if (last_interval(bayes, i))
      host_write_message(kCatalogueProcedure, kMessageLastIntervalWithoutEvents, lower);
    else
      host_write_message(kCatalogueProcedure, kMessageIntervalWithoutEvents, lower,
                         bayes->intervals[i + 1].interval_start);
  }
  if (!found || bayes->coeff_prior.joint_hazard_input) return 0;
  const HazardPriorSpec* prior = bayes->hazard_prior;
  const bool explicit_intervals = bayes->explicit_intervals != 0;
  int32_t refusal = 0, warning = 0;
  if (bayes->log_hazard) {
    const int32_t type = prior != nullptr ? prior->type : kHazardLogUniform;
    if (type == kHazardLogUniform)
      refusal = explicit_intervals ? kMessageEmptyIntervalsFlatGiven : kMessageEmptyIntervalsFlatChosen;
    else if (type == kHazardNormalPrecision || type == kHazardNormalPrecisions || type == kHazardNormalPrecisionsMeans)
      warning = kMessageEmptyIntervalsNormalPrior;
  } else if (prior->type == kHazardImproper || prior->type == kHazardUniform) {
    refusal = explicit_intervals ? kMessageEmptyIntervalsImproperGiven : kMessageEmptyIntervalsImproperChosen;
  } else if (prior->type == kHazardGamma || prior->type == kHazardGammaRelshape || prior->type == kHazardGammaInput) {
    warning = kMessageEmptyIntervalsGammaPrior;
  }
  if (refusal != 0) {
    host_write_message(kCatalogueProcedure, refusal);
    raise_completion_code(ledger, kCodeNumericalFailure);
    return 1;
  }
  if (warning != 0) {
    host_write_message(kCatalogueProcedure, warning);
    raise_completion_code(ledger, kCodeWarning);
  }
  return 0;
}

// The start table of the Gibbs sampler: per sampled parameter its search
// interval and starting abscissae around the approximate posterior (on the
// log scale for hazards, the table holding their exponentials). A standard
// deviation that is not positive leaves no interval to search.
double* build_start_table(StepLedger* ledger, StepSettings* settings) {
  BayesSettings* bayes = settings->bayes;
  const int32_t n = bayes->n_parms, m = bayes->arms_point_count, k = bayes->interval_count;
  GroupArrays arrays(ledger);
  double* table = arrays.make<double>(static_cast<double>(n) * (m + 2), "the search intervals");
  if (arrays.failed()) return nullptr;
  for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
    // Intervals without events are drawn from what their prior says.
    if (!parameter_sampled(bayes, j)) continue;
    const double centre = bayes->mle[j], sd = bayes->sd[j];
    if (!(sd > 0) || !std::isfinite(sd) || !std::isfinite(centre)) {
      const ColumnNameRef& name = bayes->parm_names[j];
      host_write_message(kCatalogueProcedure, kMessageNoSearchInterval, name.length, name.text);
      raise_completion_code(ledger, kCodeNumericalFailure);
      return nullptr;
    }
    double* row = table + static_cast<int64_t>(j) * (m + 2);
    row[0] = centre - kSearchHalfWidth * sd;
    for (int32_t a = 0; a < m; ++a) row[1 + a] = centre + bayes->arms_points[a] * sd;
    row[m + 1] = centre + kSearchHalfWidth * sd;
    if (j < k && !bayes->log_hazard)
      for (int32_t a = 0; a < m + 2; ++a) row[a] = trap_exp(row[a]);
  }
  return table;
}

// The Gibbs sampler's centres and spreads: the normal approximation of the
// posterior, or under a Zellner prior its mode, searched on the model's
// own likelihood (for the piecewise model its subset member). A random Tau
// is drawn from its full conditional, never by adaptive rejection: it has
// no search interval, and the dispersed starts of the extra chains leave it
// as the chain before left it; it is reported like the coefficients. The
// covariance priors are factored once their tables show them as read and
// the normal approximation has read their variances; the mode's search
// reads the factors.
bool centre_gibbs_sampler(ProcedureState* state, PosteriorModeFn prepare_posterior_mode) {
  BayesSettings* bayes = state->settings.bayes;
  if (bayes->zellner == nullptr) {
    approximate_posterior_normal(bayes);
    return factor_prior_covariances(state) == 0;
  }
  if (factor_prior_covariances(state) != 0) return false;
  const LoglikSubsetFn model_subset = state->fit.loglik_subset;
  if (bayes->interval_count > 0) state->fit.loglik_subset = &evaluate_piecewise_subset;
  // Its result is the optimizer's run code, which the sampler does not
  // need: a failed search has left the estimates in the mode's place.
  const int32_t searched = prepare_posterior_mode(state);
  state->fit.loglik_subset = model_subset;
  if (searched < 0) return false;
  if (random_tau(bayes)) bayes->parm_mask[bayes->n_parms - 1] = '1';
  return true;
}

int32_t run_sampler(ProcedureState* state, PosteriorModeFn prepare_posterior_mode) {
  BayesSettings* bayes = state->settings.bayes;
  if (bayes->sampler == kSamplerRandomWalk)
    return factor_prior_covariances(state) != 0
               ? 1
               : start_metropolis_chains(state, &evaluate_log_posterior_at, bayes->interval_count);
  if (!centre_gibbs_sampler(state, prepare_posterior_mode)) return 1;
  double* table = build_start_table(&state->ledger, &state->settings);
  return table != nullptr ? run_gibbs_sampler(state, table) : 1;
}

// The estimates the samplers start from, their tables, the priors and
// their tables: 0, or 1 when the group's analysis stops.
int32_t set_up_group(ProcedureState* state) {
  BayesSettings* bayes = state->settings.bayes;
  const bool piecewise = bayes->interval_count > 0, printing = !state->settings.noprint;
  const int32_t k = bayes->interval_count, p = state->data.param_count;
  if (!(piecewise ? estimate_piecewise_initial(state)
                  : take_starting_estimates(&state->ledger, &state->settings, &state->data, &state->fit)))
    return 1;
  if (state->output.outest_data != nullptr) write_outest_bayes_mle(state, bayes->cov);
  if (!start_zellner_prior(&state->ledger, &state->settings, &state->data)) return 1;
  if (printing) {
    if (piecewise) print_interval_table(&state->settings, &state->output);
    write_parm_info_table(state, state->design.model.design, bayes->parm_names + k);
    print_mle_table(&state->settings, &state->data, &state->output);
  }
  if (setup_cox_coeff_prior(state) != 0) return 1;
  if (piecewise && setup_hazard_prior(state) != 0) return 1;
  if (printing) {
    if (piecewise) describe_hazard_prior(state);
    // A joint prior covers the log hazards and the coefficients.
    const bool joint = bayes->coeff_prior.joint != 0;
    if (bayes->zellner != nullptr)
      describe_zellner_prior(state);
    else if (p > 0)
      describe_coeff_prior(state, bayes->parm_names + (joint ? 0 : k), joint ? k + p : p);
    define_initial_values_object(&state->settings, &state->output);
  }
  return piecewise ? check_intervals_without_events(&state->ledger, &state->settings) : 0;
}

}  // namespace

// Where HAZARDRATIO, BASELINE and the post-fit store find the coefficients
// of a draw, after the interval parameters the draw samples (a random
// Zellner Tau follows them): all of them in the Gibbs sampler's sample; in
// the random-walk engine's, the estimated ones alone, in design order.
bool coefficient_draws(StepLedger* ledger, StepSettings* settings, PreparedData* data, PosteriorCoefficients* where) {
  const BayesSettings* bayes = settings->bayes;
  const int32_t k = bayes->interval_count;
  const bool gibbs = bayes->sampler != kSamplerRandomWalk;
  int32_t intervals = 0;
  for (int32_t i = 0; i < k; ++i) intervals += gibbs || parameter_sampled(bayes, i) ? 1 : 0;
  *where = PosteriorCoefficients{bayes->posterior_data,
                                 1,
                                 bayes->n_parms,
                                 intervals,
                                 coordinate_parameters(bayes) - intervals,
                                 nullptr,
                                 bayes->kept_count,
                                 bayes->sample_columns};
  if (gibbs) {
    if (bayes->option_bytes[kOptionAllChains]) where->iteration_column = 2;
    return true;
  }
  GroupArrays arrays(ledger);
  auto* columns = arrays.make<int32_t>(std::max(bayes->n_parms, 1), "the columns of the posterior draws");
  if (arrays.failed()) return false;
  int32_t d = 0;
  for (int32_t j = 0; j < data->param_count && d < where->count; ++j)
    if (bayes->parm_mask[k + j] == '1') columns[d++] = j;
  where->columns = columns;
  return true;
}

// Where the reporting finds the kept draws: the Gibbs sampler's sample
// holds every parameter (the Chain column first under ALLCHAINS), and the
// coefficients the fit could not estimate are not reported; the random-walk
// engine's holds the sampled parameters alone.
PosteriorSampleSource posterior_source(const BayesSettings* bayes) {
  const bool gibbs = bayes->sampler != kSamplerRandomWalk;
  PosteriorSampleSource source{};
  source.data_name = bayes->posterior_data;
  source.iteration_column = gibbs && bayes->option_bytes[kOptionAllChains] ? 2 : 1;
  source.parameter_count = bayes->n_parms;
  source.parameter_columns = bayes->sample_columns;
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
  BayesSettings* bayes = state->settings.bayes;
  write_bayes_fit_statistics(state);
  const PosteriorSampleSource source = posterior_source(bayes);
  // The statement has checked every setting of the summary request, so a
  // refused request can only be memory the summary could not have; the
  // library has said so.
  if ((bayes->stat_bits | bayes->diag_bits) != 0 && write_posterior_tables(state, source) != 0)
    raise_completion_code(&state->ledger, kCodeGroupMemory);
  if (bayes->plot_bits != 0) {
    char plot_data[kInstanceNameBufferSize] = {};
    define_plot_sample(state, source, plot_data);
    draw_diagnostic_plots(state, source, plot_data);
  }
}

void run_bayes_cox_analysis(ProcedureState* state, PosteriorModeFn prepare_posterior_mode) {
  BayesSettings* bayes = state->settings.bayes;
  if (bayes->interval_count + state->data.param_count == 0) {
    host_write_message(kCatalogueProcedure, kMessageNoParametersToSample);
    return;
  }
  bayes->n_parms = bayes->interval_count + state->data.param_count + (random_tau(bayes) ? 1 : 0);
  bayes->parm_names = parameter_names(&state->ledger, &state->settings, &state->design, &state->data);
  bayes->initial_values_object = nullptr;
  if (bayes->parm_names == nullptr || set_up_group(state) != 0) return;
  if (run_sampler(state, prepare_posterior_mode) != 0) return;
  publish_posterior_data(state);
  const bool printing = !state->settings.noprint;
  PosteriorCoefficients coefficients{};
  const bool baseline = state->output.baseline_data != nullptr || state->output.baseline_plot_data != nullptr ||
                        bayes->baseline_sample_data != nullptr;
  const bool hazard_ratios = printing && state->settings.hazard_ratio_requests[0] != nullptr;
  const bool located =
      (baseline || hazard_ratios) && coefficient_draws(&state->ledger, &state->settings, &state->data, &coefficients);
  if (printing) report_posterior(state);
  if (located && hazard_ratios) print_bayes_hazard_ratios(state, coefficients);
  if (located && baseline) run_bayes_baseline(state, coefficients);
}
