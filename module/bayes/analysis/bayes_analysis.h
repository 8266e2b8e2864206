// The parts of the Bayesian Cox analysis of one BY group, as the driver
// (bayes_driver.cpp) calls them. The parameter vector holds the K interval
// parameters of the piecewise model (none for the Cox model), then the p
// model coefficients.
#pragma once

#include <cstdint>

#include "bayes/report/posterior_report.h"
#include "frontend/bayes_settings.h"
#include "frontend/procedure_state.h"
#include "mcmc/posterior_sample_reader.h"

// The coefficient prior of the group: flat, NORMAL(VAR=) or
// NORMAL(RELVAR=), the latter relative to the `count` coefficients'
// maximum-likelihood standard errors `sd`. Returns 0, or 1 when the group's
// analysis stops.
int32_t setup_coeff_prior(ProcedureState* state, const double* sd, int32_t count);
int32_t setup_cox_coeff_prior(ProcedureState* state);
// 1/variance, or the largest precision (6.703903961555868e153) for a
// variance at or below the square root of the smallest normal double.
double precision_of_variance(double variance);

// The spline parameters' normal prior (PRIOR=NORMAL of SPLINE): VAR= and
// RELVAR= (relative to `sd`, the spline parameters' standard errors).
// Returns 0, or 1 when the group's analysis stops.
int32_t setup_normal_hazard_prior(ProcedureState* state);
// Minus the log density, without constants, of the normal hazard prior at
// the k baseline parameters `g` (0 without a prior, or for a prior that is
// not normal); the covariance forms read `factor`, the packed lower
// Cholesky factor of the prior covariance, and use `work` (k doubles).
double normal_hazard_penalty(const HazardPriorSpec* prior, const double* g, int32_t k, const double* factor,
                             double* work);
// The spline parameters' prior table: its object, then its rows.
void write_hazard_prior_rows(ProcedureState* state);
void describe_loghaz_prior(ProcedureState* state);
// The prior's penalty: minus its log density, without constants, at the
// `count` coefficients (the Zellner prior's at its current Tau).
double coefficient_prior_penalty(const BayesSettings* bayes, const double* coefficients, int32_t count);
// log L - penalty at the whole parameter vector; leaves log L in the
// state's `log_likelihood`.
double evaluate_log_posterior_at(ProcedureState* state, double* parameters);

// The Zellner prior: q = b'X'X b over the p coefficients; Tau's draw from
// its full conditional given the coefficients before `tau_slot` (its
// place in the parameter vector, which receives it, as does the prior's
// current Tau); the terms of Tau's density that a kept draw's LogPost
// gains; the prior's factoid.
double zellner_quadratic(const ZellnerPriorSpec* zellner, const double* b, int32_t p);
// The parameters the Gibbs sampler draws coordinate by coordinate (and
// the extra chains disperse): all but a random Tau, which comes last.
int32_t coordinate_parameters(const BayesSettings* bayes);
void draw_zellner_tau(ProcedureState* state, double* tau_slot);
double zellner_log_post_terms(const ProcedureState* state);
void describe_zellner_prior(ProcedureState* state);

// Moves `mle` and `sd` to the centre and spread of the normal
// approximation of each parameter's posterior.
void approximate_posterior_normal(BayesSettings* bayes);

// Tables of the set-up (printing only). The Mle table of `count` rows: a
// parameter whose mask is not '1' shows DF 0 and missing limits; a fit
// status of 1 or 2 (the MODEL fit's iteration limit or lack of
// improvement) gives the table its footnote.
struct MleRows {
  const ColumnNameRef* names;
  const double* estimates;
  const double* sd;
  const char* mask;
  int32_t count;
  int32_t fit_status;
};
void print_mle_rows(ProcedureState* state, const MleRows& rows);
// The Cox model's: the coefficients of the BAYES record.
void print_mle_table(ProcedureState* state);
// The columns of a prior's description table: Parameter (`width`
// characters of the parameter text), then Prior ("Constant", from the 8
// characters of `prior_text`, which the rows' emission reads) for a uniform
// prior, or Mean and Precision (the first two doubles of the table row).
void add_prior_description_columns(BayesSettings* bayes, HostObject* table, int32_t width, bool uniform,
                                   char* prior_text);
// The coefficient prior's table, one row per coefficient named.
void describe_coeff_prior(ProcedureState* state, const ColumnNameRef* names, int32_t count);
void define_initial_values_object(ProcedureState* state);
// Publishes the InitialValues rows: one per chain, from `starts` (chains x
// n_parms, the first chain's Seed given).
void publish_initial_values(ProcedureState* state, const double* starts, int32_t chains, double first_seed);
void write_bayes_fit_statistics(ProcedureState* state);

// The samplers: 0 when the sample was drawn, 1 when the group's analysis
// stops (a message was written and the completion code raised). The
// Metropolis road takes the model's log posterior at the whole parameter
// vector (n_parms values), which leaves log L in `log_likelihood` and is
// missing where the model cannot be evaluated.
using ModelLogPosteriorFn = double (*)(ProcedureState* state, double* parameters);
int32_t run_gibbs_sampler(ProcedureState* state, double* start_table);
int32_t start_metropolis_chains(ProcedureState* state, ModelLogPosteriorFn log_posterior);

// The starts of the dispersed extra chains: chain c of `count` at
// mle + k_c sd for the estimated parameters (k = -3, 3, -4, 4, ... up to
// ten chains; uniform within +-8 sd beyond), 0 or the previous chain's
// value elsewhere as `others_zero` says.
void disperse_chain_start(const BayesSettings* bayes, int32_t chain, int32_t count, double* start, bool others_zero);

// The stream of the step's samplers, made from SEED= at first use.
RandomStream* bayes_stream(ProcedureState* state);

// The PosteriorSample object's instance, which the samplers fill with the
// kept draws: opened (the host keeps its rows as data and names them in
// `posterior_data`), and closed once the rows are emitted.
HostObject* open_posterior_sample_instance(ProcedureState* state);
void close_posterior_sample_instance(ProcedureState* state, HostObject* instance);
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
bool coefficient_draws(ProcedureState* state, PosteriorCoefficients* where);
