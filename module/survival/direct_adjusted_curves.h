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

#include "frontend/ground/procedure_state.h"
#include "survival/baseline_output.h"

// Runs the curves from the group's cumulated baseline records and, when the
// survival-difference data set is named, the differences. Nothing is
// written for the group when its work arrays cannot be had (code 116, with
// a message) or when a level has no usable row (a warning, code 4).
void compute_direct_adjusted_curves(ProcedureState* state, const BaselineCurveSource& source);
