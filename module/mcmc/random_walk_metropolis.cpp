// The random-walk Metropolis run: defaults, the engine's records from its
// own work pool, the start check, the proposal, tuning, burn-in and
// sampling, then the extra chains of the Gelman-Rubin diagnostic.
//
// Inputs: the caller's RwmControl (point, names, stream, log posterior,
// sizes, optional start, start covariance, result and extra-chain
// records). Outputs: the tuned scale, the sample's data name, the DIC
// pieces, the point (the posterior mean when a result record is given and
// no extra chain ran) and the extra chains' sums. Work: one pool for the
// run, destroyed at its end whatever the status.
#include "mcmc/random_walk_metropolis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/host_entries.h"
#include "host/message_catalogues.h"
#include "host/pools.h"
#include "host_pool.h"
#include "mcmc/mcmc_messages.h"
#include "missing_values.h"

namespace {

constexpr int32_t kDefaultMinPhases = 2;
constexpr int32_t kDefaultMaxPhases = 6;
constexpr int32_t kDefaultNmc = 5000;
constexpr int32_t kDefaultNbi = 1000;
constexpr int32_t kDefaultPhaseSize = 500;
constexpr double kDefaultTolerance = 0.075;
constexpr double kDefaultScale = 2.38;
constexpr double kDefaultSingular = 1e-11;
constexpr double kDefaultUpdateWeight = 0.75;
// Targets by dimension: one parameter, five or more, and between.
constexpr double kTargetOne = 0.45;
constexpr double kTargetMany = 0.234;
constexpr double kTargetFew = 0.35;
constexpr int32_t kManyParameters = 5;
// The acceptance band never leaves [0.01, 0.99].
constexpr double kLowestRate = 0.01;
constexpr double kHighestRate = 0.99;
constexpr int64_t kPoolBlock = 1024;
constexpr int32_t kPoolKind = 6;

// A double the caller left open: missing, or not above 0.
bool left_open(double value) { return is_missing(value) || !(value > 0); }

void apply_defaults(RwmControl* c) {
  if (c->nbi < 0) c->nbi = kDefaultNbi;
  if (c->phase_size < 0) c->phase_size = kDefaultPhaseSize;
  if (c->max_phases < 0) c->max_phases = kDefaultMaxPhases;
  if (c->nmc <= 0) c->nmc = kDefaultNmc;
  if (c->thin <= 0) c->thin = 1;
  if (left_open(c->update_weight)) c->update_weight = kDefaultUpdateWeight;
  if (left_open(c->scale)) c->scale = kDefaultScale;
  if (left_open(c->singular_tolerance)) c->singular_tolerance = kDefaultSingular;
  if (c->min_phases < 0) c->min_phases = kDefaultMinPhases;
  if (c->report_interval < 0) c->report_interval = 0;
}

// Zero-filled doubles from the run's pool; null when the pool has none.
double* take_doubles(HostPool* pool, int64_t count) {
  return static_cast<double*>(
      pool_alloc(pool, step_allocation_size(static_cast<double>(std::max<int64_t>(count, 1)), 8), kPoolZeroed));
}

template <class Record>
Record* take_record(HostPool* pool) {
  return static_cast<Record*>(pool_alloc(pool, static_cast<int32_t>(sizeof(Record)), kPoolZeroed));
}

// The engine's records and arrays; false when any could not be had.
bool allocate_records(RwmControl* c) {
  const int32_t d = c->n_parms;
  const int64_t packed = static_cast<int64_t>(d) * (d + 1) / 2;
  HostPool* pool = c->pool;
  RwmAcceptance* a = c->acceptance = take_record<RwmAcceptance>(pool);
  RwmTuningState* t = c->tuning = take_record<RwmTuningState>(pool);
  RwmStepContext* s = c->step = take_record<RwmStepContext>(pool);
  if (a == nullptr || t == nullptr || s == nullptr) return false;
  a->kept_sum = take_doubles(pool, d + 1);
  a->saved_point = take_doubles(pool, d + 1);
  t->n_parms = d;
  t->phase_size = c->phase_size;
  t->factor = take_doubles(pool, packed);
  t->proposal_cov = take_doubles(pool, packed);
  t->backup_cov = take_doubles(pool, packed);
  t->diag_scale = take_doubles(pool, d);
  t->phase_mean = take_doubles(pool, d);
  t->scatter = take_doubles(pool, packed);
  t->update_weight = c->update_weight;
  t->phase_draws = take_doubles(pool, static_cast<int64_t>(std::max(c->phase_size, 1)) * d);
  t->start_cov = c->start_cov;
  t->singular_tolerance = c->singular_tolerance;
  s->control = c;
  s->acceptance = a;
  s->factor = t->factor;
  s->normal_work = take_doubles(pool, d);
  return a->kept_sum != nullptr && a->saved_point != nullptr && t->factor != nullptr && t->proposal_cov != nullptr &&
         t->backup_cov != nullptr && t->diag_scale != nullptr && t->phase_mean != nullptr && t->scatter != nullptr &&
         t->phase_draws != nullptr && s->normal_work != nullptr;
}

// The target acceptance and its band; 3000 for a target outside [0.01, 0.99].
int32_t set_band(RwmControl* c) {
  RwmAcceptance* a = c->acceptance;
  if (left_open(c->accept_tolerance)) c->accept_tolerance = kDefaultTolerance;
  if (left_open(c->target_accept)) {
    c->target_accept = c->n_parms == 1 ? kTargetOne : c->n_parms >= kManyParameters ? kTargetMany : kTargetFew;
  } else if (c->target_accept < kLowestRate || c->target_accept > kHighestRate) {
    host_write_message(kCatalogueMcmc, kMsgTargetOutOfRange, kLowestRate, kHighestRate);
    return kRwmBadSetting;
  }
  // At most NMC, though NMC + THIN - 1 need not fit 32 bits.
  a->kept_count = static_cast<int32_t>((int64_t{c->nmc} + c->thin - 1) / c->thin);
  a->band_low = std::max(kLowestRate, c->target_accept - c->accept_tolerance);
  a->band_high = std::min(kHighestRate, c->target_accept + c->accept_tolerance);
  return kRwmSuccess;
}

// The point the run starts from and its log posterior. A given start is
// evaluated in the saved-point area, so the caller's start is only read.
int32_t check_start(RwmControl* c) {
  const size_t point_bytes = static_cast<size_t>(c->n_parms + 1) * sizeof(double);
  RwmAcceptance* a = c->acceptance;
  if (c->parms == nullptr) {
    host_write_message(kCatalogueMcmc, kMsgNoStartPoint);
    return kRwmStartFailed;
  }
  double start_log_post = 0;
  if (c->start != nullptr) {
    std::memcpy(a->saved_point, c->start, point_bytes);
    start_log_post = c->log_posterior(a->saved_point, c->user_data);
    if (is_missing(start_log_post)) {
      host_write_message(kCatalogueMcmc, kMsgStartLogPostMissing);
      return kRwmStartFailed;
    }
  }
  const bool tuning = c->max_phases >= 1 && c->phase_size >= 1;
  if (!tuning && c->start != nullptr) {
    std::memcpy(c->parms, a->saved_point, point_bytes);
    a->current_log_post = start_log_post;
    return kRwmSuccess;
  }
  a->current_log_post = c->log_posterior(c->parms, c->user_data);
  if (!is_missing(a->current_log_post)) return kRwmSuccess;
  if (c->start == nullptr) {
    host_write_message(kCatalogueMcmc, kMsgStartLogPostMissing);
    return kRwmStartFailed;
  }
  std::memcpy(c->parms, a->saved_point, point_bytes);
  a->current_log_post = start_log_post;
  return kRwmSuccess;
}

// The steps of the extra chains; their length is NMC unless the caller set it.
double extra_chain_steps(RwmControl* c) {
  RwmExtraChains* x = c->extra_chains;
  if (x == nullptr) return 0;
  if (x->draws_per_chain < 1) x->draws_per_chain = c->nmc;
  return static_cast<double>(x->chain_count) * x->draws_per_chain;
}

// The steps still to take after those done: the tuning phases left (at
// their most), burn-in, sampling and the extra chains.
void plan_steps(RwmControl* c, double tuning_left) {
  RwmAcceptance* a = c->acceptance;
  a->steps_planned = a->steps_done + tuning_left + c->nbi + c->nmc + extra_chain_steps(c);
}

int32_t run_extra_chains(RwmControl* c) {
  RwmExtraChains* x = c->extra_chains;
  const int32_t d = c->n_parms;
  int32_t status = kRwmSuccess;
  for (int32_t chain = 0; chain < x->chain_count; ++chain) {
    std::memcpy(c->parms, x->chain_starts + static_cast<int64_t>(chain) * d, static_cast<size_t>(d) * sizeof(double));
    double* sums = x->chain_draw_sums + static_cast<int64_t>(chain) * d;
    double* squares = x->chain_draw_sumsq + static_cast<int64_t>(chain) * d;
    std::fill_n(sums, d, 0.0);
    std::fill_n(squares, d, 0.0);
    c->acceptance->current_log_post = c->log_posterior(c->parms, c->user_data);
    for (int32_t k = 0; k < x->draws_per_chain; ++k) {
      status = std::max(status, take_metropolis_step(c->step));
      if (status > kRwmWarning) return status;
      for (int32_t j = 0; j < d; ++j) {
        sums[j] += c->parms[j];
        squares[j] += c->parms[j] * c->parms[j];
      }
    }
  }
  return status;
}

int32_t run_phases(RwmControl* c) {
  int32_t status = prepare_metropolis_proposal(c->tuning);
  const bool tuning = c->max_phases >= 1 && c->phase_size >= 1;
  start_progress_clock(&c->acceptance->clock);
  plan_steps(c, tuning ? static_cast<double>(c->max_phases) * c->phase_size : 0.0);
  if (tuning) {
    status = std::max(status, std::max(0, tune_metropolis_scale(c)));
    if (status > kRwmWarning) return status;
    plan_steps(c, 0.0);
  }
  status = std::max(status, run_metropolis_sampling(c));
  if (status > kRwmWarning) return status;
  if (c->extra_chains != nullptr) status = std::max(status, run_extra_chains(c));
  return status;
}

}  // namespace

int32_t run_random_walk_metropolis(RwmControl* c) {
  apply_defaults(c);
  if (c->output_manager == nullptr) return kRwmSetupFailed;
  c->pool = host_create_pool(0, kPoolBlock, kPoolKind);
  if (c->pool == nullptr) return kRwmNoMemory;
  int32_t status = allocate_records(c) ? set_band(c) : kRwmNoMemory;
  if (status == kRwmSuccess && c->result != nullptr) {
    RwmResult* r = c->result;
    r->kept_sum = c->acceptance->kept_sum;
    r->parms = c->parms;
    r->kept_count = c->acceptance->kept_count;
    r->n_parms = c->n_parms;
    r->log_posterior = c->log_posterior;
    r->user_data = c->user_data;
  }
  if (status == kRwmSuccess) status = check_start(c);
  if (status <= kRwmWarning) status = std::max(status, run_phases(c));
  host_destroy_pool(c->pool);
  // The mean lives on in the point; nothing may read the pool's copy.
  if (c->result != nullptr) c->result->kept_sum = nullptr;
  c->pool = nullptr;
  c->acceptance = nullptr;
  c->tuning = nullptr;
  c->step = nullptr;
  return status;
}
