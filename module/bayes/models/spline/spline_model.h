// The spline-baseline model of the BAYES statement: a proportional-hazards
// model whose log cumulative baseline hazard is a restricted cubic spline of
// log time,
//   log H(t | x) = eta(t) = sum_j gamma_j v_j(log t) + x'beta,
// with hazard h(t | x) = (1/t) S'(log t) exp(eta(t)), S' = sum_j gamma_j
// d_j(log t) the slope of the spline (spline_basis.h gives v and d).
//
// The parameter vector: the n + 1 spline parameters of each stratum (n =
// `spline_count`), stratum after stratum, then one coefficient per kept
// design column. The records are those the knot pass wrote into the group's
// risk-record file (the timed layout: exit time, entry time with entry
// times, the event indicator, FREQ, WEIGHT, the design row uncentred), read
// stratum by stratum through the stratum reader, from memory when the
// group's records are held there.
#pragma once

#include <cstdint>

#include "dataprep/risk_set_records.h"
#include "frontend/ground/procedure_state.h"

struct OptimizerHandle;

struct SplineModel {
  RiskSetRecord layout;          // the records' layout (all design columns)
  char* param_status;            // 2 n_param + 2: '1' estimable, '0' not (the screening's sweep)
  int32_t n_gamma;               // spline parameters over all strata
  int32_t n_coef;                // regression coefficients: the kept design columns
  int32_t n_gamma_stratum;       // spline parameters (and knots) per stratum: spline_count + 1
  int32_t n_param;               // n_gamma + n_coef
  int32_t* kept_columns;         // design column of each kept coefficient, ascending
  int32_t* coef_columns;         // per kept coefficient, its design column among the step's
  double* estimate;              // n_param: the start, then the maximum-likelihood estimate
  double* std_error;             // n_param
  double* information;           // packed, order n_param + 1: the information bordered by the score
  double* score_row;             // the border: n_param scores (and the corner)
  double* work_design;           // n_param: the record's full design vector z
  double* work_slope;            // n_param + 1: the record's derivative basis F (n_gamma used)
  double* covariance;            // packed, order n_param: of the estimate (null when not had)
  double ml_log_likelihood;      // at the estimate
  int32_t optimizer_status;      // of the maximum-likelihood run
};

// log L at `point` (n_param values), with its score and observed
// information (minus the Hessian, packed) when asked for; the information
// only together with the score. Returns 0, or 1 when a guard stopped the
// evaluation: a log cumulative hazard above half the log of the largest
// double at an exit or entry time, or an event whose slope is not positive
// (below 2.812644285236322e-102). After 1 the outputs hold partial sums.
int32_t compute_spline_loglik(ProcedureState* state, const double* point, double* value, double* score,
                              double* information);

// The optimizer's callbacks: minus log L, its gradient and its Hessian at
// the handle's current point. 0, or -1 at a point where a guard fires.
int32_t evaluate_spline_objective(OptimizerHandle* handle);
int32_t evaluate_spline_gradient(OptimizerHandle* handle);
int32_t evaluate_spline_hessian(OptimizerHandle* handle);

// The model of the current BY group.
SplineModel* spline_model_of(const StepSettings* settings);
