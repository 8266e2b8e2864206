// The walk over the piecewise-exponential model's records that every
// piecewise evaluator shares. A record i (weight w_i = FREQ x WEIGHT,
// linear predictor eta_i = OFFSET + b'x_i, a_i = w_i exp(eta_i)) is at risk
// in interval j for the time t_ij between the larger of its entry time and
// the interval's start L_j and the smaller of its exit time and the next
// start. The walk gives, interval by interval from the last down, the
// exposure moments
//   E0_j = sum_i a_i t_ij,   E1_j = sum_i a_i t_ij x_i,
//   E2_j = sum_i a_i t_ij x_i x_i'     (packed lower triangle),
// laid out as one block [E2, E1, E0] of (p+1)(p+2)/2 doubles (with order
// 0 only E0 is formed), and over the event records the sums
//   sum w_i eta_i  and  sum w_i x_i.
//
// Records come in descending exit time (dataprep/interval_hazard_pass.cpp).
// With one time per record the walk is one pass: the records of interval j
// are the next `count` records, each at risk from L_j to its time, and
// every record of a later interval is at risk for the whole width W_j, so
// a running block S of the later records' moments gives the interval's
// block as B = W_j S + sum over its records of (t_i - L_j) R_i, with
// R_i = a_i (x_i x_i', x_i, 1). With entry times each interval takes a pass
// over the records that end after its start (min(exit, U) - max(entry,
// L_j), U the interval's end), and the events one more.
#pragma once

#include <cstdint>

struct ProcedureState;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;
struct BayesRun;

// The moments formed: E0 only, or E0, E1 and E2.
enum ExposureOrder : int32_t {
  kExposureOnly = 0,
  kExposureMoments = 2,
};

struct PiecewiseWalk {
  const double* coefficients;  // p; null: eta is the OFFSET alone
  int32_t order;               // ExposureOrder
  // Out: over the event records.
  double event_eta_sum;
  double* event_row_sum;  // p doubles (order kExposureMoments), added to
};

// Called for each interval j, from the last down, with its moment block
// (valid until the next call).
using IntervalVisitor = void (*)(void* user, int32_t j, const double* block);

void walk_interval_exposures(StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit,
                             BayesRun* bayes_run, PiecewiseWalk* walk, IntervalVisitor visit, void* user);
