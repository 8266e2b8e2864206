// Laying the strata's observation records out in descending time.
#pragma once

struct FitWorkers;
struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct PreparedData;

// Writes every stratum's observation records into `sorted_obs_file`, one
// stratum after another in list order, each in descending time with the
// records of one time in input order: records that arrived in that order
// are copied, the others go through the host sort; records held in the
// record block (observation_block.h) are sorted there. Also marks the
// strata that no pass may use and turns their keys into display labels. A
// failed sort ends the step (code 1020) after its status and a message;
// false when the memory to sort the block cannot be had (code 116 raised).
// The block is sorted on the step's fit workers (`*workers`).
bool order_strata(StepLedger* ledger, FitWorkers** workers, StepSettings* settings, PreparedData* data);
