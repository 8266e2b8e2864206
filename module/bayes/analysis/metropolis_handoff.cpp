// The random-walk Metropolis road of the Bayesian analyses: the engine
// samples the estimated parameters from the maximum-likelihood estimates,
// with their covariance (when there is one) as the start of the proposal;
// parameters the fit could not estimate stay at their estimates (0) and are
// not sampled. The model's log posterior is the caller's. The
// sampled vector, its names and its start covariance are copies of their
// own, so that the step's parameter-name table is never reordered. With
// the Gelman-Rubin diagnostic the engine runs further chains from
// dispersed starts.
#include <algorithm>

#include "bayes/analysis/bayes_analysis.h"
#include "bayes/analysis/bayes_messages.h"
#include "dataprep/group_arrays.h"
#include "design/description/design_copies.h"
#include "frontend/completion_code.h"
#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "mcmc/random_walk_metropolis.h"
#include "missing_values.h"
#include "numeric/packed_index.h"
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
  point[v->count] = v->state->log_likelihood;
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

}  // namespace

int32_t start_metropolis_chains(ProcedureState* state, ModelLogPosteriorFn log_posterior) {
  BayesSettings* bayes = state->bayes;
  const int32_t n = bayes->n_parms;
  const bool gelman = (bayes->diag_bits & kDiagnosticGelman) != 0;
  const int32_t chains = gelman ? bayes->gelman_chains : 1;
  GroupArrays arrays(state);
  auto* index = arrays.make<int32_t>(std::max(n, 1), "the sampled parameters");
  double* full = arrays.make<double>(std::max(n, 1), "the sampled parameters");
  double* starts = arrays.make<double>(static_cast<double>(chains) * n, "the chains' starts");
  if (arrays.failed()) return 1;
  int32_t d = 0;
  for (int32_t j = 0; j < n; ++j)
    if (bayes->parm_mask[j] == '1') index[d++] = j;
  auto* names = arrays.make<ColumnNameRef>(std::max(d, 1), "the sampled parameters");
  double* start_cov = arrays.make<double>(static_cast<double>(packed_triangle_count(std::max(d, 1))), "the start covariance");
  double* reduced_starts = arrays.make<double>(static_cast<double>(chains) * std::max(d, 1), "the chains' starts");
  double* sums = arrays.make<double>(static_cast<double>(chains) * std::max(d, 1), "the chains' sums");
  double* squares = arrays.make<double>(static_cast<double>(chains) * std::max(d, 1), "the chains' sums");
  if (arrays.failed()) return 1;
  std::copy_n(bayes->mle, n, full);
  for (int32_t r = 0; r < d; ++r) {
    names[r] = bayes->parm_names[index[r]];
    if (bayes->cov != nullptr)
      for (int32_t s = 0; s <= r; ++s) start_cov[packed_index(r, s)] = bayes->cov[packed_symmetric_index(index[r], index[s])];
  }
  const bool new_stream = bayes->rng == nullptr;
  RandomStream* stream = bayes_stream(state);
  for (int32_t c = 0; c < chains; ++c) {
    double* start = starts + static_cast<int64_t>(c) * n;
    std::copy_n(bayes->mle, n, start);
    if (c > 0) {
      disperse_chain_start(bayes, c, chains, start, true);
      bring_into_support(state, log_posterior, bayes->mle, start, n);
    }
    for (int32_t r = 0; r < d; ++r) reduced_starts[static_cast<int64_t>(c) * d + r] = start[index[r]];
  }
  if (bayes->initial_values_object != nullptr)
    publish_initial_values(state, starts, chains,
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
  control.print_history = state->noprint ? 0 : 1;
  control.result = &result;
  control.extra_chains = gelman ? &extra : nullptr;
  control.output_manager = state->output_manager;
  control.sample_data = bayes->posterior_data;
  const int32_t status = run_random_walk_metropolis(&control);
  // A run that stopped has no sample to read back.
  if (status > kRwmWarning) {
    host_write_message(kCatalogueProcedure, kMessageMetropolisFailed, status);
    raise_completion_code(state, kCodeNumericalFailure);
    return 1;
  }
  bayes->n_parms = d;
  bayes->parm_names = names;
  bayes->gelman_chain_sums = sums;
  bayes->gelman_chain_sumsq = squares;
  bayes->gelman_chain_count = chains;
  bayes->dic_mean_loglik = -0.5 * result.mean_deviance;
  bayes->dic_loglik_at_mean = -0.5 * result.deviance_at_mean;
  return 0;
}
