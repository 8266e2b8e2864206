// The last phase of the default pass for one stratum: the final risk-set
// records and the sizes of the tied groups.
#pragma once

#include <cstdint>

struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct DesignRoom;
struct PreparedData;
struct FitState;
struct StratumNode;

// A run of a stratum's records that the pass made together in the record
// block at `records`, at or above where they belong: each run is to follow
// the runs before it from the stratum's first record on.
struct RecordRun {
  char* records;
  int32_t count;
};

// Produces the stratum's final records in `risk_record_file` (or in place
// in the record block, when the pass wrote them there) from what the pass
// wrote (mode `mode`, risk_set_pass.h):
//   modes 0, 1     the pass's records, centred where the pass wrote them,
//                  or, when the pass left them in the block in `runs`
//                  (`run_count` of them; none when they lie in place),
//                  centred as they move down to their places;
//   modes 2, 6, 8, 9  nothing more, unless WEIGHT values are rescaled: then
//                  the records with their WEIGHT rescaled;
//   modes 3, 4, 5, 7  per tied group one block of centred plain records
//                  holding the group's whole risk set: with entry times only
//                  the records whose entry time lies below the group's time,
//                  and with covariates that depend on the time the design
//                  row recomputed at that time.
// Then, when the pass flags ask for them, measures each tied group's size
// (its events; under TIES=DISCRETE their FREQ sum) into `max_tied_events`
// and, under DISCRETE, into the entries. False when its buffers could not
// be had (code 116 raised).
bool make_final_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, StratumNode* node, int32_t mode, int32_t flags, const RecordRun* runs, int32_t run_count);
