// The parts of the Bayesian Cox analysis of one BY group, as the driver
// (bayes_driver.cpp) calls them. The parameter vector holds the K interval
// parameters of the piecewise model (none for the Cox model), then the p
// model coefficients.
#pragma once

#include <cstdint>

#include "frontend/bayes_settings.h"
#include "frontend/procedure_state.h"

// The coefficient prior of the group: flat, NORMAL(VAR=) or
// NORMAL(RELVAR=). Returns 0, or 1 when the group's analysis stops.
int32_t setup_cox_coeff_prior(ProcedureState* state);
// The same over `count` coefficients, coefficient k being design column
// `columns`[k] (k itself when null), whose maximum-likelihood variances
// RELVAR= reads from the state's `covariance`.
int32_t setup_coeff_prior_over(ProcedureState* state, int32_t count, const int32_t* columns);
// The prior's penalty: minus its log density, without constants, at the
// `count` coefficients.
double coefficient_prior_penalty(const BayesSettings* bayes, const double* coefficients, int32_t count);
// log L - penalty at the whole parameter vector; leaves log L in the
// state's `log_likelihood`.
double evaluate_log_posterior_at(ProcedureState* state, double* parameters);

// Moves `mle` and `sd` to the centre and spread of the normal
// approximation of each parameter's posterior.
void approximate_posterior_normal(BayesSettings* bayes);

// Tables of the set-up (printing only).
void print_mle_table(ProcedureState* state);
// The CoeffPrior table of the first `count` parameters of `parm_names`.
void describe_coeff_prior(ProcedureState* state, int32_t count);
void define_initial_values_object(ProcedureState* state);
// Publishes the InitialValues rows: one per chain, from `starts` (chains x
// n_parms, the first chain's Seed given).
void publish_initial_values(ProcedureState* state, const double* starts, int32_t chains, double first_seed);
void write_bayes_fit_statistics(ProcedureState* state);

// The samplers: 0 when the sample was drawn, 1 when the group's analysis
// stops (a message was written and the completion code raised).
int32_t run_gibbs_sampler(ProcedureState* state, double* start_table);
int32_t start_metropolis_chains(ProcedureState* state);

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
