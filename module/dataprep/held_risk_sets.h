// The BY group's risk-set records and tied-group entries held in record
// sets of the host's recorder (interface/record_store.h) while an analysis
// that reads them at every step runs: the Bayesian frailty sampler, whose
// likelihood reads the whole group at each of its updates. While the
// state's `observation_access` points at one, every stratum reader
// (stratum_reader.h) and tied-group read takes its records from the sets,
// in memory, instead of from the group's files; the analysis registers it
// once the records are staged and clears it before the sets end.
//
// The risk-set set holds the records of every stratum that is not
// excluded, in list order, each stratum's records as its reader hands them
// out (stratum_record_total of them, in the layout in force); the
// tied-group set their tied-group entries the same way. Each stratum's
// `held_first_record` and `held_first_group` say where its own begin.
#pragma once

#include <cstdint>

struct ProcedureState;
struct RecordSet;
struct RecorderExtension;
struct RecorderInstance;
struct StratumNode;

struct ObservationAccess {
  RecordSet* risk_records;
  RecordSet* tied_groups;
  RecorderExtension* extension;
  RecorderInstance* recorder;
  int64_t next_group;  // the tied-group read's position in its set
  // Work of the evaluators that read the held records: one record's fixed
  // design columns (the analysis's own, from the group pool).
  double* fixed_row;
};

// Copies record `index` of `set` into `destination`. A fetch that fails
// (an index the set does not hold) is a failed host call: the step ends.
void fetch_held_record(RecordSet* set, int64_t index, void* destination);
