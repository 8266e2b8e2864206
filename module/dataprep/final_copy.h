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

// Produces the stratum's final records in `risk_record_file` (or in place
// in the record block, when the pass wrote them there) from what the pass
// wrote (mode `mode`, risk_set_pass.h):
//   modes 0, 1     the pass's records, centred where the pass wrote them;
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
bool make_final_records(StepLedger* ledger, StepSettings* settings, DesignRoom* design, PreparedData* data, FitState* fit, StratumNode* node, int32_t mode, int32_t flags);
