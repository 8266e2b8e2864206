// The Gibbs sampler of the Bayesian Cox analysis. Each iteration draws
// every estimated coefficient in turn from its full conditional,
//   log p(b_j | b_-j) = log L(b) - penalty(b) + constant,
// by adaptive rejection Metropolis sampling within the coordinate's search
// interval (the approximate posterior mean +- 5 standard deviations), so
// that later coordinates of a sweep see the values already drawn. Kept
// iterations (after NBI burn-in iterations, every THIN-th of NMC) are rows
// of the PosteriorSample data object; the first chain's kept draws give the
// DIC pieces, mean log L and log L at the posterior mean. With the
// Gelman-Rubin diagnostic further chains run from dispersed starts and keep
// the sums and sums of squares of their second halves. Under a Zellner prior
// with a random Tau, Tau (the last parameter) is drawn from its conjugate
// full conditional after every sweep (zellner_prior.cpp).
//
// Inputs: the BAYES record with `mle` and `sd` holding the approximate
// posterior, the start table (one row per parameter: lower end, the
// starting abscissae, upper end). Outputs: the sample's rows and data name,
// the DIC pieces, the chains' sums. Work: the parameter slice of
// `sample_row`, the DIC accumulator and the chains' sums (group pool).
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "bayes/analysis/arms_sampler.h"
#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_copies.h"
#include "frontend/completion_code.h"
#include "frontend/table_definition.h"
#include "host/host_entries.h"
#include "host/host_objects.h"
#include "host/message_catalogues.h"
#include "host/method_arguments.h"
#include "host/status_check.h"
#include "host/table_instance.h"
#include "missing_values.h"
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
constexpr char kGenericVariable[] = "GenericVariable";

struct FullConditionalData {
  ProcedureState* state;
  int32_t index;
  double* parameters;
};

double evaluate_log_full_conditional(double x, void* data) {
  auto* d = static_cast<FullConditionalData*>(data);
  d->parameters[d->index] = x;
  return evaluate_log_posterior_at(d->state, d->parameters);
}

struct Chain {
  int32_t first_iteration;    // 1 - NBI
  int32_t last_kept;          // L
  int32_t half_mark;          // H
  double* dic_sums;           // n + 1
  double* sums;               // 2n: the chain's second-half sums and sums of squares
  int32_t half_count;
};

void define_posterior_sample_columns(ProcedureState* state) {
  BayesSettings* bayes = state->bayes;
  const int32_t n = bayes->n_parms;
  HostObject* table = create_table_object(state, &bayes->posterior_sample_object, "PosteriorSample",
                                          catalogue_label(kLabelPosteriorSample));
  if (bayes->option_bytes[kOptionAllChains])
    add_table_column(table, ColumnSpec{kColumnInteger, "Chain", &bayes->chain_number});
  add_table_column(table, ColumnSpec{kColumnNumeric, "Iteration", &bayes->sample_row[0]});
  const auto add_generic = [&](const char* name, TextObject* label, double* field) {
    ColumnSpec column{kColumnNumeric, name, field};
    column.label = label;
    column.column_template = kGenericVariable;
    add_table_column(table, column);
  };
  std::string name;
  for (int32_t j = 0; j < n; ++j) {
    const ColumnNameRef& parameter = bayes->parm_names[j];
    name.assign(parameter.text, static_cast<size_t>(parameter.length));
    add_generic(name.c_str(), host_text_from_literal(parameter.text, parameter.length), &bayes->sample_row[1 + j]);
  }
  add_generic("LogLike", nullptr, &state->log_likelihood);
  add_generic("LogPost", nullptr, &bayes->sample_row[n + 1]);
  if (bayes->option_bytes[kOptionEvalCounts]) {
    // A random Tau is drawn without evaluations: it has no count.
    for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
      const ColumnNameRef& parameter = bayes->parm_names[j];
      name = "nEval_" + std::string(parameter.text, static_cast<size_t>(parameter.length));
      add_generic(name.c_str(), nullptr, &bayes->sample_row[n + 2 + j]);
    }
  }
  end_table_columns(table);
}

// The search interval of each estimated parameter around the approximate
// posterior, widened by whole standard deviations to take in a start
// `values` that lies beyond an end. Returns 1 (after message 405/507) when
// a start lies more than three standard deviations beyond.
int32_t compute_arms_bounds(ProcedureState* state, const double* values, double* table) {
  BayesSettings* bayes = state->bayes;
  const int32_t width = bayes->arms_point_count + 2;
  for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
    if (bayes->parm_mask[j] != '1') continue;
    double* row = table + static_cast<int64_t>(j) * width;
    const double sd = bayes->sd[j], v = values[j];
    double lower = bayes->mle[j] - kSearchHalfWidth * sd, upper = bayes->mle[j] + kSearchHalfWidth * sd;
    if (v > upper + kWidestStep * sd || lower > v + kWidestStep * sd) {
      const ColumnNameRef& name = bayes->parm_names[j];
      host_write_message(kCatalogueProcedure, kMessageStartBeyondInterval, v, name.length, name.text);
      raise_completion_code(state, kCodeNumericalFailure);
      return 1;
    }
    while (v + sd > upper) upper += sd;
    while (lower + sd > v) lower -= sd;
    row[0] = lower;
    row[width - 1] = upper;
  }
  return 0;
}

// One chain from the parameters' current values. Returns the failing
// status of a draw, 0 when the chain ran to its end.
int32_t run_chain(ProcedureState* state, const double* table, Chain* chain, bool first) {
  BayesSettings* bayes = state->bayes;
  const int32_t n = bayes->n_parms, m = bayes->arms_point_count;
  double* parameters = bayes->sample_row + 1;
  ArmsHullNode nodes[kArmsNodeCapacity];
  double draw = 0;
  FullConditionalData data{state, 0, parameters};
  ArmsRequest request{};
  request.initial_count = m;
  request.log_density = &evaluate_log_full_conditional;
  request.user_data = &data;
  request.convexity = kConvexity;
  request.max_nodes = kArmsNodeCapacity;
  request.metropolis = bayes->metropolis_choice == 2 ? 1 : 0;
  request.samples = &draw;
  request.sample_count = 1;
  request.stream = bayes->rng;
  request.nodes = nodes;
  request.tries_per_sample = kTriesPerDraw;
  const bool write_rows = first || bayes->option_bytes[kOptionAllChains];
  std::fill_n(chain->sums, 2 * n, 0.0);
  chain->half_count = 0;
  for (int32_t i = chain->first_iteration; i <= chain->last_kept; ++i) {
    for (int32_t j = 0; j < coordinate_parameters(bayes); ++j) {
      if (bayes->parm_mask[j] != '1') continue;
      const double* row = table + static_cast<int64_t>(j) * (m + 2);
      request.initial_x = row + 1;
      request.lower_bound = row[0];
      request.upper_bound = row[m + 1];
      request.previous_x = parameters[j];
      data.index = j;
      // A failed draw is never taken: the coordinate keeps no stale value
      // and the chain stops.
      if (const int32_t status = sample_arms(&request); status != kArmsSuccess) {
        parameters[j] = request.previous_x;
        const ColumnNameRef& name = bayes->parm_names[j];
        host_write_message(kCatalogueProcedure, kMessageArmsDrawFailed, name.length, name.text, status);
        raise_completion_code(state, kCodeNumericalFailure);
        return status;
      }
      parameters[j] = draw;
      bayes->sample_row[n + 2 + j] = request.evaluations;
    }
    if (coordinate_parameters(bayes) < n) draw_zellner_tau(state, parameters + n - 1);
    const bool kept = i > 0 && (bayes->thin == 1 || i % bayes->thin == 1);
    if (!kept) continue;
    if (write_rows) {
      bayes->sample_row[0] = static_cast<double>(bayes->nbi) + i;
      bayes->sample_row[n + 1] = evaluate_log_posterior_at(state, parameters);
      if (bayes->zellner != nullptr) bayes->sample_row[n + 1] += zellner_log_post_terms(state);
      if (first) {
        for (int32_t j = 0; j < n; ++j) chain->dic_sums[j] += parameters[j];
        chain->dic_sums[n] += state->log_likelihood;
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

}  // namespace

int32_t run_gibbs_sampler(ProcedureState* state, double* table) {
  BayesSettings* bayes = state->bayes;
  const int32_t n = bayes->n_parms;
  const bool gelman = (bayes->diag_bits & kDiagnosticGelman) != 0 && bayes->gelman_chains > 1;
  const int32_t chains = gelman ? bayes->gelman_chains : 1;
  GroupArrays arrays(state);
  Chain chain{1 - bayes->nbi, last_kept_iteration(bayes), gelman ? bayes->nmc / 2 : INT_MAX,
              arrays.make<double>(n + 1.0, "the DIC sums"), arrays.make<double>(2.0 * n, "the chain sums"), 0};
  double* starts = arrays.make<double>(static_cast<double>(chains) * n, "the chains' starts");
  bayes->gelman_chain_sums = arrays.make<double>(static_cast<double>(chains) * n, "the chains' sums");
  bayes->gelman_chain_sumsq = arrays.make<double>(static_cast<double>(chains) * n, "the chains' sums");
  if (arrays.failed()) return 1;
  double* parameters = bayes->sample_row + 1;
  const bool new_stream = bayes->rng == nullptr;
  RandomStream* stream = bayes_stream(state);
  const double first_seed = new_stream ? static_cast<double>(stream->seed) : make_missing_value(kMissingUnderscore);
  std::copy_n(bayes->mle, n, parameters);
  std::copy_n(parameters, n, starts);
  if (coordinate_parameters(bayes) < n) bayes->zellner->tau = parameters[n - 1];
  define_posterior_sample_columns(state);
  HostObject* instance = open_posterior_sample_instance(state);
  bayes->chain_number = 1;
  int32_t status = run_chain(state, table, &chain, true);
  if (status == 0) {
    const double kept = (bayes->nmc + bayes->thin - 1) / bayes->thin;
    for (int32_t j = 0; j <= n; ++j) chain.dic_sums[j] /= kept;
    bayes->dic_mean_loglik = chain.dic_sums[n];
    bayes->loglik_value(state, chain.dic_sums + bayes->interval_count, 0);
    bayes->dic_loglik_at_mean = state->log_likelihood;
    bayes->n_half = chain.half_count;
    std::copy_n(chain.sums, n, bayes->gelman_chain_sums);
    std::copy_n(chain.sums + n, n, bayes->gelman_chain_sumsq);
  }
  int32_t ran = 1;
  for (int32_t c = 1; status == 0 && chain.half_mark < chain.last_kept && c < chains; ++c) {
    double* start = starts + static_cast<int64_t>(ran) * n;
    std::copy_n(parameters, n, start);
    disperse_chain_start(bayes, c, chains, start, false);
    if (compute_arms_bounds(state, start, table) != 0) continue;
    std::copy_n(start, n, parameters);
    bayes->chain_number = ++ran;
    status = run_chain(state, table, &chain, false);
    std::copy_n(chain.sums, n, bayes->gelman_chain_sums + static_cast<int64_t>(ran - 1) * n);
    std::copy_n(chain.sums + n, n, bayes->gelman_chain_sumsq + static_cast<int64_t>(ran - 1) * n);
  }
  bayes->gelman_chain_count = ran;
  close_posterior_sample_instance(state, instance);
  if (status != 0) return 1;
  if (bayes->initial_values_object != nullptr) publish_initial_values(state, starts, ran, first_seed);
  return 0;
}
