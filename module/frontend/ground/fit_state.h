// The maximum-likelihood fit of the group: the coefficients, likelihood and
// derivative blocks, the evaluator slots, the Newton-Raphson and selection
// work, the ties methods' work and the optimizer's handle. Filled by the
// fit, the likelihood evaluators and the selection (fit/, likelihood/,
// selection/, extmodels/).
#pragma once

#include "frontend/ground/procedure_state_types.h"

struct FrailtyRankTerms;

struct FitState {
  uint8_t firth_suspended;     // 1 while the null model is evaluated under FIRTH
  // After an EVENTCODE= fit: the model-based covariance, kept beside the
  // robust one in `covariance`, and whether the robust one failed its
  // positive-semidefinite check (then its limits are not formed).
  double* model_covariance;
  uint8_t cr_variance_unusable;
  CompetingRisksWork* competing_work;  // the likelihood's work (group pool)
  double* beta;                // current, previous and step coefficients (3p)
  double null_log_likelihood;
  double log_likelihood;
  double* derivative_block;    // bordered information and score, plus p diagonal
  double* null_derivative_block;
  LoglikValueFn loglik_value;
  LoglikNewtonFn loglik_newton;
  double global_score;         // chi-square
  int32_t global_score_df;     // also the fitted model's parameter count
  double global_score_p;
  char* sweep_status;          // 2p + 2 characters
  double* covariance;          // packed inverse information
  double* robust_covariance;   // packed robust covariance (group pool)
  // The Newton-Raphson fit's own work and results. The data preparation
  // allocates the arrays per BY group from the group pool (p = param_count,
  // W = p(p+1)/2); the fit allocates start_sweep_status, swept_index_list
  // and refit_eligibility itself.
  double* newton_work_block;      // W + 2p + 1: the copy of the bordered block the sweeps act on;
                                  // after a fit its swept block is the covariance
  char* start_sweep_status;       // p + 1: '1' for the pivots swept in the start block, the
                                  // parameters the fit estimates
  int32_t* swept_index_list;      // the indices marked '1' in start_sweep_status, ascending
  char* refit_eligibility;        // p + 1: the eligibility of a fit made again without the
                                  // parameters its estimates could not support
  int32_t swept_count;            // pivots swept by the final sweep of the fit
  // The general form of the estimable functions at the start vector (the
  // start-vector check, per BY group): the Type 3 rows and the
  // estimability of contrasts start from it.
  HypothesisRequest* hypothesis_request;
  double* risk_set_sums;          // W + p + 1: the evaluators' risk-set sums S2, S1, S0
  double* auxiliary_risk_sums;    // W + 2p + 1: the same sums over the open tied group (EFRON)
                                  // or weighted by one covariate (FIRTH)
  double* host_sweep_work;        // p + 1: work of the one-pivot sweeps
  // The threads that share a large stratum's evaluation (step pool, opened
  // at first use, closed at the step's end).
  FitWorkers* fit_workers;
  double* firth_info_derivative;  // W + p + 1 (FIRTH): the derivative of the information
                                  // (EXACT: the covariance of a tied group's risk set)
  double* firth_member_block;     // 2W + 2p + 1 (FIRTH): the derivative block of the FIRTH
  char* firth_member_status;      // p + 1: and its pivot marks, the members' own (value, subset)
  double* beta_with_offset;       // p + 1 with OFFSET=: 1.0 followed by the coefficients
  double null_loglik_unpenalized; // FIRTH: the null model's log likelihood before the penalty
  double exact_tolerance;         // accuracy of the EXACT method's quadrature
  uint8_t evaluation_failed;      // 1 once a likelihood evaluation of the BY group failed
  uint8_t risk_sum_warnings;      // the risk-sum precision warnings written in the step (risk_sum_warnings.cpp)
  char convergence_reason[256];   // the Reason column of ConvergenceStatus
  // Work of the fit made with the MODEL statement: the event sums and the
  // centring of the covariates (p + 1 doubles each), the Type 1 sequence,
  // the effect names of the fit's tables and the effect containment of the
  // selection (two lists per effect: those it contains, then those that
  // contain it).
  double* event_row_sum;
  double* centering_vector;
  Type1Work* type1_work;
  EffectList* containment;
  double* initial_vector;
  double* initial_values;       // MODEL INITIAL=, in parameter order (step pool), or null
  int32_t initial_value_count;
  int32_t fit_status;           // FitStatus of the group's fit
  IterationHistory* iteration_history;
  // Work of the fit, allocated per group (p parameters, W = p(p+1)/2).
  double* saved_null_block;    // with selection W + 2p + 1; else W + p + 1 (EXACT, ROC)
  double* score_work_block;    // with selection: W + p + 1, twice under STOPRES
  double* print_work;          // with selection and ITPRINT, COVB or CORRB: 3p
  SubsetWork* subset_work;     // SELECTION=SCORE
  int32_t step_count;
  // Tie work of the DISCRETE and EXACT evaluators and of OUTPUT and BASELINE.
  double* ties_work;
  double* ties_weights;  // DISCRETE: 2(T + 1), the log binomial coefficients of a record's FREQ copies, then a degree's
                         // term weights
  double* exact_values;
  double* exact_multiplicities;
  ProgressClock exact_clock;   // EXACT: started with the group's tie work; when a progress note is due
  int32_t exact_evaluations;   // EXACT: likelihood evaluations of the group so far
  SelectionStep* selection_steps[2];  // head and tail (group pool)
  SelectionStepWork* selection_step_work;  // the selection steps' work areas (group pool)
  char* param_status;
  char* effect_status;
  int32_t params_in_model;
  int32_t effects_in_model;
  SelectionWork* selection_work;
  int32_t model_bitmap_bytes;          // STEPWISE: one bit per model effect
  int32_t optimizer_live;      // -1 loaded, 1 used, 0 cleaned up
  OptimizerHandle* optimizer;
  StatementNode* nloptions_statement;  // the last NLOPTIONS statement
  ParameterSubset* parameter_subset;
  LoglikSubsetFn loglik_subset;
  LoglikRandomFn loglik_random;
  LoglikRandomFn loglik_random_bayes;
  EngineBridge* engine_bridge;
  FrailtyWork* frailty_work;
  // Set by the frailty fit while its evaluations are to give the frailties'
  // block in its low-rank form (likelihood/frailty_rank_terms.h).
  FrailtyRankTerms* frailty_rank_terms;
};
