// The parts of the Bayesian shared-frailty analysis of one BY group (BAYES
// with a RANDOM statement), as its driver (frailty_driver.cpp) calls them.
//
// The parameter vector is the p fixed effects (the design columns the
// frailty fit kept: `fixed_subset` of the RandomEffectSpec, or every
// column), the q frailties (the random effects on the log scale, one per
// level of the RANDOM variable that has records, in level order) and the
// frailty variance theta: G = p + q + 1 parameters, theta last. The host's
// block sampler (interface/block_sampler.h) draws them: block 0 the
// coefficients and frailties through the log joint density, block 1 theta
// through its log conditional density or its conditional draw. The
// group's records are held in the host's recorder for the run
// (dataprep/held_risk_sets.h), and the likelihood members of
// frailty_loglik.cpp read them there.
#pragma once

#include <cstdint>

#include "bayes/report/posterior_report.h"
#include "block_sampler.h"
#include "dataprep/held_risk_sets.h"
#include "design/description/design_copies.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/procedure_state.h"
#include "posterior_statistics.h"
#include "record_store.h"

struct McmcSummary;

// ---- The posterior statistics' chain-summary routine
// (frailty_chain_summary.cpp), which the host's posterior statistics call
// for each included column; its context is a FrailtyChainSummaries, whose
// library record the caller releases once the statistics are read.
struct FrailtyChainSummaries {
  StepSettings* settings;
  InferenceResults* inference;
  OutputSetup* output;
  McmcSummary* summary;  // made at the first column
  int32_t draws;         // the draws it is sized for
};
int32_t summarize_frailty_chain(void* context, const double* draws, int64_t count, const ChainSummaryRequest* request,
                                ParameterSummary* out);
void release_frailty_chain_summaries(FrailtyChainSummaries* summaries);

// What one run of the analysis holds while it lasts: the sampler and its
// control block, the recorder and the held records, the parameter names
// in the two forms their readers take, the initial values. The driver
// keeps it on its frame and points the state's `frailty_sampler_run` at it
// for the run, so that an end of the step halfway lets the host objects go
// (end_frailty_sampler_run).
struct FrailtySamplerRun {
  SamplerControl control;
  SamplerBlock blocks[2];
  SamplerResult result;
  SamplerExtension* sampler_extension;
  SamplerInstance* sampler;
  ObservationAccess access;
  // The posterior statistics over the sampler's draws while the tables are
  // written, and their chain summaries.
  StatisticsExtension* statistics_extension;
  SummaryInstance* statistics;
  FrailtyChainSummaries chain_summaries;
  int32_t p;
  int32_t q;
  int32_t g;
  ParameterNameEntry* names;     // G (group pool): the sampler's
  ColumnNameRef* name_refs;      // G (group pool): the tables'
  double* initial_values;        // G (group pool)
  // The value of the published sample's columns of parameters the group
  // does not have (under BY groups).
  double absent_value;
  // An INPUT= prior covariance as read, while the prior holds its factor
  // for the run; null for the other priors.
  double* prior_covariance;
};

// ---- The host's extensions (frailty_host_extensions.cpp). The run's
// sampler, and its recorder with the held records' two sets: each that
// cannot be had ends the step (1012, or 120 for a failed call, after a
// message), the host objects made so far let go by
// end_frailty_sampler_run, which the step's termination handler calls too.
void start_frailty_sampler(BayesRun* bayes_run, FrailtySamplerRun* run);
void start_frailty_recorder(FrailtySamplerRun* run);
// Lets the recorder and its sets go and clears the state's
// `observation_access`: the held records are read no more.
void end_held_records(BayesRun* bayes_run, FrailtySamplerRun* run);
// The host's posterior statistics over the sampler's output, with the
// chain-summary routine below; let go again by end_frailty_statistics.
void start_frailty_statistics(StepSettings* settings, InferenceResults* inference, OutputSetup* output,
                              FrailtySamplerRun* run);
void end_frailty_statistics(FrailtySamplerRun* run);
// Lets the host objects of a Bayesian frailty analysis go (its sampler and
// recorder); nothing when none is running.
void end_frailty_sampler_run(BayesRun* bayes_run);
// A record set of `count` records of `bytes` bytes, or null when the host
// cannot hold it (a message was written, the completion code raised to
// 116).
RecordSet* define_held_record_set(StepLedger* ledger, FrailtySamplerRun* run, int64_t bytes, int64_t count);

// ---- The held records (frailty_records.cpp): the group's risk-set
// records and tied-group entries copied into the recorder and registered
// in the state. 0, or 1 when the group's analysis stops (a message was
// written and the completion code raised).
int32_t hold_frailty_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                             BayesRun* bayes_run, FrailtySamplerRun* run);

// ---- The log partial likelihood (frailty_loglik.cpp): installs in
// `loglik_random_bayes` the member for the step's TIES= method and record
// layout.
void select_bayes_frailty_loglik(ProcedureState* state);

// ---- The control block (frailty_sampler_control.cpp): names, counts,
// blocks, bounds and settings of the run. 0, or 1 when memory for the
// names could not be had.
int32_t fill_frailty_sampler_control(ProcedureState* state, FrailtySamplerRun* run);

// ---- The coefficient prior (frailty_coeff_prior.cpp) over the run's p
// coefficients, RELVAR= relative to the frailty fit's standard errors,
// NORMAL(INPUT=) read by the coefficients' names: 0 ready, 1 the group's
// analysis stops.
int32_t setup_frailty_coeff_prior(ProcedureState* state, FrailtySamplerRun* run);

// ---- The sampler's callbacks (frailty_callbacks.cpp).
// The log posterior, up to a constant, at x = (beta, w, theta); it writes
// x[G] = l + f, the log partial likelihood and the frailties' log density.
double evaluate_frailty_log_joint(double* x, SamplerControl* control);
// theta's log conditional density at the control's state vector (the
// first argument is not read): f + the dispersion prior's log density.
double evaluate_gamma_dispersion_logcond(double* unused, SamplerControl* control);
// theta drawn from its inverse-gamma conditional (lognormal frailties,
// improper or IGAMMA prior) into out[0]; returns 0.
double draw_lognormal_dispersion(double* out, SamplerControl* control);
// The frailties' log density f at q frailties w and variance theta, and
// the dispersion prior's log density at theta (both without constants).
double frailty_log_density(int32_t distribution, const double* w, int32_t q, double theta);
double dispersion_prior_log_density(const DispersionPriorSpec* prior, double theta);

// ---- The tables of the set-up and the fit (frailty_setup_tables.cpp),
// printing only.
void print_frailty_mle_table(StepSettings* settings, OutputSetup* output, const FrailtySamplerRun* run);
void describe_dispersion_prior(StepSettings* settings, OutputSetup* output);
void print_frailty_initial_values(OutputSetup* output, const FrailtySamplerRun* run);

// ---- The posterior sample (frailty_posterior_sample.cpp): the sampler's
// kept draws copied into the PosteriorSample data object, read back into
// OUTPOST= when one is given. Under BY groups its coefficient and frailty
// columns are those of the step (every design column of the model over
// the input, every level of the RANDOM variable), a parameter the group
// does not have missing in every row, so that each group's draws reach
// OUTPOST= under the same columns; `sample_columns` of the BayesSettings
// says where each parameter is. False when the sampler kept no draws.
bool define_frailty_posterior_sample(ProcedureState* state, FrailtySamplerRun* run);


// ---- The posterior reporting (frailty_posterior_statistics.cpp,
// frailty_driver.cpp). The group's frailty (from 0) of the RANDOM
// variable's level `level` over the step's input (the group's own levels
// without BY groups), found by the level's text; -1 when it has none.
int32_t frailty_of_step_level(const RandomEffectSpec* random, int32_t level);
// The parameters the tables and plots show ('1'): the coefficients, Theta
// and the frailties SOLUTION names; null when the marks cannot be had.
char* frailty_reported_parameters(StepLedger* ledger, StepSettings* settings, const FrailtySamplerRun* run);
// Where the shared report finds the run's published draws.
PosteriorSampleSource frailty_sample_source(const StepSettings* settings, const FrailtySamplerRun* run,
                                            const char* mask);
// The posterior tables of STATISTICS= and DIAGNOSTICS=, from the host's
// posterior statistics over the sampler's draws.
void write_frailty_posterior_statistics(ProcedureState* state, FrailtySamplerRun* run, const char* mask);
