// The score residuals of the observations the fit used: each observation's
// contribution to the score of the partial likelihood at the current
// coefficients, from the rows of the risk-set block file
// (fit/risk_set_block_rows.h), which must have been written at the same
// coefficients.
//
// For an observation i with centred row x_i, risk score r_i (FREQ and
// WEIGHT not in it), entry time e_i (-1e-12 without entry times, so that
// it is at risk at every event time) and event indicator delta_i:
//   other ties  L_i = delta_i (x_i - xbar(t_i))
//                     - sum over event times e_i < t <= t_i of
//                       r_i d(t) / S0(t) (x_i - xbar(t))
//   EFRON       each event time splits into m = the tied events' FREQ sum
//               steps j = 0..m-1 with f = j/m, the risk sums reduced by
//               the fraction f of the tied events' sums,
//                 D_j = S0 - f E0,  xbar_j = (S1 - f E1) / D_j,
//                 a_j = (d / m) / D_j;
//               an observation at risk adds -a_j r_i (x_i - xbar_j) per
//               step; one of the tied events adds instead
//               (x_i - xbar_j) / m - a_j r_i (1 - f) (x_i - xbar_j).
// Observations are judged by the rules of the data preparation
// (accept_observation), so exactly the observations the fit used get a
// residual.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "frontend/ground/risk_set_block_file.h"

// What one pass over the strata accumulates. With W' the WEIGHT value as
// rescaled under NORMALIZE and F the FREQ value:
//   score                 U += F W' L            (null: not wanted)
//   cross-product         B += F W'^2 L L'       (packed; without aggregation)
//   aggregation records   F W' L and the ID values to `at_risk_file`, one
//                         per observation, counted in `aggregation_count`
//   residual rows         to `scratch_file` when `keep_rows` (for the
//                         score-residual data set): the residual row of
//                         the data set (F W' L under aggregation, else L),
//                         the ID values, then the sequence number
struct ResidualTargets {
  double* cross_product;
  double* score;
  bool aggregate;
  bool keep_rows;
  int64_t aggregation_count;
};

// Bytes of one aggregation record (p residual values, then the ID values)
// and of one residual row (an aggregation record and the sequence number).
int32_t aggregation_record_bytes(const StepSettings* settings, const PreparedData* data);
int32_t residual_row_bytes(const StepSettings* settings, const PreparedData* data);

// Runs over every stratum with rows, reading the observation records of
// `sorted_obs_file` stratum by stratum.
void accumulate_score_residuals(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data,
                                FitState* fit, const RiskSetBlockFile* file, ResidualTargets* targets);
