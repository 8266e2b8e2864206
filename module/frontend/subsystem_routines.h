// The routines of the step's other subsystems that the step driver and the
// statement walk call, by the names and signatures those subsystems give
// them.
//
// The subsystems above the front end (data preparation, fitting, the
// evaluators, inference, survival estimates, the extended models and the
// Bayesian analyses) take the ProcedureState from the front end, so the
// front end never includes their headers: their routines that it calls are
// declared here, and the source that defines each one includes this header
// so that the definition is checked against the declaration.
#pragma once

#include <cstdint>

#include "design/hypotheses/effect_hierarchy.h"
#include "frontend/ground/procedure_state.h"

struct RocModelNode;
struct RocModelAccess;
struct PostfitModelAccess;
struct PostfitMcmcSummary;
struct PostfitDataSums;

// Front-end statements whose handlers come with the RANDOM, BAYES, OUTPUT
// and BASELINE work. The RANDOM statement is processed from within the MODEL
// statement, once the model's design is levelized.
void process_random_statement(ProcedureState* state);
int32_t process_output_baseline(ProcedureState* state, StatementNode* node, int32_t statement_code,
                                StatisticRequest** statistics);
// The BASELINE statement's part of process_output_baseline.
int32_t process_baseline_statement(ProcedureState* state, StatementNode* node, StatisticRequest** statistics);
void apply_bayes_options(ProcedureState* state, StatementNode* node);
// Without programming statements: every numeric model variable of the
// design must be a variable of the input data set.
void check_model_variables_in_data(ProcedureState* state);

// Output set-up and data summaries.
void setup_output(ProcedureState* state);
void print_data_summaries(ProcedureState* state);
void print_descriptive_statistics(ProcedureState* state);
void store_fit_for_postfit(ProcedureState* state);

// The BASELINE statement's output data sets and its COVARIATES= binding.
int32_t define_baseline_data_set(ProcedureState* state);
int32_t define_bayes_baseline_sample_data_set(ProcedureState* state);
int32_t define_survival_difference_data_set(ProcedureState* state);
int32_t bind_baseline_covariate_columns(ProcedureState* state);

// The censoring-weight tables (EVENTCODE=): installs the builder of the
// stratum's censoring times that the input's time form needs.
void install_event_time_hook(ProcedureState* state);

// The evaluator selectors: each puts the member of the step's TIES= method
// into its slot of the state (loglik_value, loglik_subset, loglik_random).
void select_loglik_value(ProcedureState* state);
// The value-only member of the TIES method and data layout (FIRTH's when
// `with_firth` and the step asks for it); null for an unknown TIES.
LoglikValueFn loglik_value_member(const ProcedureState* state, bool with_firth);
// The samplers' value-only evaluator, in the BAYES record.
void select_loglik_value_bayes(ProcedureState* state);
void select_loglik_subset(ProcedureState* state);
void select_loglik_random(ProcedureState* state);

// The BAYES statement's input data sets and data objects: 0 bound, 1 after
// a failure it has reported.
int32_t bind_bayes_inputs(ProcedureState* state);

// Data preparation: 0 when the group is ready, a positive code when it is
// to be skipped.
int32_t prepare_by_group(ProcedureState* state);

// Fitting: the fit status, 0 when converged.
void check_start_singularity(ProcedureState* state);
// The blocked per-observation file of a BY group. Opening sets the row
// layout for the group's parameters, sizes the page for the largest stratum
// and opens the file; a file that cannot be opened, or whose page cannot
// hold one row, ends the step with 1020 after message 405/718. Closing
// clears the record.
void open_blocked_file(ProcedureState* state);
void close_blocked_file(ProcedureState* state);
int32_t fit_and_select(ProcedureState* state, LoglikNewtonFn evaluator, LoglikNewtonFn unused, int32_t mode);
void evaluate_breslow_newton(ProcedureState* state, double* coefficients);
void evaluate_breslow_newton_td(ProcedureState* state, double* coefficients);
void evaluate_efron_newton(ProcedureState* state, double* coefficients);
void evaluate_efron_newton_td(ProcedureState* state, double* coefficients);
void evaluate_discrete_newton(ProcedureState* state, double* coefficients);
void evaluate_discrete_newton_td(ProcedureState* state, double* coefficients);
void evaluate_exact_newton(ProcedureState* state, double* coefficients);
void evaluate_exact_newton_td(ProcedureState* state, double* coefficients);
// The piecewise-exponential model's profile likelihood, with one time per
// record or with entry times alike.
void evaluate_piecewise_newton(ProcedureState* state, double* coefficients);

// Competing risks and frailty. The likelihood's work for the BY group,
// after its strata are prepared: 0, or 116 after a message.
int32_t allocate_competing_risks_work(ProcedureState* state);
void compute_competing_risks_loglik(ProcedureState* state, double* coefficients);
int32_t fit_frailty_model(ProcedureState* state);

// Post-fit inference.
void compile_test_statement(ProcedureState* state);
void compute_explained_variation(ProcedureState* state);
void test_ph_residuals(ProcedureState* state);
void print_test_statements(ProcedureState* state);
void run_contrast_statements(ProcedureState* state);
void write_outest_rows(ProcedureState* state);
// Under BAYES, the OUTEST= rows of the maximum-likelihood estimates the
// analysis starts from: the BAYES record's interval parameters and
// coefficients (`mle`, `parm_mask`) and, with COVOUT, their covariance
// `covariance` (packed over them).
void write_outest_bayes_mle(ProcedureState* state, const double* covariance);
void run_assess(ProcedureState* state);
void fit_roc_model(ProcedureState* state, RocModelNode* node, int32_t ordinal);
// What the ROC bridge reads of the model, the fit and the observations.
RocModelAccess* make_roc_model_access(ProcedureState* state);
PostfitModelAccess* make_postfit_model_access(ProcedureState* state);
// The summaries of posterior draws that the post-fit store of a Bayesian
// fit offers the post-fitting bridge (a step record).
PostfitMcmcSummary* make_postfit_mcmc_summary(ProcedureState* state);
// The BY group's post-fit data sums (postfit_data_sums.h), from its pool;
// null after a message when an array could not be had (the group ends
// with 116).
PostfitDataSums* make_postfit_data_sums(ProcedureState* state);

// Bayesian analyses: the Cox and piecewise-exponential models share one
// driver; the posterior mode of the Zellner prior centres its Gibbs sampler
// (bayes/models/postmode/posterior_mode.h).
void run_bayes_cox_analysis(ProcedureState* state);
// The post-fit store's posterior row routine (PostfitPosteriorRowsFn) over
// the group's published sample, and the release of its reader when the
// bridge stopped before the last draw.
int64_t read_posterior_rows_for_postfit(void* state, int64_t restart, double* row);
void release_posterior_rows_for_postfit(ProcedureState* state);
int32_t prepare_posterior_mode(ProcedureState* state);
void run_bayes_frailty_analysis(ProcedureState* state);
// Lets the host objects of a Bayesian frailty analysis go (its sampler and
// recorder); nothing when none is running.
void end_frailty_sampler_run(ProcedureState* state);
void run_bayes_spline_analysis(ProcedureState* state);

// Survival estimates and observation statistics.
void run_output_baseline(ProcedureState* state, int32_t fit_status);
void write_out_data_set(ProcedureState* state);
void write_out_data_set_missing(ProcedureState* state);
void run_baseline_cif(ProcedureState* state);
void compute_observation_statistics_cr(ProcedureState* state, int32_t fit_status);
