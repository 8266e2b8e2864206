// The default pass over a stratum whose observation records are held in the
// record block (observation_block.h), shared among the step's threads.
//
// The observations are cut into chunks whose number depends on their count
// alone. Each chunk is accepted, summed into statistics of its own and
// turned into plain records by one thread, the records made from the
// chunk's first observation on (each at or before the observation it comes
// from, so never beyond one not read yet), their tie codes settled within
// the chunk. Then, in chunk order on the calling thread, each chunk's
// records move down to follow those before them, the codes that depend on
// a neighbouring chunk are settled, and the chunk's statistics are added to
// the stratum's. The sums thus depend on the chunk boundaries, never on the
// threads: the pass gives the same bits on any thread count.
#pragma once

#include <cstdint>

struct FitState;
struct PassContext;
struct RiskSetRecord;

// The chunks of a stratum of `observations` held observations, and the
// first observation of chunk `chunk` (`chunks` for the end).
int32_t held_pass_chunk_count(int64_t observations);
int64_t held_pass_chunk_first(int64_t observations, int32_t chunks, int32_t chunk);

// Whether the chunks can do the pass's work: plain records of observations
// whose design rows are their values, without programming statements,
// RANDOM levels, the Zellner prior's X'X or tied-group entries (which the
// pass builds, sums or writes one observation after another on one thread).
bool held_pass_shares(const PassContext& pass, bool entries_wanted);

// Accepts the stratum's `pass.node->obs_read` observations held in the
// record block, adds their statistics to the pass's as
// add_observation_statistics does, and makes their records (`layout`,
// codes settled) from `records` on. Returns the records made, or -1, having
// done nothing, when the chunks' memory cannot be had.
int32_t run_held_pass_in_chunks(PassContext& pass, const RiskSetRecord& layout, char* records, FitState* fit);
