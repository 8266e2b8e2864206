// Direct-adjusted survival curves (BASELINE ... DIRADJ): for every stratum,
// and for every level of the GROUP= variable (once without one), the
// weighted average over all usable observations of the BY group of the
// fitted model's predicted survival curves, computed with the stratum's
// baseline hazard and with the level imposed on every observation
// (survival/direct_adjusted_point.h for a point and its standard error,
// survival/adjustment_rows.h for the rows). Each point goes to the
// BASELINE OUT= data set: time, survival, its standard error, the limits of
// the BASELINE CLTYPE=, log S and log(-log S); every other statistic is
// missing. With the survival-difference data set the points are kept as
// curve records and the differences of every pair of strata (no GROUP=) or
// of every pair of levels within each stratum are written
// (survival/survival_difference_rows.h).
//
// Each curve's own weight total W divides its own terms, so two curves
// whose usable rows differ are never scaled by the other's total.
#pragma once

#include <cstdint>

#include "frontend/procedure_state.h"

// One stratum's cumulated event-time records, ascending (the fields of
// survival/covariate_set_curves.h: 1 Lambda0, 2 t, 4 V0, 5.. Q).
struct StratumBaseline {
  StratumNode* stratum;
  const double* records;
  int32_t count;
  int32_t width;
};

// The covariance of the estimates and where the points go.
struct DirectAdjustmentOutput {
  const double* sigma;             // packed, 0 for the parameters outside the model
  const double* timelist;          // TIMELIST= values, ascending; null without TIMELIST=
  int32_t timelist_count;
  double* current_event_time;      // the "_Event_" field, or null
  void (*write_out_row)(ProcedureState* state);  // one BASELINE OUT= row from `statistic_row`; null: none
};

// Runs the curves and, when the survival-difference data set is named, the
// differences. Nothing is written for the group when its work arrays cannot
// be had (code 116, with a message) or when a level has no usable row
// (a note, code 4).
void compute_direct_adjusted_curves(ProcedureState* state, const StratumBaseline* strata, int32_t stratum_count,
                                    const DirectAdjustmentOutput& output);
