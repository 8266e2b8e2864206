// A tuned random-walk Metropolis engine for any log posterior the caller
// supplies: proposal from a start covariance (or the identity), tuning
// phases that adapt the scale and covariance until the acceptance rate lies
// in a band around the target, burn-in, thinned sampling written to its own
// PosteriorSample output with the TuningHistory, BurnInHistory and
// SamplingHistory tables, the DIC pieces, and the extra chains that the
// Gelman-Rubin diagnostic needs.
#pragma once

#include <cstdint>

#include "host/progress_clock.h"

struct ColumnNameRef;
struct HostObject;
struct HostPool;
struct RandomStream;
struct SampleColumnLayout;

// The log posterior at the first d values of `point`; it leaves the point's
// log likelihood in point[d]. A missing value: no posterior value there.
using LogPosteriorFn = double (*)(double* point, void* user_data);

struct RwmAcceptance;
struct RwmStepContext;
struct RwmTuningState;

struct RwmExtraChains {
  int32_t draws_per_chain;       // below 1: nmc
  int32_t chain_count;
  const double* chain_starts;    // chain_count x d
  double* chain_draw_sums;       // chain_count x d, written by the engine
  double* chain_draw_sumsq;
};

struct RwmResult {
  double* kept_sum;              // the posterior mean after the run
  double* parms;
  double mean_deviance;          // -2 x the mean log likelihood of the kept draws
  double deviance_at_mean;       // -2 x the log likelihood at the posterior mean
  double effective_parms;
  double dic;
  int32_t kept_count;
  int32_t n_parms;
  LogPosteriorFn log_posterior;
  void* user_data;
};

// Fields the caller leaves 0 (or negative, or missing) get the engine's
// defaults: see run_random_walk_metropolis.
struct RwmControl {
  int32_t n_parms;
  double* parms;                 // d + 1: the current point and its log-likelihood slot
  const ColumnNameRef* parm_names;
  RandomStream* rng;
  LogPosteriorFn log_posterior;
  void* user_data;
  int32_t report_interval;       // kept for the callers' layout; progress notes follow the run's clock
  int32_t min_phases;            // negative: 2
  int32_t max_phases;            // negative: 6
  int32_t nmc;                   // 0 or negative: 5000
  int32_t nbi;                   // negative: 1000
  int32_t phase_size;            // negative: 500
  int32_t thin;                  // 0 or negative: 1
  double accept_tolerance;       // 0.075
  double scale;                  // 2.38
  double singular_tolerance;     // 1e-11
  double update_weight;          // 0.75
  double target_accept;          // by dimension: 0.45 (d = 1), 0.35, 0.234 (d >= 5)
  const double* start;           // d + 1, or null
  const double* start_cov;       // packed d x d, or null
  uint8_t print_history;
  RwmResult* result;
  RwmExtraChains* extra_chains;
  HostPool* pool;
  RwmAcceptance* acceptance;
  RwmStepContext* step;
  RwmTuningState* tuning;
  HostObject* output_manager;    // required
  HostObject* sample_object;
  HostObject* sample_instance;
  HostObject* tuning_object;
  HostObject* tuning_instance;
  HostObject* burnin_object;
  HostObject* burnin_instance;
  HostObject* sampling_object;
  HostObject* sampling_instance;
  char* sample_data;             // kInstanceNameBufferSize bytes: the name of the sample's data
  // The sample's parameter columns between Iteration and LogLike; null:
  // one per parameter, in order.
  SampleColumnLayout* sample_layout;
  double phase_cell;
};

struct RwmAcceptance {
  int32_t accepted;
  int32_t in_band;
  int32_t kept_count;
  int32_t rejected;
  double accept_rate;
  double current_log_post;
  double iteration;
  double* kept_sum;              // d + 1
  double* saved_point;           // d + 1
  double band_low;
  double band_high;
  double phase;
  // The progress of the whole run: steps taken, and those it takes in all
  // (tuning counted at its most until it ends).
  double steps_done;
  double steps_planned;
  ProgressClock clock;
};

struct RwmStepContext {
  RwmControl* control;
  RwmAcceptance* acceptance;
  const double* factor;          // packed lower Cholesky factor of the proposal covariance
  double* normal_work;           // d
};

struct RwmTuningState {
  int32_t n_parms;
  int32_t phase_size;
  double* factor;
  double* proposal_cov;
  double* backup_cov;
  double* diag_scale;
  double* phase_mean;
  double* scatter;
  double update_weight;
  double* phase_draws;           // phase_size x d
  const double* start_cov;
  double singular_tolerance;
};

// Engine statuses: 0, 1 or 4 (warnings) let a run go on; above 4 ends it.
enum RwmStatus : int32_t {
  kRwmSuccess = 0,
  kRwmWarning = 4,
  kRwmStartFailed = 1001,
  kRwmSetupFailed = 1012,
  kRwmNoMemory = 1016,
  kRwmBadSetting = 3000,
};

int32_t run_random_walk_metropolis(RwmControl* control);

// The parts of the run, each also used on its own by the tests.
int32_t prepare_metropolis_proposal(RwmTuningState* tuning);
int32_t tune_metropolis_scale(RwmControl* control);
int32_t update_proposal_covariance(RwmTuningState* tuning);
int32_t take_metropolis_step(RwmStepContext* step);
int32_t run_metropolis_sampling(RwmControl* control);
