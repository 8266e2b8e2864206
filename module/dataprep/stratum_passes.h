// The second half of a BY group's preparation: once every stratum's
// observation records stand in `sorted_obs_file`, one pass per stratum
// writes its risk-set records, the strata are laid out one after another in
// the group's files (their offsets running sums in list order), the
// observations each stratum did not use are reported, and the group's tie
// work and in-memory stratum block are made.
#pragma once

#include <cstdint>

struct HostPool;
struct ProcedureState;
struct PreparedData;
struct StepLedger;
struct StepSettings;

// Returns 0 when the group may be fitted; 1 when a pass failed; 108 after
// note 114 when no stratum wrote a record (every node then excluded); 116
// when the tie work could not be had. Destroys the cell pool (null
// without STRATA).
int32_t run_stratum_passes(ProcedureState* state, HostPool* cells, int32_t flags);

// Whether `bytes` of the group's records may be kept in a block of memory
// (not under NOTINCORE, and within the largest block a pool hands out).
bool group_record_block_fits(const StepSettings* settings, double bytes);

// Takes a block of the group's pool for `bytes` of the group's records as
// the data's record block (`stratum_block`, with its size); false, the
// block null, when they cannot be kept in memory (NOTINCORE, too many, or
// the memory is not there).
bool take_group_record_block(StepLedger* ledger, StepSettings* settings, PreparedData* data, double bytes);

// The English ordinal suffix of a stratum number in the notes: "st", "nd",
// "rd" or "th".
const char* ordinal_suffix(int32_t n);
