// The BRESLOW and EFRON passes over the strata of a group, each stratum
// walked in risk-set order (stratum_walks.h). A large stratum held in
// memory is cut into chunks at tied-group boundaries and its chunks are
// walked side by side on the fit's workers (fit_workers.h):
//   1. per chunk, its own S0 and S1, held relative to a shift of its own;
//   2. in chunk order, the S0 and S1 of every record before each chunk,
//      moved to one shift per chunk (the largest of the earlier chunks');
//   3. per chunk, the walk from those S0 and S1 with S2 starting empty: a
//      group's information takes S2 linearly (c S2, c its multiple), so
//      the chunk keeps the sum over its groups of c, each moved to the
//      chunk's starting shift, and its own S2 at its end;
//   4. in chunk order, the chunks' terms added up, the information (its
//      part that holds S2) taking each chunk's sum of multiples times the
//      S2 of the records before the chunk.
// The cuts depend on the stratum alone and the sums are added in chunk
// order, so the result has the same bits whichever threads walked it
// (THREADS, NOTHREADS, any CPUCOUNT=); it agrees with the record-by-record
// walk to rounding. Smaller strata, strata read from the file, subsets of
// the design columns and rows longer than a batched row are walked record
// by record.
#pragma once

#include <cstdint>

#include "fit/cox_likelihood.h"

// The fewest records of a stratum walked in chunks.
inline constexpr int32_t kChunkedStratumRecords = 20000;

// Adds the likelihood of every stratum of the group not excluded, by the
// walk `Walk` (BreslowWalk or EfronWalk).
template <class Walk>
void walk_strata(ProcedureState* state, RecordRows& rows, const double* point, RecordWeighting weighting,
                 const LikelihoodTargets& targets);
