// A large stratum held in memory, walked in chunks at tied-group boundaries
// that the fit's workers (fit_workers.h) walk side by side, for the BRESLOW
// and EFRON passes over the strata (strata_walk.h):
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
// (THREADS, NOTHREADS, any CPUCOUNT=) and whether its records are held in
// memory or read from the file (NOTINCORE, or no memory for them: the
// calling thread then walks the chunks in turn, reading each chunk's
// records for its sums and again for its walk, one record in memory at a
// time); it agrees with the record-by-record walk to rounding. Smaller
// strata, records held by the recorder, subsets of the design columns and
// rows longer than a batched row are walked record by record. Steps 1
// and 2 also carry the largest term that entry records took away
// (risk_set_sums.h), so that step 3 sees when its sums lost their digits:
// the chunks' terms are then left out, as the record-by-record walk's
// would be.
#pragma once

#include <cstdint>

#include "dataprep/stratum_reader.h"
#include "likelihood/cox_likelihood.h"

struct StepLedger;
struct FitState;

// The fewest records of a stratum walked in chunks.
inline constexpr int32_t kChunkedStratumRecords = 20000;

enum ChunkedWalkOutcome : int32_t {
  kNotWalkedInChunks = 0,  // nothing done: the stratum is to be walked record by record
  kWalkedInChunks = 1,     // the stratum's terms were added to the targets
  kChunksLostDigits = 2,   // nothing added: the stratum is to be walked by level
};

// Walks the stratum the reader is at (not advancing it) in chunks, by the
// walk `Walk` (BreslowWalk or EfronWalk). Sets *floored when the terms
// added came from a risk sum raised to its floor.
template <class Walk>
ChunkedWalkOutcome walk_in_chunks(StepLedger* ledger, FitState* fit, StratumReader& reader, RecordRows& rows,
                                  const double* point, RecordWeighting weighting, const LikelihoodTargets& targets,
                                  bool* floored);
