// The Bayesian analysis of the shared-frailty model of one BY group (BAYES
// with a RANDOM statement), after the group's maximum-likelihood frailty
// fit, whose estimates feed the tables while the chain starts from its own
// initial values (the INITIAL= row, else coefficients and frailties 0,
// theta 1):
//
//   1. the host's block sampler and its seed (one uniform draw of the
//      BAYES statement's stream);
//   2. the likelihood member of the TIES= method and record layout, and
//      the group's records held in the host's recorder for it;
//   3. the control block, the initial values, the coefficient prior (an
//      INPUT= covariance factored for the run);
//   4. the run: a failed run writes 405/779 and raises the code to 112,
//      and nothing of the analysis is written;
//   5. the DIC pieces, the posterior sample (PosteriorSample, read back
//      into OUTPOST=) and the frailty fit's OUTEST= rows;
//   6. unless NOPRINT, the tables: ParmInfo, Mle, the coefficient prior,
//      the dispersion prior, the initial values and the fit statistics;
//      the posterior tables (the coefficients, Theta and the frailties
//      SOLUTION names), the diagnostic plots and the posterior hazard
//      ratios;
//   7. the host objects let go.
//
// The records are held, and the members read them, only while the sampler
// runs: the passes after it read the group's files again.
#include "bayes/models/frailty/frailty_driver.h"

#include <algorithm>
#include <cmath>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/initial_values_input.h"
#include "bayes/models/frailty/frailty_analysis.h"
#include "bayes/report/diagnostic_plots.h"
#include "bayes/report/parm_info_table.h"
#include "inference/bayes_hazard_ratios.h"
#include "bayes/models/frailty/frailty_messages.h"
#include "dataprep/group_arrays.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/statement_requests.h"
#include "inference/outest_rows.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/progress_clock.h"
#include "missing_values.h"
#include "packed_index.h"
#include "rng/random_stream.h"

namespace {

// The sampler's seed: a uniform draw of the stream scaled to 31 bits.
constexpr double kLargestSeed = 2147483647.0;

// The chain's start: without INITIAL= the coefficients and frailties at 0
// and theta at 1; with it the BY group's first row, a value it lacks
// taking that default. False when the group's analysis stops.
bool set_initial_values(StepLedger* ledger, StepSettings* settings, DesignRoom* design, FrailtySamplerRun* run) {
  const int32_t g = run->g;
  SamplerControl& c = run->control;
  std::fill_n(run->initial_values, g, make_missing_value(kMissingOrdinary));
  if (settings->bayes->initial_input != nullptr &&
      !read_frailty_initial_row(ledger, settings, design, run->name_refs, run->p, g, run->initial_values))
    return false;
  for (int32_t j = 0; j + 1 < g; ++j)
    if (is_missing(run->initial_values[j])) run->initial_values[j] = 0.0;
  double& theta = run->initial_values[g - 1];
  if (is_missing(theta)) theta = 1.0;
  if (!(theta > 0)) {
    host_write_message(kCatalogueProcedure, kMessageInitialThetaNotPositive, theta);
    raise_completion_code(ledger, kCodeNumericalFailure);
    return false;
  }
  std::copy_n(run->initial_values, g, c.state);
  if (settings->bayes->initial_input != nullptr) {
    c.given_initial_values = 1;
  } else {
    c.default_initial_values = 1;
    c.initial_values = run->initial_values;
  }
  return true;
}

// DIC and pD as the fit statistics table reads them: the mean log
// likelihood is minus half the mean deviance, and the log likelihood at
// the posterior mean minus half the deviance there (missing, and so DIC
// and pD, when the sampler found no density at the mean).
void take_dic_pieces(StepSettings* settings, const SamplerResult& result) {
  BayesSettings* bayes = settings->bayes;
  bayes->dic_mean_loglik = -0.5 * result.mean_deviance;
  bayes->dic_loglik_at_mean =
      is_missing(result.deviance_at_mean) ? result.deviance_at_mean : -0.5 * result.deviance_at_mean;
}

const ColumnNameRef* group_parameter_names(const DesignRoom* design) {
  return design->active_parameter_names != nullptr ? design->active_parameter_names : design->parameter_names;
}

// The set-up and fit tables, the posterior tables and plots and the
// hazard ratios, in that order.
void report(ProcedureState* state, FrailtySamplerRun* run) {
  BayesSettings* bayes = state->settings.bayes;
  bayes->parm_names = run->name_refs;
  write_parm_info_table(state, state->design.model.design, group_parameter_names(&state->design));
  print_frailty_mle_table(&state->settings, &state->output, run);
  // The table shows the covariance as read; its factor is read no more.
  if (run->prior_covariance != nullptr) bayes->coeff_prior.cov_factor = run->prior_covariance;
  describe_coeff_prior(state, run->name_refs, run->p);
  describe_dispersion_prior(&state->settings, &state->output);
  print_frailty_initial_values(&state->output, run);
  write_bayes_fit_statistics(state);
  const char* mask = frailty_reported_parameters(&state->ledger, &state->settings, run);
  if (mask == nullptr) return;
  if ((bayes->stat_bits | bayes->diag_bits) != 0) write_frailty_posterior_statistics(state, run, mask);
  const PosteriorSampleSource source = frailty_sample_source(&state->settings, run, mask);
  if (bayes->plot_bits != 0) {
    char plot_data[kInstanceNameBufferSize] = {};
    define_plot_sample(state, source, plot_data);
    draw_diagnostic_plots(state, source, plot_data);
  }
  if (state->settings.hazard_ratio_requests[0] != nullptr) {
    const RandomEffectSpec* random = state->settings.random_spec;
    const PosteriorCoefficients coefficients{bayes->posterior_data,
                                             1,
                                             run->g,
                                             0,
                                             run->p,
                                             random->fixed_subset != nullptr ? random->fixed_subset->indices : nullptr,
                                             source.kept,
                                             bayes->sample_columns};
    print_bayes_hazard_ratios(state, coefficients);
  }
}

// The frailty fit's estimates are usable once it ran to a variance, whether
// or not that variance converged.
bool frailty_estimates_ready(const RandomEffectSpec* random) { return random->estimates_ready != 0; }

}  // namespace

PosteriorSampleSource frailty_sample_source(const StepSettings* settings, const FrailtySamplerRun* run,
                                            const char* mask) {
  PosteriorSampleSource source{};
  source.data_name = settings->bayes->posterior_data;
  source.iteration_column = 1;
  source.parameter_count = run->g;
  source.parameter_columns = settings->bayes->sample_columns;
  source.names = run->name_refs;
  source.mask = mask;
  source.kept = static_cast<int32_t>(run->result.kept);
  return source;
}

void run_bayes_frailty_analysis(ProcedureState* state) {
  RandomEffectSpec* random = state->settings.random_spec;
  if (!frailty_estimates_ready(random)) {
    host_write_message(kCatalogueProcedure, kMessageNoFrailtyEstimates);
    raise_completion_code(&state->ledger, kCodeWarning);
    return;
  }
  FrailtySamplerRun run{};
  run.p = random->fixed_count;
  run.q = random->frailty_count;
  run.g = run.p + run.q + 1;
  // The host's sampler keeps the draws, and the posterior sample is copied
  // from them.
  if (!posterior_memory_fits(&state->settings, {static_cast<double>(run.g), 2, 0})) {
    raise_completion_code(&state->ledger, kCodeGroupMemory);
    return;
  }
  start_frailty_sampler(&state->bayes_run, &run);
  run.control.seed = static_cast<int32_t>(std::trunc(kLargestSeed * uniform_fill(bayes_stream(&state->settings))));
  select_bayes_frailty_loglik(state);
  const bool ready = hold_frailty_records(&state->ledger, &state->settings, &state->design, &state->data,
                                          &state->bayes_run, &run) == 0 &&
                     fill_frailty_sampler_control(state, &run) == 0 &&
                     set_initial_values(&state->ledger, &state->settings, &state->design, &run);
  if (!ready || setup_frailty_coeff_prior(state, &run) != 0) {
    end_frailty_sampler_run(&state->bayes_run);
    return;
  }
  start_progress_clock(&state->ledger.analysis_clock);
  const int32_t status = run.sampler->operations->run(run.sampler, &run.control);
  // The records are not read again: the recorder goes now.
  end_held_records(&state->bayes_run, &run);
  if (status != kSamplerRunOk) {
    host_write_message(kCatalogueProcedure, kMessageFrailtySamplerFailed, status);
    raise_completion_code(&state->ledger, kCodeNumericalFailure);
    end_frailty_sampler_run(&state->bayes_run);
    return;
  }
  take_dic_pieces(&state->settings, run.result);
  const bool sampled = define_frailty_posterior_sample(state, &run);
  if (sampled) publish_posterior_data(state);
  if (state->output.outest_data != nullptr) write_outest_rows(state);
  if (sampled && !state->settings.noprint) report(state, &run);
  end_frailty_sampler_run(&state->bayes_run);
}
