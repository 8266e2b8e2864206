// The robust influence of one stratum's subjects on its baseline estimates
// under COVS: a subject's record holds n + p doubles (n the stratum's event
// times): Psi_1 .. Psi_n, its influence on the baseline cumulative hazard at
// each event time, cumulated, then V U, its score residual times the
// covariance of the estimates (survival/baseline_influence.h for the terms).
// The records are made one subject at a time and added to the stratum's
// influence sums, which give the standard error of every covariate set's
// curve: the memory grows with the event times, not with the subjects times
// the event times. A subject is one observation, except under
// COVS(AGGREGATE) with ID variables, where the stratum's observations with
// equal ID values form one subject.
#pragma once

#include <cstdint>

#include "frontend/ground/procedure_state.h"
#include "survival/baseline_influence.h"
#include "survival/event_time_summaries.h"

// Numbers the subjects of the observations `members[0 .. count)`, 0, 1, ...
// in ID order (in member order when each observation is its own subject);
// `subject[j]` receives member j's number, and `order` (count) the member
// positions j by subject, in member order within a subject. `ids`: the ID
// values of every observation of the stratum (`id_value_bytes` each, laid
// out as in the observation record, indexed by observation), or null when
// each observation is its own subject. Returns the number of subjects.
int32_t number_subjects(const StepSettings* settings, const char* ids, const int32_t* members, int32_t count,
                        int32_t* order, int32_t* subject);

// Whether the stratum's observations are aggregated into subjects by ID.
bool influence_aggregated_by_id(const StepSettings* settings);

struct StratumInfluenceInput {
  int32_t p;
  const double* summaries;        // the stratum's n event-time records before the cumulation
  int32_t times;                  // n
  bool tie_corrected;             // BASELINE METHOD= code 3 (records of summary_width(p))
  const StratumObservation* observations;
  const double* rows;             // the observations' centred design rows, p each
  const int32_t* members;         // the observations that took part in the fit
  int32_t count;
  const int32_t* subject;         // per member, from number_subjects
  const int32_t* order;           // the members by subject, from number_subjects
  const double* v;                // the covariance of the estimates, full p x p, row-major
};

// Fills `sums` (influence_sums_length(p, n) doubles); `record` holds one
// subject's n + p doubles and `work` 2p doubles.
void compute_stratum_influence(const StratumInfluenceInput& input, double* sums, double* record, double* work);

// The full row-major matrix of a packed lower triangle.
void expand_packed_matrix(int32_t p, const double* packed, double* full);
