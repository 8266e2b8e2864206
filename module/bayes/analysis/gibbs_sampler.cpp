// The Gibbs sampler of the Bayesian Cox and piecewise analysis. Each
// iteration draws every sampled parameter in turn (the interval parameters,
// then the estimated coefficients) from its full conditional,
//   log p(x_j | x_-j) = log L(x) - penalties(x) + constant,
// by adaptive rejection Metropolis sampling within the coordinate's search
// interval (the approximate posterior mean +- 5 standard deviations), so
// that later coordinates of a sweep see the values already drawn; each
// full conditional is evaluated from what the coordinate's update leaves
// fixed (coordinate_conditionals.h), the standing abscissae of a draw being
// its start table row's, and a kept row's log posterior from the last
// coordinate's caches at its draw. Kept
// iterations (after NBI burn-in iterations, every THIN-th of NMC) are rows
// of the PosteriorSample data object; the first chain's kept draws give the
// DIC pieces, mean log L and log L at the posterior mean. With the
// Gelman-Rubin diagnostic further chains run from dispersed starts and keep
// the sums and sums of squares of their second halves. Under a Zellner prior
// with a random Tau, Tau (the last parameter) is drawn from its conjugate
// full conditional after every sweep (zellner_prior.cpp).
//
// Inputs: the BAYES record with `mle` and `sd` holding the approximate
// posterior (hazards on the log scale), the start table (one row per
// parameter: lower end, the starting abscissae, upper end; hazards on
// their own scale, where they are drawn). Outputs: the sample's rows and
// data name, the DIC pieces, the chains' sums. Work: the parameter slice
// of `sample_row`, the DIC accumulator and the chains' sums (group pool).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bayes/analysis/arms_sampler.h"
#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/analysis/coordinate_conditionals.h"
#include "bayes/analysis/initial_values_input.h"
#include "bayes/analysis/step_sample_columns.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_copies.h"
#include "frontend/ground/completion_code.h"
#include "frontend/ground/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/progress_clock.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "mcmc/sampling_progress.h"
#include "missing_values.h"
#include "trap_exp_pow.h"
#include "rng/random_stream.h"

namespace {

// The request the sampler hands the adaptive rejection sampler for every
// draw: no convexity beyond the chords, a fifty-node hull, one draw within
// fifty candidates.
constexpr double kConvexity = 1.0;
constexpr int32_t kTriesPerDraw = 50;
// Search intervals reach five standard deviations either side.
constexpr double kSearchHalfWidth = 5.0;
// A start more than three standard deviations beyond a search end is too
// far to widen to.
constexpr double kWidestStep = 3.0;
// Room for a generated column name.
constexpr int32_t kNoteSize = 64;
constexpr char kGenericVariable[] = "GenericVariable";
// The NEVAL columns are "nEval_" and the parameter's name; a parameter name
// is at most the host's longest name (32 bytes), well within this room.
constexpr char kEvalCountPrefix[] = "nEval_";
constexpr size_t kLongestParameterName = 256;

struct FullConditionalData {
  CoordinateConditional* conditional;
  double* parameters;
};

double evaluate_log_full_conditional(double x, void* data) {
  auto* d = static_cast<FullConditionalData*>(data);
  return conditional_log_posterior(d->conditional, d->parameters, x);
}

struct Chain {
  int32_t first_iteration;  // 1 - NBI
  int32_t last_kept;        // L
  int32_t half_mark;        // H
  double* dic_sums;         // n + 1
  double* sums;             // 2n: the chain's second-half sums and sums of squares
  int32_t half_count;
  double iterations_done;   // over every chain so far, for the progress note
  double iterations_total;  // NBI + L for each chain
};

// The sample's columns: Chain under ALLCHAINS, Iteration, the parameter
// columns of the layout, LogLike, LogPost and under NEVAL an evaluation
// count per column of a drawn parameter (a random Tau is drawn without
// evaluations: it has none).
void define_posterior_sample_columns(ProcedureState* state, SampleColumnLayout& layout) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t n = bayes->n_parms;
  HostObject* table = create_table_object(&state->output, &bayes->posterior_sample_object, "PosteriorSample",
                                          catalogue_label(kLabelPosteriorSample));
  if (bayes->option_bytes[kOptionAllChains])
    add_table_column(table, ColumnSpec{kColumnInteger, "Chain", &bayes->chain_number});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Iteration", &bayes->sample_row[0]});
  const auto add_generic = [&](const char* name, int32_t name_length, TextObject* label, double* field) {
    ColumnSpec column{kColumnNumeric, name, field};
    column.name_length = name_length;
    column.label = label;
    column.column_template = kGenericVariable;
    add_table_column(table, column);
  };
  // The field of column c among the parameters' columns whose values start
  // at `values`.
  const auto field = [&](int32_t c, double* values) {
    const int32_t j = layout.parameter[c];
    return j == kNoSampledParameter ? &layout.missing : values + j;
  };
  for (int32_t c = 0; c < layout.count; ++c) {
    const ColumnNameRef& parameter = layout.names[c];
    add_generic(parameter.text, parameter.length, host_text_from_literal(parameter.text, parameter.length),
                field(c, &bayes->sample_row[1]));
  }
  add_generic("LogLike", -1, nullptr, &state->fit.log_likelihood);
  add_generic("LogPost", -1, nullptr, &bayes->sample_row[n + 1]);
  if (bayes->option_bytes[kOptionEvalCounts]) {
    // The counts of the interval parameters are named by the log hazards
    // on either scale.
    char interval_name[kNoteSize];
    for (int32_t c = 0; c < layout.count; ++c) {
      const int32_t j = layout.parameter[c];
      if (j >= coordinate_parameters(bayes)) continue;
      const ColumnNameRef& parameter = layout.names[c];
      // The snprintf keeps to the room; no parameter name comes near it.
      char name[sizeof kEvalCountPrefix + kLongestParameterName];
      if (j != kNoSampledParameter && j < bayes->interval_count) {
        const int32_t length =
            host_format_message(interval_name, kNoteSize, kCatalogueProcedure, kMessageLogHazardName, j + 1);
        std::snprintf(name, sizeof name, "%s%.*s", kEvalCountPrefix, std::clamp(length, 0, kNoteSize - 1),
                      interval_name);
      } else {
        std::snprintf(name, sizeof name, "%s%.*s", kEvalCountPrefix, static_cast<int>(parameter.length),
                      parameter.text);
      }
      add_generic(name, -1, nullptr, field(c, &bayes->sample_row[n + 2]));
    }
  }
  end_table_columns(table);
}

// The search interval of each sampled parameter around the approximate
// posterior (on the log scale for hazards, whose table rows hold the
// exponentials), widened by whole standard deviations to take in a start
// `values` that lies beyond an end. Returns 1 (after message 405/507) when
// a start lies more than three standard deviations beyond. Values on the
// model's scale (`reported`: from INITIAL=) are compared on the log scale
// for hazards, and a widening is noted in a warning; a dispersed start is
// already on that scale.
int32_t compute_arms_bounds(ProcedureState* state, const double* values, double* table, bool reported) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t width = bayes->arms_point_count + 2;
  for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
    if (!parameter_sampled(bayes, j)) continue;
    const bool hazard = j < bayes->interval_count && !bayes->log_hazard;
    double* row = table + static_cast<int64_t>(j) * width;
    const double sd = bayes->sd[j], v = hazard && reported ? std::log(values[j]) : values[j];
    double lower = bayes->mle[j] - kSearchHalfWidth * sd, upper = bayes->mle[j] + kSearchHalfWidth * sd;
    const bool beyond = v + sd > upper || lower + sd > v;
    const ColumnNameRef& name = bayes->parm_names[j];
    if (v > upper + kWidestStep * sd || lower > v + kWidestStep * sd) {
      host_write_message(kCatalogueProcedure, kMessageStartBeyondInterval, values[j], name.length, name.text);
      raise_completion_code(&state->ledger, kCodeNumericalFailure);
      return 1;
    }
    if (beyond && reported) {
      host_write_message(kCatalogueProcedure, kMessageStartWidensInterval, values[j], name.length, name.text);
      raise_completion_code(&state->ledger, kCodeWarning);
    }
    while (v + sd > upper) upper += sd;
    while (lower + sd > v) lower -= sd;
    row[0] = hazard ? trap_exp(lower) : lower;
    row[width - 1] = hazard ? trap_exp(upper) : upper;
  }
  return 0;
}

// The Metropolis step keeps a draw valid where the log density is not
// concave: for every coordinate with METROPOLIS=YES, else for the hazards
// of intervals with fewer than two events, whose full conditional on the
// hazard scale may not be log-concave.
bool metropolis_step(const BayesSettings* bayes, int32_t j) {
  if (bayes->metropolis_choice == 2) return true;
  return j < bayes->interval_count && !bayes->log_hazard && bayes->intervals[j].events < 2;
}

// One chain from the parameters' current values. Returns the failing
// status of a draw, 0 when the chain ran to its end.
int32_t run_chain(StepLedger* ledger, StepSettings* settings, PreparedData* prepared, FitState* fit,
                  CoordinateConditional* conditional, const double* table, Chain* chain, bool first) {
  BayesSettings* bayes = settings->bayes;
  const int32_t n = bayes->n_parms, m = bayes->arms_point_count;
  double* parameters = bayes->sample_row + 1;
  ArmsHullNode nodes[kArmsNodeCapacity];
  double draw = 0;
  FullConditionalData data{conditional, parameters};
  ArmsRequest request{};
  request.initial_count = m;
  request.log_density = &evaluate_log_full_conditional;
  request.user_data = &data;
  request.convexity = kConvexity;
  request.max_nodes = kArmsNodeCapacity;
  request.samples = &draw;
  request.sample_count = 1;
  request.stream = bayes->rng;
  request.nodes = nodes;
  request.tries_per_sample = kTriesPerDraw;
  const bool write_rows = first || bayes->option_bytes[kOptionAllChains];
  std::fill_n(chain->sums, 2 * n, 0.0);
  chain->half_count = 0;
  // 64 bits: the last kept iteration may be the largest 32-bit integer.
  for (int64_t i = chain->first_iteration; i <= chain->last_kept; ++i) {
    for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
      if (!parameter_sampled(bayes, j)) continue;
      const double* row = table + static_cast<int64_t>(j) * (m + 2);
      request.metropolis = metropolis_step(bayes, j) ? 1 : 0;
      request.initial_x = row + 1;
      request.lower_bound = row[0];
      request.upper_bound = row[m + 1];
      request.previous_x = parameters[j];
      prepare_coordinate(conditional, parameters, j, row + 1, m);
      // A failed draw is never taken: the coordinate keeps no stale value
      // and the chain stops.
      if (const int32_t status = sample_arms(&request); status != kArmsSuccess) {
        parameters[j] = request.previous_x;
        const ColumnNameRef& name = bayes->parm_names[j];
        host_write_message(kCatalogueProcedure, kMessageArmsDrawFailed, name.length, name.text, status);
        raise_completion_code(ledger, kCodeNumericalFailure);
        return status;
      }
      parameters[j] = draw;
      bayes->sample_row[n + 2 + j] = request.evaluations;
    }
    if (coordinate_parameters(bayes) < n) draw_zellner_tau(settings, prepared, fit, parameters + n - 1);
    note_sampling_progress(&ledger->analysis_clock, ++chain->iterations_done, chain->iterations_total);
    const bool kept = i > 0 && (bayes->thin == 1 || i % bayes->thin == 1);
    if (!kept) continue;
    if (write_rows) {
      bayes->sample_row[0] = static_cast<double>(bayes->nbi) + i;
      bayes->sample_row[n + 1] = current_log_posterior(conditional, parameters);
      if (bayes->zellner != nullptr) bayes->sample_row[n + 1] += zellner_log_post_terms(settings, prepared, fit);
      if (first) {
        for (int32_t j = 0; j < n; ++j) chain->dic_sums[j] += parameters[j];
        chain->dic_sums[n] += fit->log_likelihood;
      }
      emit_table_row(bayes->posterior_sample_object);
    }
    if (i > chain->half_mark) {
      ++chain->half_count;
      for (int32_t j = 0; j < n; ++j) {
        chain->sums[j] += parameters[j];
        chain->sums[n + j] += parameters[j] * parameters[j];
      }
    }
  }
  return 0;
}

// The last kept iteration: every THIN-th from 1, ceil(NMC / THIN) of them.
int32_t last_kept_iteration(const BayesSettings* bayes) {
  const int32_t nmc = bayes->nmc, thin = bayes->thin;
  if (thin == 1) return nmc;
  return nmc % thin != 0 ? thin * (nmc / thin) + 1 : thin * (nmc / thin - 1) + 1;
}

// The first chain's start: the centre of the normal approximation
// (hazards on their own scale), or the first INITIAL= row. 0, or 1 after a
// message, before any output.
int32_t first_start(ProcedureState* state, double* table, double* parameters) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t n = bayes->n_parms;
  if (bayes->initial_input == nullptr) {
    std::copy_n(bayes->mle, n, parameters);
    hazards_from_log_scale(bayes, parameters);
    return 0;
  }
  if (!start_initial_rows(&state->ledger, &state->settings)) return 1;
  double seed = 0;
  // A group without a row leaves every start missing.
  if (!read_initial_row(&state->settings, &state->design, &state->data, parameters, &seed))
    std::fill_n(parameters, n, make_missing_value(kMissingOrdinary));
  if (check_initial_start(&state->ledger, &state->settings, parameters, kCodeSetupFailure) != 0) return 1;
  return compute_arms_bounds(state, parameters, table, true);
}

}  // namespace

int32_t run_gibbs_sampler(ProcedureState* state, double* table) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t n = bayes->n_parms;
  const bool from_rows = bayes->initial_input != nullptr;
  const bool gelman = (bayes->diag_bits & kDiagnosticGelman) != 0 && (bayes->gelman_chains > 1 || from_rows);
  // With INITIAL= the Gelman chains are its rows, one chain each.
  const int32_t rows = from_rows && gelman ? count_initial_rows(&state->ledger, &state->settings) : 1;
  if (rows < 0) return 1;
  const int32_t chains = !gelman ? 1 : from_rows ? std::max(rows, 1) : bayes->gelman_chains;
  GroupArrays arrays(&state->ledger);
  Chain chain{1 - bayes->nbi,
              last_kept_iteration(bayes),
              gelman ? bayes->nmc / 2 : INT_MAX,
              arrays.make<double>(n + 1.0, "the DIC sums"),
              arrays.make<double>(2.0 * n, "the chain sums"),
              0,
              0,
              static_cast<double>(chains) * (bayes->nbi + last_kept_iteration(bayes))};
  double* starts = arrays.make<double>(static_cast<double>(chains) * n, "the chains' starts");
  bayes->gelman_chain_sums = arrays.make<double>(static_cast<double>(chains) * n, "the chains' sums");
  bayes->gelman_chain_sumsq = arrays.make<double>(static_cast<double>(chains) * n, "the chains' sums");
  CoordinateConditional conditional;
  if (arrays.failed() || !start_coordinate_conditionals(state, &conditional)) return 1;
  double* parameters = bayes->sample_row + 1;
  if (first_start(state, table, parameters) != 0) return 1;
  const bool new_stream = bayes->rng == nullptr;
  RandomStream* stream = bayes_stream(&state->settings);
  const double first_seed = new_stream ? static_cast<double>(stream->seed) : make_missing_value(kMissingUnderscore);
  std::copy_n(parameters, n, starts);
  if (coordinate_parameters(bayes) < n) bayes->zellner->tau = parameters[n - 1];
  SampleColumnLayout* layout = nullptr;
  // The parameters' columns follow Iteration, which follows Chain.
  const int32_t iteration_column = bayes->option_bytes[kOptionAllChains] ? 2 : 1;
  if (!plan_sample_columns(&state->ledger, &state->settings, &state->design, bayes->parm_names, n,
                           bayes->interval_count, state->data.param_count, iteration_column + 1, &layout))
    return 1;
  define_posterior_sample_columns(state, *layout);
  bayes->sample_columns = layout->places;
  HostObject* instance = open_posterior_sample_instance(&state->settings, &state->output);
  start_progress_clock(&state->ledger.analysis_clock);
  bayes->chain_number = 1;
  bool failed =
      run_chain(&state->ledger, &state->settings, &state->data, &state->fit, &conditional, table, &chain, true) != 0;
  if (!failed) {
    for (int32_t j = 0; j <= n; ++j) chain.dic_sums[j] /= bayes->kept_count;
    bayes->dic_mean_loglik = chain.dic_sums[n];
    bayes->loglik_value(state, chain.dic_sums, 0);
    bayes->dic_loglik_at_mean = state->fit.log_likelihood;
    bayes->n_half = chain.half_count;
    std::copy_n(chain.sums, n, bayes->gelman_chain_sums);
    std::copy_n(chain.sums + n, n, bayes->gelman_chain_sumsq);
  }
  // The further chains' rows follow the first chain's.
  double seed = 0;
  if (!failed && from_rows && chains > 1)
    failed = !start_initial_rows(&state->ledger, &state->settings) ||
             !read_initial_row(&state->settings, &state->design, &state->data, starts, &seed);
  int32_t ran = 1;
  for (int32_t c = 1; !failed && chain.half_mark < chain.last_kept && c < chains; ++c) {
    double* start = starts + static_cast<int64_t>(ran) * n;
    if (from_rows) {
      if (!read_initial_row(&state->settings, &state->design, &state->data, start, &seed)) break;
      if (check_initial_start(&state->ledger, &state->settings, start, kCodeNumericalFailure) != 0 ||
          compute_arms_bounds(state, start, table, true) != 0) {
        failed = true;
        break;
      }
      // A positive `_SEED_` starts the chain's stream afresh.
      if (seed > 0) reseed_stream(&state->settings, seed);
    } else {
      std::copy_n(parameters, n, start);
      hazards_to_log_scale(bayes, start);
      disperse_chain_start(bayes, bayes->mle, bayes->sd, c, chains, start);
      if (compute_arms_bounds(state, start, table, false) != 0) continue;
      hazards_from_log_scale(bayes, start);
    }
    std::copy_n(start, n, parameters);
    if (coordinate_parameters(bayes) < n) bayes->zellner->tau = parameters[n - 1];
    bayes->chain_number = ++ran;
    failed =
        run_chain(&state->ledger, &state->settings, &state->data, &state->fit, &conditional, table, &chain, false) != 0;
    std::copy_n(chain.sums, n, bayes->gelman_chain_sums + static_cast<int64_t>(ran - 1) * n);
    std::copy_n(chain.sums + n, n, bayes->gelman_chain_sumsq + static_cast<int64_t>(ran - 1) * n);
  }
  bayes->gelman_chain_count = ran;
  close_posterior_sample_instance(&state->settings, &state->output, instance);
  if (failed) return 1;
  if (bayes->initial_values_object != nullptr)
    publish_initial_values(&state->settings, &state->output, starts, ran, first_seed);
  return 0;
}
