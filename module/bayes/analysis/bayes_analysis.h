// The parts of the Bayesian Cox and piecewise-exponential analysis of one
// BY group, as the driver (bayes_driver.cpp) calls them. The parameter
// vector holds the K interval parameters of the piecewise model (none for
// the Cox model: hazards, or log hazards under LOGHAZARD), then the p model
// coefficients.
#pragma once

#include <cstdint>

#include "bayes/report/posterior_report.h"
#include "frontend/ground/bayes_settings.h"
#include "frontend/ground/procedure_state.h"
#include "mcmc/posterior_sample_reader.h"

// The coefficient prior of the group: flat, NORMAL(VAR=) or
// NORMAL(RELVAR=), the latter relative to the `count` coefficients'
// maximum-likelihood standard errors `sd`. Returns 0, or 1 when the group's
// analysis stops.
int32_t setup_coeff_prior(StepLedger* ledger, StepSettings* settings, const double* sd, int32_t count);
// What a model's coefficient prior covers: its coefficients and, when the
// INPUT= data set is also the baseline parameters' normal prior, the
// `baseline_count` baseline parameters ahead of them (0 otherwise).
struct CoeffPriorParameters {
  const ColumnNameRef* baseline_names;
  int32_t baseline_count;
  const ColumnNameRef* names;  // the coefficients'
  const char* estimated;       // '1' per coefficient the fit estimated; null: every one
  const double* sd;            // their maximum-likelihood standard errors (RELVAR=)
  int32_t count;
};
// A model's coefficient prior, NORMAL(INPUT=) among them: 0, or 1 when
// the group's analysis stops.
int32_t setup_model_coeff_prior(StepLedger* ledger, StepSettings* settings, DesignRoom* design,
                                const CoeffPriorParameters& parameters);
// The Cox and piecewise models' coefficient prior.
int32_t setup_cox_coeff_prior(ProcedureState* state);
// 1/variance, or the largest precision (6.703903961555868e153) for a
// variance at or below the square root of the smallest normal double.
double precision_of_variance(double variance);
// The hazard prior of the piecewise model: 0, or 1 after a message.
int32_t setup_hazard_prior(ProcedureState* state);

// The normal prior of the spline parameters (PRIOR=NORMAL of SPLINE) or of
// the log hazards: VAR=, RELVAR= (relative to `sd`, the baseline
// parameters' standard errors) and INPUT=. Returns 0, or 1 when the
// group's analysis stops.
int32_t setup_normal_hazard_prior(ProcedureState* state);
// Minus the log density, without constants, of the normal hazard prior at
// the k baseline parameters `g` (0 without a prior, or for a prior that is
// not normal); the covariance forms read `factor`, the packed lower
// Cholesky factor of the prior covariance, and use `work` (k doubles).
double normal_hazard_penalty(const HazardPriorSpec* prior, const double* g, int32_t k, const double* factor,
                             double* work);
// The spline parameters' prior table (none when the coefficient prior is
// a joint prior over them too).
void describe_spline_prior(StepSettings* settings, OutputSetup* output);
// The priors' penalties, minus their log densities without constants: the
// coefficient prior's at the `count` coefficients `b` (the Zellner prior's
// at its current Tau; a joint prior's is the whole vector's, in the log
// posterior), the hazard prior's at the whole parameter vector.
double coefficient_prior_penalty(const BayesSettings* bayes, const double* b, int32_t count);
// Whether the coefficient prior is one joint prior over the baseline
// parameters and the coefficients, and its penalty at the whole vector
// `x` of `n` parameters.
bool joint_coefficient_prior(const CoeffPriorSpec& prior);
double joint_prior_penalty(const BayesSettings* bayes, const double* x, int32_t n);
double hazard_prior_penalty(const BayesSettings* bayes, const double* parameters);
// Adds the hazard prior's penalty's derivatives at the K interval
// parameters `x` to `g` (the posterior-mode search's gradient).
void add_hazard_prior_gradient(const BayesSettings* bayes, const double* x, double* g);
// log L - penalties at the whole parameter vector; leaves log L in the
// state's `log_likelihood`. A hazard below 1e-10 is no point of the
// posterior: the missing value, and the likelihood is not evaluated.
double evaluate_log_posterior_at(ProcedureState* state, double* parameters);
// The same from the log L that the fit's `log_likelihood` holds for
// `parameters`; and whether every hazard of `parameters` is a point of the
// posterior.
double log_posterior_from_likelihood(const StepSettings* settings, const PreparedData* data, const FitState* fit,
                                     const double* parameters);
bool hazards_in_support(const BayesSettings* bayes, const double* parameters);
// Replaces the leading n x n block of a packed covariance by its lower
// Cholesky factor: 0, or 1 after message 405/531 naming `input` when a
// pivot falls below SINGULAR=.
int32_t check_prior_covariance(ProcedureState* state, double* cov, int32_t n, const BayesDataSet* input);
// Factors every covariance prior of the group before the samplers draw.
int32_t factor_prior_covariances(ProcedureState* state);

// The Zellner prior: q = b'X'X b over the p coefficients; Tau's draw from
// its full conditional given the coefficients before `tau_slot` (its
// place in the parameter vector, which receives it, as does the prior's
// current Tau); the terms of Tau's density that a kept draw's LogPost
// gains; the prior's factoid.
double zellner_quadratic(const ZellnerPriorSpec* zellner, const double* b, int32_t p);
// The parameters the Gibbs sampler draws coordinate by coordinate (and
// the extra chains disperse): all but a random Tau, which comes last.
int32_t coordinate_parameters(const BayesSettings* bayes);
void draw_zellner_tau(StepSettings* settings, PreparedData* data, FitState* fit, double* tau_slot);
double zellner_log_post_terms(const StepSettings* settings, const PreparedData* data, const FitState* fit);
void describe_zellner_prior(ProcedureState* state);

// Moves `mle` and `sd` to the centre and spread of the normal
// approximation of each parameter's posterior.
void approximate_posterior_normal(BayesSettings* bayes);

// Tables of the set-up (printing only). The Mle table of `count` rows: a
// parameter whose mask is not '1' shows DF 0 and missing limits; a fit
// status of 1 or 2 (the MODEL fit's iteration limit or lack of
// improvement) gives the table its footnote. The first `interval_rows`
// rows are interval parameters: on the hazard scale their lower limits
// stop at 0, and an interval without events (mask '2') shows the estimate
// 0, or a missing one on the log-hazard scale.
struct MleRows {
  const ColumnNameRef* names;
  const double* estimates;
  const double* sd;
  const char* mask;
  int32_t count;
  int32_t ml_status;  // BayesSettings::ml_status of the fit
  int32_t interval_rows;
};
void print_mle_rows(StepSettings* settings, OutputSetup* output, const MleRows& rows);
// The Cox and piecewise models': the interval parameters, then the
// coefficients of the BAYES record.
void print_mle_table(StepSettings* settings, PreparedData* data, OutputSetup* output);
void print_interval_table(StepSettings* settings, OutputSetup* output);
// The coefficient prior's table, one row per parameter named (a joint
// prior's names the interval parameters too).
void describe_coeff_prior(ProcedureState* state, const ColumnNameRef* names, int32_t count);
void describe_hazard_prior(ProcedureState* state);
void define_initial_values_object(StepSettings* settings, OutputSetup* output);
// Publishes the InitialValues rows: one per chain, from `starts` (chains x
// n_parms, the first chain's Seed given).
void publish_initial_values(StepSettings* settings, OutputSetup* output, const double* starts, int32_t chains,
                            double first_seed);
void write_bayes_fit_statistics(ProcedureState* state);

// The samplers: 0 when the sample was drawn, 1 when the group's analysis
// stops (a message was written and the completion code raised). The
// Metropolis road takes the model's log posterior at the whole parameter
// vector (n_parms values), which leaves log L in `log_likelihood` and is
// missing where the model cannot be evaluated, and the count of the
// model's baseline parameters ahead of its coefficients in that vector.
using ModelLogPosteriorFn = double (*)(ProcedureState* state, double* parameters);
int32_t run_gibbs_sampler(ProcedureState* state, double* start_table);
int32_t start_metropolis_chains(ProcedureState* state, ModelLogPosteriorFn log_posterior, int32_t baseline_count);

// The starts of the dispersed extra chains: chain c of `count` at
// centre + k_c spread for the sampled parameters (k = -3, 3, -4, 4, ... up
// to ten chains; uniform within +-8 spreads beyond); the others keep what
// `start` holds. Hazards are dispersed on the log scale.
void disperse_chain_start(const BayesSettings* bayes, const double* centre, const double* spread, int32_t chain,
                          int32_t count, double* start);

// Whether the samplers draw parameter j: an interval parameter unless the
// fit found it not estimable (an interval without events is drawn from
// what its prior says), a coefficient only when the fit estimated it.
inline bool parameter_sampled(const BayesSettings* bayes, int32_t j) {
  return j < bayes->interval_count ? bayes->parm_mask[j] != '0' : bayes->parm_mask[j] == '1';
}
// The hazard scale's interval parameters between the log scale the normal
// approximation and the dispersed starts work on and the hazards sampled.
void hazards_to_log_scale(const BayesSettings* bayes, double* parameters);
void hazards_from_log_scale(const BayesSettings* bayes, double* parameters);

// The stream of the step's samplers, made from SEED= at first use; and the
// stream made again from a chain's own seed (truncated to an integer).
RandomStream* bayes_stream(StepSettings* settings);
void reseed_stream(StepSettings* settings, double seed);

// The PosteriorSample object's instance, which the samplers fill with the
// kept draws: opened (the host keeps its rows as data and names them in
// `posterior_data`), and closed once the rows are emitted.
HostObject* open_posterior_sample_instance(StepSettings* settings, OutputSetup* output);
void close_posterior_sample_instance(StepSettings* settings, OutputSetup* output, HostObject* instance);
// Reads the drawn sample back and copies it into OUTPOST= when one is
// given.
void publish_posterior_data(ProcedureState* state);
// Where the reporting finds the kept draws of the BAYES record's sample,
// and the tables and plots of the posterior after DIC and pD (printing
// only).
PosteriorSampleSource posterior_source(const BayesSettings* bayes);
void report_posterior(ProcedureState* state);
// Where a draw of the published sample holds the Cox model's coefficients;
// false when the group's arrays could not be had.
bool coefficient_draws(StepLedger* ledger, StepSettings* settings, PreparedData* data, PosteriorCoefficients* where);

// What a Bayesian model keeps in memory beside its sampler: the kept draws
// of `parameters` values each, held `sample_copies` times at once (the
// host's sample, and a copy the model reads them through), and the packed
// covariance of `covariance_order` parameters.
struct PosteriorMemory {
  double parameters;
  double sample_copies;
  double covariance_order;
};
// Before any of it is allocated: whether the kept draws of NMC= and THIN=
// (every chain's under ALLCHAINS, a further copy for the diagnostic plots),
// the summary's work on one parameter's draws and the covariance fit in
// what one data set may take; false after message 405/9620, which names
// the need and that limit. The sizes are computed in doubles, so that no
// count can wrap.
bool posterior_memory_fits(StepSettings* settings, const PosteriorMemory& memory);
