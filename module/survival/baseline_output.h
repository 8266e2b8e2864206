// The BASELINE curves of a BY group: for every covariate set (each
// observation of the COVARIATES= data set, or without one each stratum's
// reference set) and every stratum, the curve at the stratum's event times
// (survival/covariate_set_curves.h), written to BASELINE OUT= (at the
// TIMELIST= times when a list is given).
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"

// Where one stratum's cumulated event-time records are in the group's curve
// file: byte offset and number of records (p + 5 doubles each, ascending
// time, as survival/covariate_set_curves.h reads them).
struct StratumCurveRecords {
  double offset;
  int32_t count;
  // Under COVS: the robust influence sums of the stratum's subjects
  // (survival/baseline_influence.h); else null.
  const double* influence;
};

class CumulativeIncidence;
class PosteriorCurves;

struct BaselineCurveSource {
  const StratumCurveRecords* strata;  // in `strata_list` order
  const double* covariance;           // V, packed, 0 outside the model
  int32_t p;
  // EVENTCODE=: the curves are the cause's cumulative incidence
  // (survival/cumulative_incidence.h), at the event times of the cause
  // that `strata` counts; `offset` is not used.
  CumulativeIncidence* incidence = nullptr;
  // BAYES: the model's posterior curves (survival/posterior_curves.h), at
  // the event times each stratum's `count` holds; `offset` is not used.
  PosteriorCurves* posterior = nullptr;
};

// Writes nothing for the BY group when check_baseline_effect_kinds refuses
// the model.
void write_baseline_output(ProcedureState* state, const BaselineCurveSource& source);

// A covariate set's curve needs its whole design row from the set's own
// values; a LAG effect's columns come from earlier observations of a
// subject, which a covariate set does not have. 1 (after a warning, the
// completion code raised to 4) when a model effect holds a LAG effect,
// else 0.
int32_t check_baseline_effect_kinds(ProcedureState* state);

