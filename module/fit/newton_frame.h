// What the two Newton-Raphson loops share: the run's vectors, the start
// set-up, the iteration-history rows, the convergence criteria and the work
// after a fit.
#pragma once

#include <cstdint>

#include "fit/newton_raphson.h"
#include "frontend/ground/fit_work_records.h"
#include "frontend/statements/model_statement_parts.h"
#include "frontend/ground/procedure_state.h"

struct NewtonRun {
  ProcedureState* state;
  LoglikNewtonFn evaluator;
  const char* eligibility;
  int32_t p;
  bool subfit;
  double* beta;               // the current coefficients
  double* previous;           // the iterate before the last step
  double* step;               // the Newton step
  IterationHistory* history;  // null in a sub-fit and without ITPRINT
  const FitFollowUp* follow_up;
};

// Sets the run up. A fit rewinds the history, sweeps the start block for
// the global score test (the estimable parameters are those swept there),
// lists the swept parameters and sets the start point: the INITIAL values
// (out-of-model coefficients 0) evaluated, or beta = 0 as the caller left
// it evaluated. A sub-fit starts at beta = 0 with the null block and only
// sweeps it for the estimable parameters and their count.
NewtonRun begin_newton_run(ProcedureState* state, LoglikNewtonFn evaluator, const char* eligibility, int32_t subfit,
                           const FitFollowUp& follow_up);

// The global score test of the parameters marked eligible ('0' or '1') in
// a block the caller evaluated at beta = 0: the block is copied into
// `newton_work_block` and swept in index order with the SINGULAR= test;
// minus the corner is the statistic, the pivots swept (marked in `swept`)
// its degrees of freedom.
void compute_global_score(StepSettings* settings, PreparedData* data, FitState* fit, const char* eligibility,
                          char* swept);

// Copies the bordered matrix and the singularity scales of a derivative
// block.
void copy_bordered_block(double* to, const double* from, int32_t p);

// Writes the history row of an iteration (nothing without a history):
// the step label ("INITIAL", "NEWTON", "HALF(i)"; ignored by the ridging
// table), the ridge, the current log likelihood and coefficients.
void write_iteration_row(const NewtonRun& run, int32_t iteration, const char* label, double ridge);

// The convergence criteria are the `criteria` bits (ConvergenceCriterion);
// kNoCriterion: none passed.
inline constexpr int32_t kNoCriterion = 0;

// One iterate's test. At iteration 0 only GCONV is tested (it passes only
// when GCONV is in force, gconv being 0 otherwise); afterwards the criteria
// in force in the order ABSFCONV, GCONV, FCONV, XCONV.
struct ConvergenceTest {
  int32_t iteration;
  double loglik;           // at the current coefficients
  double previous_loglik;  // before the last step
  double gconv_loglik;     // the log likelihood that GCONV divides by
  double corner;           // of the swept block: minus the score statistic
  const char* swept;       // XCONV tests only the pivots marked '1' here; null: all
};
int32_t first_criterion_passed(const NewtonRun& run, const ConvergenceTest& test);

// The catalogue-405 messages by which a loop reports that it found no
// acceptable step: the ConvergenceStatus reason and the note.
struct FailureMessages {
  int32_t reason;
  int32_t note;
};

// The end of a sub-fit, `derivative_block` holding the block at its final
// coefficients: the information there is swept into `newton_work_block` on
// the pivots swept at the start, as after a fit; kNewtonRankLost when it
// supports fewer of them (the sub-model is then fitted again without them),
// else the result.
int32_t finish_newton_subfit(NewtonRun& run, int32_t result);

// The work after a fit, `derivative_block` holding the block at the final
// coefficients: the fit status (and code 4 when not converged), the
// covariance sweep into `newton_work_block`, the blocked risk-set file, the
// robust covariance (or the competing-risks work of the run's follow-up),
// the iteration history table (the follow-up's), ConvergenceStatus and the
// notes. Returns the result.
int32_t finish_newton_fit(NewtonRun& run, int32_t result, int32_t criterion, int32_t last_iteration,
                          const FailureMessages& failure);
