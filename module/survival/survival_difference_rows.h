// The rows of the survival-difference data set (OUTDIFF=): the differences
// of two direct-adjusted curves with their standard errors, for every pair
// of strata (no GROUP= variable) or for every pair of GROUP= levels within
// each stratum (survival/survival_differences.h for the formulas). Rows
// are at the curves' event times, or at the TIMELIST= values: a value below
// the first event time gets a difference of 0 and a missing standard error,
// and no row is written at or beyond the end of the shorter curve (the
// smaller of the strata's largest observed times; a stratum's own for
// levels).
//
// The curve records hold each curve's terms already divided by its own
// weight total (g/W, and A/W^2 or a/W), so the formulas take W = 1.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// The curve records of a BY group: for each stratum in list order, for each
// level in level order (one curve without GROUP=), its event-time records in
// ascending time.
struct AdjustedCurveStore {
  const double* records;
  const int32_t* counts;        // per stratum: event times
  const double* largest_times;  // per stratum: the largest observed time
  StratumNode* const* strata;
  int32_t stratum_count;
  int32_t level_count;          // 1 without GROUP=
  int32_t width;                // p + 3 without GROUP=, p + 4 with it
};

// What the writers need beside the records: the packed covariance of the
// estimates (parameters outside the model zeroed), the TIMELIST= values,
// and work of `difference_work_doubles` doubles.
struct DifferenceSettings {
  const double* sigma;
  const double* timelist;
  int32_t timelist_count;
  double* work;
};

// Work for the strata differences: the merged times and the realigned
// records of every stratum, and 2p for the formulas.
double difference_work_doubles(const AdjustedCurveStore& store, int32_t p);

void write_strata_survival_differences(ProcedureState* state, const AdjustedCurveStore& store,
                                       const DifferenceSettings& settings);
void write_group_survival_differences(ProcedureState* state, const AdjustedCurveStore& store,
                                      const DifferenceSettings& settings);

// Puts a GROUP= level's raw value into a slot of the request (text slots
// are blank-padded to the variable's length).
void set_group_value_slot(StepSettings* settings, DesignRoom* design, int32_t slot, int32_t level);
// Copies a stratum's STRATA values to where the output variables read them.
void set_stratum_values(StepSettings* settings, PreparedData* data, const StratumNode* stratum);
