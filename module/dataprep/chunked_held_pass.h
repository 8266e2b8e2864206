// The default pass over a stratum whose observation records are held in the
// record block (observation_block.h), shared among the step's threads.
//
// The observations are cut into the chunks in which their statistics are
// summed (chunk_statistics.h). Each chunk is accepted, summed into statistics of its own and
// turned into plain records by one thread, the records made from the
// chunk's first observation on (each at or before the observation it comes
// from, so never beyond one not read yet), their tie codes settled within
// the chunk. Then the codes that depend on a neighbouring chunk are
// settled, and the chunks' statistics are added to the stratum's in chunk
// order: the same bits on any thread count, and those of the pass that
// reads the observations one after another. The chunks' records are left
// where they were made: the final copy moves them down to follow one
// another as it centres them (final_copy.h), so they are read and written
// once for both.
#pragma once

#include <cstdint>

struct FitState;
struct PassContext;
struct RecordRun;
struct RiskSetRecord;

// Whether the chunks can do the pass's work: plain records of observations
// whose design rows are their values, without programming statements,
// RANDOM levels, the Zellner prior's X'X or tied-group entries (which the
// pass builds, sums or writes one observation after another on one thread).
bool held_pass_shares(const PassContext& pass, bool entries_wanted);

// Accepts the stratum's `pass.node->obs_read` observations held in the
// record block from observation `first` on, adds their statistics to the
// pass's as add_observation_statistics does, and makes their records
// (`layout`, codes settled) in runs, one per chunk, whose places it writes
// to `runs` (statistics_chunk_count(obs_read) of them). Returns the runs,
// or -1, having done nothing, when the chunks' memory cannot be had.
int32_t run_held_pass_in_chunks(PassContext& pass, const RiskSetRecord& layout, int64_t first, FitState* fit,
                                RecordRun* runs);
