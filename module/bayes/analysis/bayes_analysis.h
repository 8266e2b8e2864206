// The parts of the Bayesian Cox and piecewise-exponential analysis of one
// BY group, as the driver (bayes_driver.cpp) calls them. The parameter
// vector holds the K interval parameters of the piecewise model (none for
// the Cox model: hazards, or log hazards under LOGHAZARD), then the p model
// coefficients.
#pragma once

#include <cstdint>

#include "frontend/bayes_settings.h"
#include "frontend/procedure_state.h"

// The coefficient prior of the group: flat, NORMAL(VAR=), NORMAL(RELVAR=)
// or NORMAL(INPUT=). Returns 0, or 1 when the group's analysis stops.
int32_t setup_cox_coeff_prior(ProcedureState* state);
// The hazard prior of the piecewise model: 0, or 1 after a message.
int32_t setup_hazard_prior(ProcedureState* state);
// The priors' penalties, minus their log densities without constants, at
// the whole parameter vector.
double coefficient_prior_penalty(const BayesSettings* bayes, const double* parameters);
double hazard_prior_penalty(const BayesSettings* bayes, const double* parameters);
// log L - penalties at the whole parameter vector; leaves log L in the
// state's `log_likelihood`. A hazard below 1e-10 is no point of the
// posterior: the missing value, and the likelihood is not evaluated.
double evaluate_log_posterior_at(ProcedureState* state, double* parameters);
// Replaces the leading n x n block of a packed covariance by its lower
// Cholesky factor: 0, or 1 after message 405/531 naming `input` when a
// pivot falls below SINGULAR=.
int32_t check_prior_covariance(ProcedureState* state, double* cov, int32_t n, const BayesDataSet* input);
// Factors every covariance prior of the group before the samplers draw.
int32_t factor_prior_covariances(ProcedureState* state);

// Moves `mle` and `sd` to the centre and spread of the normal
// approximation of each parameter's posterior.
void approximate_posterior_normal(BayesSettings* bayes);

// Tables of the set-up (printing only).
void print_interval_table(ProcedureState* state);
void print_mle_table(ProcedureState* state);
void describe_coeff_prior(ProcedureState* state);
void describe_hazard_prior(ProcedureState* state);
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
RandomStream* bayes_stream(ProcedureState* state);
void reseed_stream(ProcedureState* state, double seed);

// Reads the drawn sample back and copies it into OUTPOST= when one is
// given.
void publish_posterior_data(ProcedureState* state);
