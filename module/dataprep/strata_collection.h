// Reading the observations of one BY group and collecting them into strata.
#pragma once

#include <cstdint>

struct DesignRoom;
struct FitWorkers;
struct HostPool;
struct PreparedData;
struct ProcedureState;
struct StepLedger;
struct StepSettings;
struct StratumNode;

// The per-stratum vectors, zero-filled from the group pool: `design_means`
// (p, then the OFFSET) and `numeric_means` (one per numeric variable, then
// the OFFSET). False when they could not be had (code 116 raised).
bool allocate_stratum_vectors(StepLedger* ledger, const StepSettings* settings, const DesignRoom* design, const PreparedData* data,
                              StratumNode* node);

// Reads every observation of the BY group into its record, counts it, finds
// its CLASS levels and its stratum, and keeps its record: read straight into
// its place in the record block when the group's records are held there;
// else read into `observation_record` and written, with STRATA to
// `raw_obs_file`, chained to its stratum by a cell from `cell_pool`, without
// STRATA to `scratch_file`. Leaves `strata_list` in
// ascending key order. A plain group held in the block is read in ranges
// on the step's `workers` (dataprep/ranged_observation_read.h) as far as
// the host copies them, the rest one at a time. Returns 0; 108 after note 114 (no observation) or
// 100 (no stratum); 116 when memory ran out.
int32_t collect_strata(StepLedger* ledger, FitWorkers** workers, StepSettings* settings, DesignRoom* design,
                       PreparedData* data, HostPool* cell_pool);
