// The random-walk Metropolis road of the Bayesian analyses: the engine
// samples the estimated parameters (the interval parameters of the
// piecewise model among them) from the maximum-likelihood estimates, with
// their covariance (when there is one) as the start of the proposal;
// coefficients the fit could not estimate stay at their estimates (0) and
// are not sampled. The model's log posterior is the caller's. The
// sampled vector, its names and its start covariance are copies of their
// own, so that the step's parameter-name table is never reordered. With
// the Gelman-Rubin diagnostic the engine runs further chains from
// dispersed starts; with INITIAL= the chains start from its rows.
#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "bayes/analysis/initial_values_input.h"
#include "bayes/analysis/step_sample_columns.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_copies.h"
#include "frontend/ground/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/random_walk_metropolis.h"
#include "missing_values.h"
#include "packed_index.h"
#include "rng/random_stream.h"

namespace {

// What the log-posterior callback needs: the whole coefficient vector, in
// which the sampled ones are replaced at every call.
struct SampledVector {
  ProcedureState* state;
  ModelLogPosteriorFn log_posterior;
  double* full;               // n_parms: the unsampled values stay as estimated
  const int32_t* index;       // the sampled parameters' places in `full`
  int32_t count;
};

double evaluate_log_posterior(double* point, void* data) {
  auto* v = static_cast<SampledVector*>(data);
  for (int32_t r = 0; r < v->count; ++r) v->full[v->index[r]] = point[r];
  const double value = v->log_posterior(v->state, v->full);
  point[v->count] = v->state->fit.log_likelihood;
  return value;
}

// A chain cannot leave a start where the model has no posterior value (the
// spline baseline's slope negative at an event): a dispersed start there
// is moved toward the estimate, its distance halved until it has one (the
// estimate itself always has one).
constexpr int32_t kMostHalvings = 60;

void bring_into_support(ProcedureState* state, ModelLogPosteriorFn log_posterior, const double* centre, double* start,
                        int32_t n) {
  for (int32_t k = 0; k < kMostHalvings && is_missing(log_posterior(state, start)); ++k)
    for (int32_t j = 0; j < n; ++j) start[j] = centre[j] + 0.5 * (start[j] - centre[j]);
}

// The number of chains: one, the Gelman chains asked for, or with INITIAL=
// one per row of the BY group (at least two). -1 when the group's
// analysis stops.
int32_t chain_count(StepLedger* ledger, StepSettings* settings, bool gelman) {
  BayesSettings* bayes = settings->bayes;
  if (!gelman) return 1;
  if (bayes->initial_input == nullptr) return bayes->gelman_chains;
  const int32_t rows = count_initial_rows(ledger, settings);
  if (rows < 0) return -1;
  if (rows >= 2) return rows;
  host_write_message(kCatalogueProcedure, kMessageInitialRowsTooFew);
  raise_completion_code(ledger, kCodeNumericalFailure);
  return -1;
}

// The chains' starts, `chains` rows of n_parms: the INITIAL= rows, read
// from the BY group's first (a group without a row leaves its start
// missing), or the estimates and the dispersed starts around them,
// hazards dispersed on the log scale by their estimates' relative spread
// (and a dispersed start brought where the model has a posterior value).
// 0, or 1 after a message.
int32_t fill_chain_starts(ProcedureState* state, ModelLogPosteriorFn log_posterior, double* starts, int32_t chains,
                          double* centre, double* spread) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t n = bayes->n_parms;
  if (bayes->initial_input != nullptr) {
    if (!start_initial_rows(&state->ledger, &state->settings)) return 1;
    for (int32_t c = 0; c < chains; ++c) {
      double* start = starts + static_cast<int64_t>(c) * n;
      double seed = 0;
      if (!read_initial_row(&state->settings, &state->design, &state->data, start, &seed))
        std::fill_n(start, n, make_missing_value(kMissingOrdinary));
      if (check_initial_start(&state->ledger, &state->settings, start,
                              c == 0 ? kCodeSetupFailure : kCodeNumericalFailure) != 0)
        return 1;
    }
    return 0;
  }
  std::copy_n(bayes->mle, n, centre);
  std::copy_n(bayes->sd, n, spread);
  if (!bayes->log_hazard)
    for (int32_t i = 0; i < bayes->interval_count; ++i) spread[i] /= bayes->mle[i];
  hazards_to_log_scale(bayes, centre);
  for (int32_t c = 0; c < chains; ++c) {
    double* start = starts + static_cast<int64_t>(c) * n;
    std::copy_n(bayes->mle, n, start);
    if (c == 0) continue;
    hazards_to_log_scale(bayes, start);
    disperse_chain_start(bayes, centre, spread, c, chains, start);
    hazards_from_log_scale(bayes, start);
    bring_into_support(state, log_posterior, bayes->mle, start, n);
  }
  return 0;
}

}  // namespace

int32_t start_metropolis_chains(ProcedureState* state, ModelLogPosteriorFn log_posterior, int32_t baseline_count) {
  BayesSettings* bayes = state->settings.bayes;
  const int32_t n = bayes->n_parms;
  const bool gelman = (bayes->diag_bits & kDiagnosticGelman) != 0;
  const int32_t chains = chain_count(&state->ledger, &state->settings, gelman);
  if (chains < 0) return 1;
  GroupArrays arrays(&state->ledger);
  auto* index = arrays.make<int32_t>(std::max(n, 1), "the sampled parameters");
  double* full = arrays.make<double>(std::max(n, 1), "the sampled parameters");
  double* starts = arrays.make<double>(static_cast<double>(chains) * n, "the chains' starts");
  if (arrays.failed()) return 1;
  int32_t d = 0;
  for (int32_t j = 0; j < n; ++j)
    if (parameter_sampled(bayes, j)) index[d++] = j;
  auto* names = arrays.make<ColumnNameRef>(std::max(d, 1), "the sampled parameters");
  double* start_cov =
      arrays.make<double>(static_cast<double>(packed_triangle_count(std::max(d, 1))), "the start covariance");
  double* reduced_starts = arrays.make<double>(static_cast<double>(chains) * std::max(d, 1), "the chains' starts");
  double* sums = arrays.make<double>(static_cast<double>(chains) * std::max(d, 1), "the chains' sums");
  double* squares = arrays.make<double>(static_cast<double>(chains) * std::max(d, 1), "the chains' sums");
  double* centre = arrays.make<double>(std::max(n, 1), "the chains' starts");
  double* spread = arrays.make<double>(std::max(n, 1), "the chains' starts");
  if (arrays.failed()) return 1;
  std::copy_n(bayes->mle, n, full);
  // An interval without events was left out of the fit's covariance: its
  // proposal starts from its fixed spread, uncorrelated.
  const auto estimated = [&](int32_t j) { return bayes->parm_mask[j] == '1'; };
  for (int32_t r = 0; r < d; ++r) {
    names[r] = bayes->parm_names[index[r]];
    if (bayes->cov != nullptr)
      for (int32_t s = 0; s <= r; ++s) {
        const bool both = estimated(index[r]) && estimated(index[s]);
        const double v = bayes->sd[index[r]];
        start_cov[packed_index(r, s)] = both     ? bayes->cov[packed_symmetric_index(index[r], index[s])]
                                        : r == s ? v * v
                                                 : 0;
      }
  }
  // The sample's columns: the sampled baseline parameters, then the
  // sampled coefficients, which follow the step's design columns under BY
  // groups; Iteration is the sample's first column.
  const int32_t sampled_baseline =
      static_cast<int32_t>(std::count_if(index, index + d, [&](int32_t j) { return j < baseline_count; }));
  SampleColumnLayout* layout = nullptr;
  if (!plan_sample_columns(&state->ledger, &state->settings, &state->design, names, d, sampled_baseline,
                           d - sampled_baseline, 2, &layout))
    return 1;
  const bool new_stream = bayes->rng == nullptr;
  RandomStream* stream = bayes_stream(&state->settings);
  if (fill_chain_starts(state, log_posterior, starts, chains, centre, spread) != 0) return 1;
  for (int32_t c = 0; c < chains; ++c)
    for (int32_t r = 0; r < d; ++r)
      reduced_starts[static_cast<int64_t>(c) * d + r] = starts[static_cast<int64_t>(c) * n + index[r]];
  if (bayes->initial_values_object != nullptr)
    publish_initial_values(&state->settings, &state->output, starts, chains,
                           new_stream ? static_cast<double>(stream->seed) : make_missing_value(kMissingUnderscore));

  SampledVector sampled{state, log_posterior, full, index, d};
  double* point = bayes->chain_sums;
  std::copy_n(reduced_starts, d, point);
  RwmExtraChains extra{bayes->nmc, chains, reduced_starts, sums, squares};
  RwmResult result{};
  RwmControl control{};
  control.n_parms = d;
  control.parms = point;
  control.parm_names = names;
  control.rng = stream;
  control.log_posterior = &evaluate_log_posterior;
  control.user_data = &sampled;
  control.max_phases = control.phase_size = -1;
  control.nmc = bayes->nmc;
  control.nbi = bayes->nbi;
  control.thin = bayes->thin;
  control.start_cov = bayes->cov != nullptr ? start_cov : nullptr;
  control.print_history = state->settings.noprint ? 0 : 1;
  control.result = &result;
  control.extra_chains = gelman ? &extra : nullptr;
  control.output_manager = state->output.output_manager;
  control.sample_data = bayes->posterior_data;
  control.sample_layout = layout;
  const int32_t status = run_random_walk_metropolis(&control);
  // A run that stopped has no sample to read back.
  if (status > kRwmWarning) {
    host_write_message(kCatalogueProcedure, kMessageMetropolisFailed, status);
    raise_completion_code(&state->ledger, kCodeNumericalFailure);
    return 1;
  }
  bayes->n_parms = d;
  bayes->parm_names = names;
  bayes->sample_columns = layout->places;
  bayes->gelman_chain_sums = sums;
  bayes->gelman_chain_sumsq = squares;
  bayes->gelman_chain_count = chains;
  bayes->dic_mean_loglik = -0.5 * result.mean_deviance;
  bayes->dic_loglik_at_mean = -0.5 * result.deviance_at_mean;
  return 0;
}
